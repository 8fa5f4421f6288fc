// Fuzz target: the DTMF tone detector over arbitrary sample blocks of arbitrary sizes, with
// collection of any number of keys between them. The pending keys stay within their limit and
// are only keys of the pad; the counts agree.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/dtmf/tone_detect.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace pmf::dtmf;
  pmf::fuzz::Input input(data, size);
  dtmf_detect_state_t state;
  zap_dtmf_detect_init(&state);
  int collected = 0;
  while (!input.empty()) {
    const std::size_t count = input.u16() % 2048;
    std::vector<gint16> samples(count);
    std::size_t got = 0;
    const std::uint8_t *bytes = input.bytes(count * 2, &got);
    if (got > 0)
      std::memcpy(samples.data(), bytes, got);
    const int pending = zap_dtmf_detect(&state, samples.data(), static_cast<int>(count), 0);
    PMF_FUZZ_CHECK(pending >= 0 && pending <= kMaxDtmfDigits);
    char keys[kMaxDtmfDigits + 1] = {};
    const int taken = zap_dtmf_get(&state, keys, input.u8() % (kMaxDtmfDigits + 1));
    PMF_FUZZ_CHECK(taken >= 0 && taken <= pending);
    for (int i = 0; i < taken; ++i)
      PMF_FUZZ_CHECK(std::strchr("0123456789*#ABCD", keys[i]) != nullptr && keys[i] != '\0');
    collected += taken;
    PMF_FUZZ_CHECK(state.current_sample >= 0 && state.current_sample < kDtmfBlockSize);
  }
  PMF_FUZZ_CHECK(collected + state.current_digits + state.lost_digits == state.detected_digits);
  return 0;
}
