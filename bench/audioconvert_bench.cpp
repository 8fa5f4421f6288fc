// The converter behind audioconvert against libswresample on the same samples in memory, at
// 48 kHz in pieces of 1024 frames as a pipeline's buffers would come: 16-bit stereo to 32-bit
// float stereo, back, and 16-bit stereo to mono. For each, millions of frames per second on
// one thread (best of five, steady state: both converters are set up before the clock
// starts) and our speed over libswresample's; the last line is the ratio over all three
// (total time of libswresample over ours: above 1 means ours is faster).
//
//   audioconvert_bench [SECONDS]      (default 60 seconds of audio)

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "bench/bench_support.h"
#include "plugins-vellam/pmf/audioconvert/audioconvert_converter.h"
#include "plugins-vellam/pmf/audioconvert/audioconvertorc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using pmf::audioconvert::AudioFormat;
using pmf::audioconvert::Converter;
using pmf::bench::Clock;
using pmf::bench::seconds_since;

constexpr int kRate = 48000;
constexpr int kPiece = 1024;
constexpr int kRounds = 5;

AudioFormat format(bool is_float, int channels) {
  AudioFormat f;
  f.is_float = is_float;
  f.width = f.depth = is_float ? 32 : 16;
  f.rate = kRate;
  f.channels = channels;
  f.positions.assign(channels, channels == 1 ? PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO
                                             : PMF_AUDIO_CHANNEL_POSITION_NONE);
  if (channels == 2)
    f.positions = {PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT, PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT};
  return f;
}

struct Job {
  const char *name;
  AudioFormat in;
  AudioFormat out;
  AVSampleFormat av_in;
  AVSampleFormat av_out;
};

// Seconds for converting |frames| frames, piece by piece, best of the rounds.
template <typename Convert>
double best_time(int frames, Convert &&convert) {
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (int done = 0; done < frames; done += kPiece)
      convert(done, std::min(kPiece, frames - done));
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: audioconvert_bench [SECONDS]\n");
    return 2;
  }
  pmf_audio_convert_orc_init();
  const int frames = seconds * kRate;

  // A 16-bit stereo sine, and its float form for the way back.
  std::vector<gint16> s16(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const double v = 0.6 * std::sin(2 * M_PI * 440.0 * i / kRate);
    s16[2 * i] = static_cast<gint16>(std::lrint(v * 32767));
    s16[2 * i + 1] = static_cast<gint16>(std::lrint(-v * 32767));
  }
  std::vector<float> f32(s16.size());
  for (std::size_t i = 0; i < s16.size(); ++i)
    f32[i] = s16[i] / 32768.0f;

  const Job jobs[] = {
      {"s16 stereo to f32 stereo", format(false, 2), format(true, 2), AV_SAMPLE_FMT_S16,
       AV_SAMPLE_FMT_FLT},
      {"f32 stereo to s16 stereo", format(true, 2), format(false, 2), AV_SAMPLE_FMT_FLT,
       AV_SAMPLE_FMT_S16},
      {"s16 stereo to s16 mono", format(false, 2), format(false, 1), AV_SAMPLE_FMT_S16,
       AV_SAMPLE_FMT_S16},
  };
  double ours_total = 0, theirs_total = 0;
  std::printf("%-26s %14s %14s %8s\n", "conversion", "ours (Mf/s)", "swr (Mf/s)", "ratio");
  for (const Job &job : jobs) {
    const std::uint8_t *src = job.in.is_float ? reinterpret_cast<const std::uint8_t *>(f32.data())
                                              : reinterpret_cast<const std::uint8_t *>(s16.data());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kPiece) * job.out.bytes_per_frame());

    Converter converter(job.in, job.out);
    const double ours = best_time(frames, [&](int at, int n) {
      converter.convert(src + static_cast<std::size_t>(at) * job.in.bytes_per_frame(), out.data(),
                        static_cast<std::size_t>(n));
    });

    SwrContext *swr = nullptr;
    AVChannelLayout in_layout, out_layout;
    av_channel_layout_default(&in_layout, job.in.channels);
    av_channel_layout_default(&out_layout, job.out.channels);
    if (swr_alloc_set_opts2(&swr, &out_layout, job.av_out, kRate, &in_layout, job.av_in, kRate, 0,
                            nullptr) < 0 ||
        swr_init(swr) < 0) {
      std::fprintf(stderr, "libswresample cannot do %s\n", job.name);
      return 1;
    }
    const double theirs = best_time(frames, [&](int at, int n) {
      const std::uint8_t *in_planes[] = {src +
                                         static_cast<std::size_t>(at) * job.in.bytes_per_frame()};
      std::uint8_t *out_planes[] = {out.data()};
      swr_convert(swr, out_planes, n, in_planes, n);
    });
    swr_free(&swr);

    ours_total += ours;
    theirs_total += theirs;
    std::printf("%-26s %14.1f %14.1f %8.2f\n", job.name, frames / ours / 1e6, frames / theirs / 1e6,
                theirs / ours);
  }
  std::printf("audioconvert vs libswresample, speed ratio (>1: audioconvert faster): %.2f\n",
              theirs_total / ours_total);
  return 0;
}
