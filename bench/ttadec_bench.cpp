// The TTA frame decoder behind ttadec against libavcodec's TTA decoder, on the frames of one
// file in memory that ffmpeg encodes at start (16-bit stereo pink noise at 44.1 kHz). Both
// decode every frame of the file, frame by frame as ttaparse delivers them, best of five
// rounds after a warm-up (steady state: the libavcodec decoder is opened before the clock
// starts). Prints millions of samples per second for each; the last line is the ratio (time
// of libavcodec over ours: above 1 means ours is faster).
//
//   ttadec_bench [SECONDS]      (default 120 seconds of audio)

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "plugins-teskor/pmf/tta/ttadecoder.h"
#include "plugins-teskor/pmf/tta/ttaformat.h"

namespace {

using pmf::bench::Clock;
using pmf::bench::seconds_since;

constexpr int kRounds = 5;

struct Frame {
  const guint8 *data;
  std::size_t size;
  std::size_t samples;
};

template <typename Decode>
double best_time(const std::vector<Frame> &frames, Decode &&decode) {
  for (const Frame &frame : frames)
    decode(frame);  // warm-up
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (const Frame &frame : frames)
      decode(frame);
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: ttadec_bench [SECONDS]\n");
    return 2;
  }
  const std::string bytes = pmf::bench::make_input(
      "ttadec_bench", "bench.tta", [&](const std::string &, const std::string &path) {
        return pmf::bench::run_program(
            "ttadec_bench", {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                             "-i", "anoisesrc=r=44100:c=pink:a=0.3:d=" + std::to_string(seconds),
                             "-ac", "2", "-sample_fmt", "s16", "-c:a", "tta", path});
      });
  if (bytes.empty())
    return 1;
  const std::vector<guint8> file(bytes.begin(), bytes.end());

  const pmf::tta::Header header = pmf::tta::read_header(file.data());
  const guint32 count = pmf::tta::frame_count(header);
  std::vector<PmfTtaIndex> index(count);
  pmf::tta::fill_index(file.data() + pmf::tta::kHeaderSize, count, index.data());
  const std::size_t frame_length = pmf::tta::frame_length(header.rate);
  std::vector<Frame> frames;
  std::size_t total_samples = 0;
  for (guint32 i = 0; i < count; ++i) {
    const std::size_t samples =
        i + 1 < count ? frame_length : header.data_length - std::size_t(i) * frame_length;
    frames.push_back({file.data() + index[i].pos, index[i].size, samples});
    total_samples += samples;
  }

  std::vector<guint8> out(frame_length * header.channels * (header.bits / 8));
  const double ours = best_time(frames, [&](const Frame &frame) {
    pmf::tta::decode_frame(frame.data, frame.size, header.channels, header.bits / 8, frame.samples,
                           out.data());
  });

  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_TTA);
  AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!context) {
    std::fprintf(stderr, "libavcodec has no TTA decoder\n");
    return 1;
  }
  // The decoder reads the file header from the extra data, as libavformat gives it.
  context->extradata =
      static_cast<uint8_t *>(av_mallocz(pmf::tta::kHeaderSize + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(file.begin(), file.begin() + pmf::tta::kHeaderSize, context->extradata);
  context->extradata_size = pmf::tta::kHeaderSize;
  context->sample_rate = int(header.rate);
  av_channel_layout_default(&context->ch_layout, header.channels);
  if (avcodec_open2(context, codec, nullptr) < 0) {
    std::fprintf(stderr, "libavcodec cannot open its TTA decoder\n");
    return 1;
  }
  AVPacket *packet = av_packet_alloc();
  AVFrame *decoded = av_frame_alloc();
  std::vector<std::vector<guint8>> padded;
  for (const Frame &frame : frames) {
    padded.emplace_back(frame.data, frame.data + frame.size);
    padded.back().resize(frame.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  }
  std::size_t at = 0;
  const double theirs = best_time(frames, [&](const Frame &frame) {
    packet->data = padded[at++ % padded.size()].data();
    packet->size = int(frame.size);
    if (avcodec_send_packet(context, packet) == 0)
      while (avcodec_receive_frame(context, decoded) == 0)
        av_frame_unref(decoded);
  });
  av_frame_free(&decoded);
  av_packet_free(&packet);
  avcodec_free_context(&context);

  const double rounds_samples = double(total_samples) * header.channels;
  std::printf("%-10s %14s\n", "decoder", "Msamples/s");
  std::printf("%-10s %14.1f\n", "ttadec", rounds_samples / ours / 1e6);
  std::printf("%-10s %14.1f\n", "libavcodec", rounds_samples / theirs / 1e6);
  std::printf("ttadec vs libavcodec's TTA decoder, speed ratio (>1: ttadec faster): %.2f\n",
              theirs / ours);
  return 0;
}
