// Fuzz target: the Ogg page parser between the harness's pads, the input in pieces it chooses,
// some discontinuous or after a flush; no more bytes may come out than went in.
#include "plugins-vellam/ext/ogg/pmfoggparse.h"
#include "tests/fuzz/audioparser_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::run_audio_parser(PMF_TYPE_OGG_PARSE, input);
  return 0;
}
