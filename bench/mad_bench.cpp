// The mad element against libmad driven directly, with libavcodec's MP3 decoder beside, on the
// bytes of one MP3 file in memory that lame encodes at start (stereo tones and noise at
// 44.1 kHz, 128 kbit/s). The element runs between pads in this thread, fed in pieces of 4096
// bytes; libmad decodes the whole file in one buffer into the same 32-bit samples; libavcodec
// decodes the frames its demuxer reads from memory. Best of five rounds after a warm-up.
// Prints seconds of audio decoded per second for each; the last line is the ratio (libmad's
// time over ours: above 1 means ours is faster, the aim is 0.95 or more).
//
//   mad_bench [FILE.mp3]

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <mad.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_libav.h"
#include "bench/bench_support.h"

namespace {

using pmf::bench::Clock;
using pmf::bench::seconds_since;

constexpr int kRounds = 5;
constexpr double kAudioSeconds = 60;

template <typename Decode>
double best_of(Decode decode) {
  decode();
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    decode();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// The element: pieces of the file pushed through "mad" between pads.
void decode_with_element(const std::string &bytes) {
  pmf::bench::DroppingRun run(pmf_element_factory_make("mad", nullptr), PMF_FORMAT_BYTES);
  for (std::size_t at = 0; at < bytes.size(); at += 4096) {
    const std::size_t size = std::min<std::size_t>(4096, bytes.size() - at);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(size));
    std::memcpy(PMF_BUFFER_DATA(buffer), bytes.data() + at, size);
    pmf_pad_push(run.src(), buffer);
  }
  pmf_pad_push_event(run.src(), pmf_event_new_eos());
}

gint32 to_s32(mad_fixed_t sample) {
  sample = std::clamp<mad_fixed_t>(sample, -MAD_F_ONE, MAD_F_ONE - 1);
  return static_cast<gint32>(static_cast<guint32>(sample) << (31 - MAD_F_FRACBITS));
}

// libmad directly: the whole file (with its guard bytes) as one buffer, frames synthesised
// into interleaved 32-bit samples.
void decode_with_libmad(const std::string &bytes) {
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  data.resize(data.size() + MAD_BUFFER_GUARD, 0);
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, data.data(), data.size());
  std::vector<gint32> out;
  for (;;) {
    if (mad_frame_decode(&frame, &stream) != 0) {
      if (stream.error == MAD_ERROR_BUFLEN || !MAD_RECOVERABLE(stream.error))
        break;
      continue;
    }
    mad_synth_frame(&synth, &frame);
    out.resize(static_cast<std::size_t>(synth.pcm.length) * synth.pcm.channels);
    for (unsigned n = 0; n < synth.pcm.length; ++n)
      for (unsigned c = 0; c < synth.pcm.channels; ++c)
        out[n * synth.pcm.channels + c] = to_s32(synth.pcm.samples[c][n]);
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
}

// libavcodec's MP3 decoder on the frames libavformat's MP3 demuxer reads from memory.
void decode_with_libavcodec(const std::string &bytes) {
  pmf::bench::Memory memory{reinterpret_cast<const gchar *>(bytes.data()), bytes.size(), 0};
  AVFormatContext *format = pmf::bench::open_memory_input(&memory, 4096);
  // The MP3 demuxer hands the decoder whole frames only through its parser.
  format->flags &= ~AVFMT_FLAG_NOPARSE;
  if (avformat_open_input(&format, nullptr, av_find_input_format("mp3"), nullptr) < 0) {
    std::fprintf(stderr, "mad_bench: libavformat cannot open the stream\n");
    std::exit(1);
  }
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
  AVCodecContext *context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, format->streams[0]->codecpar);
  avcodec_open2(context, codec, nullptr);
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (avcodec_send_packet(context, packet) >= 0)
      while (avcodec_receive_frame(context, frame) >= 0) {
      }
    av_packet_unref(packet);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  pmf::bench::close_memory_input(format);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  av_log_set_level(AV_LOG_ERROR);
  const std::string bytes = pmf::bench::load_input(
      "mad_bench", argc, argv, "bench.mp3", [](const std::string &dir, const std::string &path) {
        const std::string wav = dir + "/bench.wav";
        const bool made = pmf::bench::run_program(
            "mad_bench", {"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                          std::to_string(kAudioSeconds), "sine", "440", "pinknoise", "vol", "0.5"});
        const bool coded = made && pmf::bench::run_program(
                                       "mad_bench", {"lame", "--quiet", "-b", "128", wav, path});
        g_remove(wav.c_str());
        return coded;
      });
  if (bytes.empty())
    return 1;
  if (!pmf_element_factory_find("mad")) {
    std::fprintf(stderr, "mad_bench: no \"mad\" element\n");
    return 1;
  }
  const double ours = best_of([&] { decode_with_element(bytes); });
  const double libmad = best_of([&] { decode_with_libmad(bytes); });
  const double libavcodec = best_of([&] { decode_with_libavcodec(bytes); });
  std::printf("mad element:          %8.1f s of audio per second\n", kAudioSeconds / ours);
  std::printf("libmad directly:      %8.1f s of audio per second\n", kAudioSeconds / libmad);
  std::printf("libavcodec mp3float:  %8.1f s of audio per second\n", kAudioSeconds / libavcodec);
  std::printf("ratio (libmad time / ours, aim >= 0.95): %.3f\n", libmad / ours);
  return 0;
}
