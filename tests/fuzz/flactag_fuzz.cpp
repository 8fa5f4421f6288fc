// Fuzz target: the FLAC retagger "flactag" over hostile byte streams (metadata blocks of any
// type, size and order, frames after them), in pieces the input chooses, then end of stream;
// it must never crash, hang or push after an error.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-oskel/ext/flac/pmfflactag.h"
#include "tests/fuzz/packet_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::push_stream(PMF_ELEMENT(g_object_new(PMF_TYPE_FLAC_TAG, nullptr)), "audio/x-flac",
                         input);
  return 0;
}
