// Fuzz target: the Theora parser "theoraparse" over hostile packets (headers and pictures in any
// order, with granule positions, gaps and identification headers the input chooses), then end of
// stream; it must never crash, hang or push after an error.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-vellam/ext/theora/pmftheoraparse.h"
#include "tests/fuzz/packet_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::push_packets(PMF_ELEMENT(g_object_new(PMF_TYPE_THEORA_PARSE, nullptr)),
                          "video/x-theora", input);
  return 0;
}
