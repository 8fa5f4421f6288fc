// Fuzz target: the Vorbis stream parser "vorbisparse" over hostile packets (headers and audio
// in any order, with granule positions and gaps the input chooses), then end of stream; it must
// never crash, hang or push after an error. The Ogg demuxer's own Vorbis header reader has a
// target of its own (vorbisparse_fuzz).
#include "tests/fuzz/fuzz_support.h"

#include "plugins-vellam/ext/vorbis/pmfvorbisparse.h"
#include "tests/fuzz/packet_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::push_packets(PMF_ELEMENT(g_object_new(PMF_TYPE_VORBIS_PARSE, nullptr)),
                          "audio/x-vorbis", input);
  return 0;
}
