// gsmenc against libgsm's gsm_encode called directly, on the same samples in memory: speech-like
// tones at 8 kHz that sox writes at start. The element runs between pads with input in pieces
// of 100 ms; the direct loop encodes the same 160-sample blocks. Best of five rounds after a
// warm-up. Prints frames per second for each; the last line is the ratio (time of the direct
// loop over ours: above 1 means ours is faster).
//
//   gsmenc_bench [SECONDS]      (default 600 seconds of audio)

#include <glib.h>
#include <gsm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using pmf::bench::Clock;
using pmf::bench::seconds_since;

constexpr int kRounds = 5;
constexpr gsize kPiece = 1600;  // 100 ms of samples

double best_time(const std::function<void()> &run) {
  run();  // warm-up
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    run();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: gsmenc_bench [SECONDS]\n");
    return 2;
  }
  const std::string raw = pmf::bench::make_input(
      "gsmenc_bench", "bench.raw", [&](const std::string &, const std::string &path) {
        return pmf::bench::run_program("gsmenc_bench",
                                       {"sox",  "-n",      "-r",   "8000",  "-c",
                                        "1",    "-b",      "16",   "-e",    "signed-integer",
                                        "-t",   "raw",     path,   "synth", std::to_string(seconds),
                                        "sine", "200-900", "sine", "1300",  "vol",
                                        "0.4"});
      });
  if (raw.empty())
    return 1;
  const gsize frames = raw.size() / 320;
  PmfCaps *caps = pmf_caps_from_string(
      "audio/x-raw-int, endianness = (int) 1234, signed = (boolean) true, width = (int) 16, "
      "depth = (int) 16, rate = (int) 8000, channels = (int) 1");

  const double ours = best_time([&] {
    PmfElement *gsmenc = pmf_element_factory_make("gsmenc", nullptr);
    if (!gsmenc) {
      std::fprintf(stderr, "gsmenc_bench: no element gsmenc\n");
      std::exit(1);
    }
    pmf::bench::DroppingRun run(gsmenc, PMF_FORMAT_TIME);
    for (gsize at = 0; at + kPiece <= frames * 320; at += kPiece) {
      PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(kPiece));
      memcpy(PMF_BUFFER_DATA(buffer), raw.data() + at, kPiece);
      pmf_buffer_set_caps(buffer, caps);
      if (pmf_pad_push(run.src(), buffer) != PMF_FLOW_OK) {
        std::fprintf(stderr, "gsmenc_bench: the element refused data\n");
        std::exit(1);
      }
    }
  });
  gsm state = gsm_create();
  std::vector<gsm_byte> out(frames * 33);
  const double theirs = best_time([&] {
    gsm_signal block[160];
    for (gsize i = 0; i < frames; ++i) {
      memcpy(block, raw.data() + i * 320, 320);
      gsm_encode(state, block, &out[i * 33]);
    }
  });
  gsm_destroy(state);
  pmf_caps_unref(caps);

  std::printf("gsmenc: %.0f frames/s   gsm_encode: %.0f frames/s\n", double(frames) / ours,
              double(frames) / theirs);
  std::printf("ratio (gsm_encode time / ours): %.3f\n", theirs / ours);
  return 0;
}
