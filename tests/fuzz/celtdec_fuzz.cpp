// Fuzz target: the CELT decoder "celtdec" over hostile packets (header with any rate, channel
// count and frame size, comments, extra headers and frames in any order, with discontinuities
// and granule positions the input chooses), then end of stream; it must never crash, hang or
// hand a packet to the codec without a valid header.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/ext/celt/pmfceltdec.h"
#include "tests/fuzz/packet_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::push_packets(PMF_ELEMENT(g_object_new(PMF_TYPE_CELT_DEC, nullptr)), "audio/x-celt",
                          input);
  return 0;
}
