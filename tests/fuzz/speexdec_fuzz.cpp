// Fuzz target: the Speex decoder "speexdec" over hostile packets (header, comment and audio in any
// order, with gaps and granule positions the input chooses), then end of stream; it must never
// crash, hang or push after an error.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-oskel/ext/speex/pmfspeexdec.h"
#include "tests/fuzz/packet_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::push_packets(PMF_ELEMENT(g_object_new(PMF_TYPE_SPEEX_DEC, nullptr)), "audio/x-speex",
                          input);
  return 0;
}
