// Fuzz target: the Theora decoder "theoradec" over hostile packets (headers and data, in any order,
// with granule positions and gaps the input chooses), header and data paths alike, then end of
// stream; it must never crash, hang or push after an error.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-vellam/ext/theora/pmftheoradec.h"
#include "tests/fuzz/packet_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::push_packets(PMF_ELEMENT(g_object_new(PMF_TYPE_THEORA_DEC, nullptr)), "video/x-theora",
                          input);
  return 0;
}
