// Fuzz target: amrparse (AMR-NB and AMR-WB storage files)
// over hostile data, through the audio parser harness.

#include "tests/fuzz/audioparser_fuzz_harness.h"

#include "plugins-oskel/pmf/audioparsers/audioparsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::run_audio_parser(pmf_amr_parse_get_type(), input);
  return 0;
}
