// Decoding speed of the MVE 16- and 8-bit frame decoders against libavcodec's Interplay video
// decoder, on the same frames in memory, in the same process and run. The movies are generated:
// 320x240 frames of random blocks of every opcode and variant (copies from both earlier
// pictures and from the picture itself, painted blocks of every kind, raw blocks), written as
// MVE movies and read back by libavformat's Interplay demuxer, whose packets libavcodec gets
// through avcodec_send_packet and avcodec_receive_frame; our decoders get the same frames'
// chunks and code maps, the container's two pictures swapped after each frame. Both work in
// the bench's thread, timed in that thread's processor time (the machine may be loaded). Each
// side decodes the movie once to warm up, then the best of kRounds counts, the rounds
// alternating between the two. Prints both rates in frames per second for each form and last
// their ratios (above 1: ours is faster).
//
//   mve_bench [FRAMES]     (default 60 frames)

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "bench/bench_libav.h"
#include "bench/bench_support.h"
#include "tests/plugins-teskor/pmf/mve/mve_test_codec.h"
#include "tests/plugins-teskor/pmf/mve/mve_test_file.h"

namespace {

using pmf::mve::test::Bytes;
using pmf::mve::test::VideoFrame;

constexpr int kWidth = 320, kHeight = 240;  // a frame's data fits the 16-bit chunk size
constexpr int kRounds = 9;

// A movie's frames as our decoders get them, and as libavformat's packets.
struct Movie {
  std::vector<VideoFrame> frames;
  std::vector<AVPacket *> packets;
  AVCodecParameters *parameters = nullptr;
  std::size_t bytes = 0;
};

Movie make_movie(bool wide, int count) {
  Movie movie;
  Bytes palette;
  for (int i = 0; i < 256 * 3; ++i)
    palette.push_back(guint8((i * 37 + i / 3) % 64));
  pmf::mve::test::MveWriter writer(kWidth, kHeight, wide, 0, 0, wide ? Bytes() : palette);
  pmf::mve::test::RandomFrames random(kWidth, kHeight, wide, wide ? 0x16 : 0x8);
  for (int i = 0; i < count; ++i) {
    movie.frames.push_back(random.next());
    movie.bytes += movie.frames.back().chunk.size();
    writer.add_frame(movie.frames.back(), {}, 0);
  }
  const Bytes file = writer.finish();
  pmf::bench::Memory memory{reinterpret_cast<const gchar *>(file.data()), file.size(), 0};
  AVFormatContext *format = pmf::bench::open_memory_input(&memory, 65536, true);
  if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
    std::fprintf(stderr, "mve_bench: libavformat cannot read the movie\n");
    std::exit(1);
  }
  movie.parameters = avcodec_parameters_alloc();
  avcodec_parameters_copy(movie.parameters, format->streams[0]->codecpar);
  AVPacket *packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    movie.packets.push_back(av_packet_clone(packet));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  pmf::bench::close_memory_input(format);
  if (movie.packets.size() != movie.frames.size()) {
    std::fprintf(stderr, "mve_bench: libavformat read %zu packets of %zu frames\n",
                 movie.packets.size(), movie.frames.size());
    std::exit(1);
  }
  return movie;
}

class TheirDecoder {
 public:
  explicit TheirDecoder(const Movie &movie) {
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_INTERPLAY_VIDEO);
    context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context_ || avcodec_parameters_to_context(context_, movie.parameters) < 0 ||
        avcodec_open2(context_, codec, nullptr) < 0) {
      std::fprintf(stderr, "mve_bench: libavcodec cannot open its Interplay video decoder\n");
      std::exit(1);
    }
    frame_ = av_frame_alloc();
  }
  ~TheirDecoder() {
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
  }
  void decode(const Movie &movie, std::size_t i) {
    pmf::bench::decode_counting("mve_bench", context_, movie.packets[i], frame_, &frames_);
  }
  guint64 frames() const { return frames_; }

 private:
  AVCodecContext *context_;
  AVFrame *frame_;
  guint64 frames_ = 0;
};

template <typename Pixel>
class OurDecoder {
 public:
  void decode(const Movie &movie, std::size_t i) {
    const VideoFrame &f = movie.frames[i];
    if (run_.decode(f.chunk, f.code_map) != 0) {
      std::fprintf(stderr, "mve_bench: our decoder failed a frame\n");
      std::exit(1);
    }
    ++frames_;
  }
  guint64 frames() const { return frames_; }

 private:
  pmf::mve::test::DecoderRun<Pixel> run_{kWidth, kHeight};
  guint64 frames_ = 0;
};

// Processor seconds of one pass over the movie.
template <typename Decoder>
double pass(Decoder *decoder, const Movie &movie) {
  const double start = pmf::bench::thread_cpu_seconds();
  for (std::size_t i = 0; i < movie.frames.size(); ++i)
    decoder->decode(movie, i);
  return pmf::bench::thread_cpu_seconds() - start;
}

// Our and libavcodec's best pass over |movie|, in that order.
template <typename Pixel>
std::pair<double, double> race(const Movie &movie) {
  OurDecoder<Pixel> ours_decoder;
  TheirDecoder their_decoder(movie);
  double ours = 1e9, theirs = 1e9;
  // Round 0 warms both up; the rounds alternate so that a change in load falls on both.
  for (int round = 0; round <= kRounds; ++round) {
    const double a = pass(&ours_decoder, movie);
    const double b = pass(&their_decoder, movie);
    if (round == 0)
      continue;
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  if (ours_decoder.frames() != their_decoder.frames()) {
    std::fprintf(stderr, "mve_bench: %" G_GUINT64_FORMAT " frames against %" G_GUINT64_FORMAT "\n",
                 ours_decoder.frames(), their_decoder.frames());
    std::exit(1);
  }
  return {ours, theirs};
}

void free_movie(Movie *movie) {
  for (AVPacket *&packet : movie->packets)
    av_packet_free(&packet);
  avcodec_parameters_free(&movie->parameters);
}

}  // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 60;
  if (count <= 0) {
    std::fprintf(stderr, "usage: mve_bench [FRAMES]\n");
    return 2;
  }
  Movie wide = make_movie(true, count), narrow = make_movie(false, count);
  const auto [ours16, theirs16] = race<guint16>(wide);
  const auto [ours8, theirs8] = race<guint8>(narrow);
  std::printf("movies: %d frames of %dx%d random blocks; 16-bit %zu bytes, 8-bit %zu bytes\n",
              count, kWidth, kHeight, wide.bytes, narrow.bytes);
  std::printf("16-bit: ours %.1f frames/s, libavcodec %.1f frames/s\n", count / ours16,
              count / theirs16);
  std::printf("8-bit: ours %.1f frames/s, libavcodec %.1f frames/s\n", count / ours8,
              count / theirs8);
  free_movie(&wide);
  free_movie(&narrow);
  std::printf("ratio 16-bit ours / libavcodec (above 1: ours is faster): %.2f\n",
              theirs16 / ours16);
  std::printf("ratio 8-bit ours / libavcodec (above 1: ours is faster): %.2f\n", theirs8 / ours8);
  return 0;
}
