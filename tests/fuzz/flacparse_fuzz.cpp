// Fuzz target: flacparse (metadata blocks and frames)
// over hostile data, through the audio parser harness.
// The settings byte's low bit sets "check-frame-checksums".

#include "tests/fuzz/audioparser_fuzz_harness.h"

#include "plugins-oskel/pmf/audioparsers/audioparsers.h"

namespace {

PmfCaps *configure(PmfElement *element, guint8 settings) {
  g_object_set(element, "check-frame-checksums", gboolean(settings & 1), NULL);
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::run_audio_parser(pmf_flac_parse_get_type(), input, configure);
  return 0;
}
