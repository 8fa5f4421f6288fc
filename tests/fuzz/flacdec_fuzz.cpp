// Fuzz target: the FLAC decoder "flacdec" over hostile bytes cut into buffers of a size the input
// chooses, header and data paths alike, then end of stream; it must never crash, hang or push after
// an error.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-oskel/ext/flac/pmfflacdec.h"
#include "tests/fuzz/packet_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::push_stream(PMF_ELEMENT(g_object_new(PMF_TYPE_FLAC_DEC, nullptr)), "audio/x-flac",
                         input);
  return 0;
}
