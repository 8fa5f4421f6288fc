// Decoding speed of vmncdec against libavcodec's VMnc decoder, on the same packets in memory,
// in the same process and run. The stream is a generated hextile-heavy screen recording: a
// 1280x720 32-bit screen, each packet repainting the whole screen with hextile tiles of every
// kind (raw tiles, plain backgrounds, subrectangles in the foreground or in their own
// colours). vmncdec gets each packet as one buffer with caps and hands every frame to a sink
// pad that drops it; libavcodec gets the same packets through avcodec_send_packet and
// avcodec_receive_frame. Both work in the bench's thread, timed in that thread's processor
// time (the machine may be loaded). Each side decodes the stream once to warm up, then the
// best of kRounds counts, the rounds alternating between the two. Prints both rates in frames
// per second and last their ratio (above 1: vmncdec is faster).
//
//   vmncdec_bench [PACKETS]     (default 120 packets)

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_libav.h"
#include "bench/bench_support.h"
#include "tests/plugins-teskor/pmf/vmnc/vmnc_recording.h"

namespace {

using pmf::vmnc::test::Bytes;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kRounds = 9;

std::vector<Bytes> hextile_stream(int count) {
  using namespace pmf::vmnc::test;
  const PixelFormat format{32, false};
  Random random(0xBE7C);
  std::vector<Bytes> packets;
  packets.push_back(
      packet({wmvi(kWidth, kHeight), hextile_screen(&random, format, kWidth, kHeight)}));
  while (int(packets.size()) < count)
    packets.push_back(packet({hextile_screen(&random, format, kWidth, kHeight)}));
  return packets;
}

// vmncdec between pads, fed one packet per buffer with caps.
class OurDecoder {
 public:
  OurDecoder() : run_(make(), PMF_FORMAT_TIME) {
    caps_ = pmf_caps_new_simple("video/x-vmnc", "version", G_TYPE_INT, 1, "framerate",
                                PMF_TYPE_FRACTION, 10, 1, "width", G_TYPE_INT, kWidth, "height",
                                G_TYPE_INT, kHeight, NULL);
  }
  ~OurDecoder() { pmf_caps_unref(caps_); }

  void decode(const Bytes &packet) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(packet.size()));
    std::memcpy(PMF_BUFFER_DATA(buffer), packet.data(), packet.size());
    pmf_buffer_set_caps(buffer, caps_);
    if (pmf_pad_push(run_.src(), buffer) != PMF_FLOW_OK) {
      std::fprintf(stderr, "vmncdec_bench: vmncdec refused a packet\n");
      std::exit(1);
    }
  }
  guint64 frames() const { return run_.buffers_out(); }

 private:
  static PmfElement *make() {
    PmfElement *dec = pmf_element_factory_make("vmncdec", nullptr);
    if (!dec) {
      std::fprintf(stderr, "vmncdec_bench: no vmncdec element\n");
      std::exit(1);
    }
    return dec;
  }

  pmf::bench::DroppingRun run_;
  PmfCaps *caps_;
};

// libavcodec's VMnc decoder opened as libavformat opens it for an AVI stream, fed the same
// packets (copied once, with the padding libavcodec reads past the end).
class TheirDecoder {
 public:
  explicit TheirDecoder(const std::vector<Bytes> &packets) {
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_VMNC);
    context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context_) {
      std::fprintf(stderr, "vmncdec_bench: libavcodec has no VMnc decoder\n");
      std::exit(1);
    }
    context_->width = kWidth;
    context_->height = kHeight;
    context_->bits_per_coded_sample = 32;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
      std::fprintf(stderr, "vmncdec_bench: libavcodec cannot open its VMnc decoder\n");
      std::exit(1);
    }
    for (const Bytes &packet : packets) {
      padded_.push_back(packet);
      padded_.back().resize(packet.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~TheirDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }

  // The packets come in the order they were given, over and over.
  void decode(const Bytes &packet) {
    packet_->data = padded_[next_++ % padded_.size()].data();
    packet_->size = int(packet.size());
    pmf::bench::decode_counting("vmncdec_bench", context_, packet_, frame_, &frames_);
  }
  guint64 frames() const { return frames_; }

 private:
  AVCodecContext *context_;
  AVPacket *packet_;
  AVFrame *frame_;
  std::vector<Bytes> padded_;
  std::size_t next_ = 0;
  guint64 frames_ = 0;
};

// Processor seconds of one pass over |packets|: both decoders work in this thread.
template <typename Decoder>
double pass(Decoder *decoder, const std::vector<Bytes> &packets) {
  const double start = pmf::bench::thread_cpu_seconds();
  for (const Bytes &packet : packets)
    decoder->decode(packet);
  return pmf::bench::thread_cpu_seconds() - start;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 120;
  if (count <= 0) {
    std::fprintf(stderr, "usage: vmncdec_bench [PACKETS]\n");
    return 2;
  }
  const std::vector<Bytes> packets = hextile_stream(count);
  std::size_t bytes = 0;
  for (const Bytes &packet : packets)
    bytes += packet.size();

  OurDecoder ours_decoder;
  TheirDecoder their_decoder(packets);
  // Round 0 warms both up and is not counted; the rounds alternate between the two so that a
  // change in the machine's load falls on both.
  double ours = 1e9, theirs = 1e9;
  for (int round = 0; round <= kRounds; ++round) {
    const double a = pass(&ours_decoder, packets);
    const double b = pass(&their_decoder, packets);
    if (round == 0)
      continue;
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  const guint64 our_frames = ours_decoder.frames(), their_frames = their_decoder.frames();
  std::printf("stream: %d packets, %zu bytes, %dx%d 32-bit, every packet a full hextile screen\n",
              count, bytes, kWidth, kHeight);
  std::printf("vmncdec: %.1f frames/s (%" G_GUINT64_FORMAT " frames)\n", count / ours, our_frames);
  std::printf("libavcodec vmnc: %.1f frames/s (%" G_GUINT64_FORMAT " frames)\n", count / theirs,
              their_frames);
  std::printf("ratio vmncdec / libavcodec (above 1: vmncdec is faster): %.2f\n", theirs / ours);
  return 0;
}
