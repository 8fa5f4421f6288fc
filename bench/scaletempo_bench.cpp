// scaletempo's WSOLA against libavfilter's atempo, both at tempo 1.5 on the same 60 seconds of
// interleaved stereo floats at 44.1 kHz (a tone over pink noise), fed in pieces of 1024
// frames, with the element's default stride, overlap and search. Best of five rounds after a
// warm-up. Prints seconds of input per second for each; the last line is the ratio (atempo's
// time over ours: above 1 means ours is faster, the aim is 1 or more).
//
//   scaletempo_bench

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "bench/bench_avfilter_audio.h"
#include "bench/bench_support.h"
#include "plugins-teskor/pmf/scaletempo/wsola.h"

namespace {

using pmf::bench::Clock;
using pmf::bench::seconds_since;

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kPiece = 1024;
constexpr double kTempo = 1.5;

std::vector<float> input() {
  std::vector<float> samples(static_cast<std::size_t>(kRate) * kSeconds * 2);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  for (std::size_t n = 0; n < samples.size() / 2; ++n) {
    const float tone = 0.4f * static_cast<float>(std::sin(2 * M_PI * 440 * n / kRate));
    samples[2 * n] = tone + noise(random);
    samples[2 * n + 1] = tone + noise(random);
  }
  return samples;
}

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

}  // namespace

int main() {
  av_log_set_level(AV_LOG_ERROR);
  const std::vector<float> samples = input();
  const std::size_t frames = samples.size() / 2;
  std::size_t ours_out = 0, theirs_out = 0;
  const double ours = best_of([&] {
    pmf::scaletempo::Wsola wsola;
    pmf::scaletempo::WsolaParams params;
    params.channels = 2;
    params.stride = kRate * 60 / 1000;
    params.overlap = static_cast<std::size_t>(0.2 * static_cast<double>(params.stride));
    params.search = kRate * 14 / 1000;
    params.scale = kTempo;
    wsola.configure(params);
    std::vector<float> out;
    ours_out = 0;
    for (std::size_t at = 0; at < frames; at += kPiece) {
      out.clear();
      wsola.push(samples.data() + at * 2, std::min<std::size_t>(kPiece, frames - at), out);
      ours_out += out.size() / 2;
    }
  });
  const double theirs = best_of([&] {
    pmf::bench::AvAudioFilterRun run("atempo", "tempo=1.5", 1, "flt", kRate);
    if (!run.ok()) {
      std::fprintf(stderr, "scaletempo_bench: libavfilter's atempo cannot be set up\n");
      std::exit(1);
    }
    theirs_out = 0;
    for (std::size_t at = 0; at < frames; at += kPiece) {
      if (!run.push(0, samples.data() + at * 2,
                    static_cast<int>(std::min<std::size_t>(kPiece, frames - at))))
        std::exit(1);
      theirs_out += static_cast<std::size_t>(run.drain());
    }
    if (!run.finish())
      std::exit(1);
    theirs_out += static_cast<std::size_t>(run.drain());
  });
  std::printf("scaletempo (WSOLA): %8.1f s of input per second (%zu frames out)\n", kSeconds / ours,
              ours_out);
  std::printf("atempo:             %8.1f s of input per second (%zu frames out)\n",
              kSeconds / theirs, theirs_out);
  std::printf("ratio (atempo time / ours, aim >= 1): %.3f\n", theirs / ours);
  return 0;
}
