// Fuzz target: the jitter buffer's queue and a source's sequence statistics under sequence
// numbers the input chooses (loss, reordering, duplicates, wraps, jumps). What leaves the
// queue leaves in strictly growing order, once each, and the statistics stay consistent.

#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

#include "plugins-oskel/pmf/pmfrtpmanager/jitter_queue.h"
#include "plugins-oskel/pmf/pmfrtpmanager/rtp_stats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace pmf::pmfrtpmanager;
  pmf::fuzz::Input input(data, size);
  JitterQueue<std::uint16_t> queue;
  SequenceTracker seqs;
  std::uint16_t seq = input.u16();
  bool have_last = false;
  std::uint64_t last = 0;
  while (!input.empty()) {
    const guint op = input.below(8);
    if (op < 5) {
      // The next packet, a step the input chooses: mostly forward, sometimes back.
      seq = std::uint16_t(seq + std::int16_t(std::int8_t(input.u8())));
      seqs.update(seq);
      queue.insert(seq, seq);
    } else if (!queue.empty()) {
      const std::uint64_t gap = queue.gap();
      const std::uint16_t out = queue.pop();
      // Each packet that leaves is the one after the last, past the gap the queue reports.
      const std::uint64_t next = have_last ? last + 1 + gap : out;
      PMF_FUZZ_CHECK(std::uint16_t(next) == out);
      last = next;
      have_last = true;
    }
  }
  // Duplicates count once: never more received than expected.
  if (seqs.started())
    PMF_FUZZ_CHECK(seqs.lost() >= 0);
  return 0;
}
