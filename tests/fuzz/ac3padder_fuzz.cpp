// Fuzz target: the AC-3 padder fed pieces of sizes the input chooses; every burst it hands
// out has a valid header and a frame that fits it.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-brivet/pmf/iec958/ac3_padder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  ac3_padder padder;
  ac3p_init(&padder);
  const guint piece_bound = 1 + input.below(8192);
  while (!input.empty()) {
    std::size_t got = 0;
    const std::uint8_t *run = input.bytes(1 + input.below(piece_bound), &got);
    ac3p_push_data(&padder, run, got);
    while (ac3p_parse(&padder) == AC3P_EVENT_FRAME) {
      const auto *f = reinterpret_cast<const guint8 *>(&padder.frame);
      PMF_FUZZ_CHECK(f[0] == 0xF8 && f[1] == 0x72 && f[2] == 0x4E && f[3] == 0x1F);
      PMF_FUZZ_CHECK(2 * padder.ac3_frame_size + 8 <= AC3P_IEC_FRAME_SIZE);
    }
  }
  ac3p_clear(&padder);
  return 0;
}
