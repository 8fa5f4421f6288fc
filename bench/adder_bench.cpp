// The adder's sums against libavfilter's amix (normalize off), four interleaved stereo streams
// of 60 seconds at 44.1 kHz mixed into one, in pieces of 1024 frames, as 16-bit integers and
// as floats. Ours is the adder's per-buffer work (the saturating sums of its pads' samples into
// a zeroed buffer); amix gets the same pieces through its four inputs. Best of five rounds after
// a warm-up. Prints seconds of audio per second for each; the ratio lines are amix's time
// over ours (above 1 means ours is faster, the aim is 1 or more).
//
//   adder_bench

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "bench/bench_avfilter_audio.h"
#include "bench/bench_support.h"
#include "plugins-vellam/pmf/adder/mix.h"

namespace {

using pmf::bench::Clock;
using pmf::bench::seconds_since;

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kPiece = 1024;
constexpr int kStreams = 4;

template <typename Run>
double best_of(Run run) {
  run();
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const Clock::time_point start = Clock::now();
    run();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

template <typename Sample>
void compare(const char *name, const char *sample_fmt, pmf::adder::SampleType type) {
  const std::size_t frames = static_cast<std::size_t>(kRate) * kSeconds;
  std::vector<std::vector<Sample>> streams(kStreams, std::vector<Sample>(frames * 2));
  std::mt19937 random(11);
  for (auto &stream : streams)
    for (Sample &sample : stream) {
      if constexpr (sizeof(Sample) == 2)
        sample = static_cast<Sample>(std::uniform_int_distribution<int>(-12000, 12000)(random));
      else
        sample = static_cast<Sample>(std::uniform_real_distribution<float>(-0.3f, 0.3f)(random));
    }
  const std::size_t piece_bytes = kPiece * 2 * sizeof(Sample);
  std::vector<guint8> out(piece_bytes);
  const double ours = best_of([&] {
    for (std::size_t at = 0; at < frames; at += kPiece) {
      const std::size_t bytes = std::min<std::size_t>(kPiece, frames - at) * 2 * sizeof(Sample);
      std::memset(out.data(), 0, bytes);
      for (const auto &stream : streams)
        pmf::adder::mix_into(type, out.data(),
                             reinterpret_cast<const guint8 *>(stream.data() + at * 2), bytes);
    }
  });
  const double theirs = best_of([&] {
    pmf::bench::AvAudioFilterRun run("amix", "inputs=4:normalize=0", kStreams, sample_fmt, kRate);
    if (!run.ok()) {
      std::fprintf(stderr, "adder_bench: libavfilter's amix cannot be set up\n");
      std::exit(1);
    }
    for (std::size_t at = 0; at < frames; at += kPiece) {
      const int count = static_cast<int>(std::min<std::size_t>(kPiece, frames - at));
      for (int i = 0; i < kStreams; ++i)
        if (!run.push(i, streams[static_cast<std::size_t>(i)].data() + at * 2, count))
          std::exit(1);
      run.drain();
    }
    if (!run.finish())
      std::exit(1);
    run.drain();
  });
  std::printf("%s adder: %8.1f s of audio per second\n", name, kSeconds / ours);
  std::printf("%s amix:  %8.1f s of audio per second\n", name, kSeconds / theirs);
  std::printf("%s ratio (amix time / ours, aim >= 1): %.3f\n", name, theirs / ours);
}

}  // namespace

int main() {
  av_log_set_level(AV_LOG_ERROR);
  compare<gint16>("S16", "s16", pmf::adder::SampleType::kS16);
  compare<float>("F32", "flt", pmf::adder::SampleType::kF32);
  return 0;
}
