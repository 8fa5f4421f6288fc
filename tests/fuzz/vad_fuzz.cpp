// Fuzz target: the voice-activity detector over arbitrary sample blocks, hysteresis and
// resets. Every decision is 0 or 1, the ring keeps at most 255 samples within its storage,
// and a decision of silence is never given while the raw decision is voice.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/removesilence/vad.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace pmf::removesilence;
  pmf::fuzz::Input input(data, size);
  VADFilter *vad = vad_new(input.u16());
  while (!input.empty()) {
    const guint8 op = input.u8();
    if (op % 16 == 0) {
      vad_reset(vad);
      continue;
    }
    if (op % 16 == 1) {
      vad_set_hysteresis(vad, input.u32());
      continue;
    }
    const std::size_t count = input.u16() % 1024;
    std::vector<gint16> samples(count);
    std::size_t got = 0;
    const std::uint8_t *bytes = input.bytes(count * 2, &got);
    if (got > 0)
      std::memcpy(samples.data(), bytes, got);
    const int decision = vad_update(vad, samples.data(), static_cast<int>(count));
    PMF_FUZZ_CHECK(decision == 0 || decision == 1);
    PMF_FUZZ_CHECK(decision == vad->vad_state || decision == 1);
    const cqueue_t &queue = vad->cqueue;
    PMF_FUZZ_CHECK(queue.base == vad->vad_buffer && queue.size == kVadRingSize);
    PMF_FUZZ_CHECK(queue.head >= 0 && queue.head < kVadRingSize);
    PMF_FUZZ_CHECK(queue.tail >= 0 && queue.tail < kVadRingSize);
    const bool raw_voice = vad->vad_power >= kVadPowerThreshold && vad->vad_zcr < 0;
    PMF_FUZZ_CHECK(!raw_voice || decision == 1);
  }
  vad_destroy(vad);
  return 0;
}
