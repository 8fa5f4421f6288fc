// bz2enc and bz2dec against libbz2's one-call buffer functions, on the same bytes in memory:
// a WAV file of tones and noise that sox writes at start (compressible, not trivially).
// The elements run between pads: the input goes in 64 KiB pieces, end of stream finishes the
// compressed stream; output buffers of 64 KiB. Best of five rounds after a warm-up each.
// Prints megabytes per second for each side; the last line is the ratio (time of libbz2 over
// ours, both directions together: above 1 means ours is faster).
//
//   bz2_bench [SECONDS]      (default 30 seconds of 44.1 kHz stereo audio)

#include <bzlib.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using pmf::bench::Clock;
using pmf::bench::seconds_since;

constexpr int kRounds = 5;
constexpr gsize kPiece = 65536;
constexpr guint kBufferSize = 65536;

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

// Pushes |bytes| through a new element of |factory| with the output buffer sizes, in pieces,
// then end of stream.
void run_element(const char *factory, const std::string &bytes) {
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  if (!element) {
    std::fprintf(stderr, "bz2_bench: no element %s\n", factory);
    std::exit(1);
  }
  g_object_set(element, "buffer-size", kBufferSize, nullptr);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "first-buffer-size"))
    g_object_set(element, "first-buffer-size", 4096u, nullptr);
  pmf::bench::DroppingRun run(element, PMF_FORMAT_BYTES);
  for (gsize at = 0; at < bytes.size(); at += kPiece) {
    const gsize size = std::min(kPiece, bytes.size() - at);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
    memcpy(PMF_BUFFER_DATA(buffer), bytes.data() + at, size);
    if (pmf_pad_push(run.src(), buffer) != PMF_FLOW_OK) {
      std::fprintf(stderr, "bz2_bench: the element refused data\n");
      std::exit(1);
    }
  }
  pmf_pad_push_event(run.src(), pmf_event_new_eos());
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: bz2_bench [SECONDS]\n");
    return 2;
  }
  const std::string raw = pmf::bench::make_input(
      "bz2_bench", "bench.wav", [&](const std::string &, const std::string &path) {
        return pmf::bench::run_program(
            "bz2_bench", {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                          std::to_string(seconds), "sine", "300-3000", "whitenoise", "vol", "0.3"});
      });
  if (raw.empty())
    return 1;
  std::vector<char> compressed(raw.size() + raw.size() / 100 + 600);
  unsigned int compressed_size = unsigned(compressed.size());
  if (BZ2_bzBuffToBuffCompress(compressed.data(), &compressed_size, const_cast<char *>(raw.data()),
                               unsigned(raw.size()), 6, 0, 0) != BZ_OK)
    return 1;
  const std::string packed(compressed.data(), compressed_size);

  const double our_enc = best_time([&] { run_element("bz2enc", raw); });
  const double our_dec = best_time([&] { run_element("bz2dec", packed); });
  const double their_enc = best_time([&] {
    unsigned int size = unsigned(compressed.size());
    BZ2_bzBuffToBuffCompress(compressed.data(), &size, const_cast<char *>(raw.data()),
                             unsigned(raw.size()), 6, 0, 0);
  });
  std::vector<char> restored(raw.size());
  const double their_dec = best_time([&] {
    unsigned int size = unsigned(restored.size());
    BZ2_bzBuffToBuffDecompress(restored.data(), &size, const_cast<char *>(packed.data()),
                               unsigned(packed.size()), 0, 0);
  });

  const double mb = double(raw.size()) / 1e6;
  std::printf("input: %.1f MB, compressed %.1f MB\n", mb, double(packed.size()) / 1e6);
  std::printf("bz2enc:   %.2f MB/s   libbz2 compress:   %.2f MB/s\n", mb / our_enc, mb / their_enc);
  std::printf("bz2dec:   %.2f MB/s   libbz2 decompress: %.2f MB/s\n", mb / our_dec, mb / their_dec);
  std::printf("compress ratio %.3f, decompress ratio %.3f\n", their_enc / our_enc,
              their_dec / our_dec);
  std::printf("ratio (libbz2 time / ours): %.3f\n", (their_enc + their_dec) / (our_enc + our_dec));
  return 0;
}
