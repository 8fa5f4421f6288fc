// Fuzz target: aacparse (ADTS, ADIF, raw with its configuration)
// over hostile data, through the audio parser harness.
// Odd settings bytes feed raw frames with a configuration in the caps.

#include "tests/fuzz/audioparser_fuzz_harness.h"

#include "plugins-oskel/pmf/audioparsers/audioparsers.h"

namespace {

// Odd settings: raw frames with a two-byte AudioSpecificConfig chosen by the settings.
PmfCaps *configure(PmfElement *, guint8 settings) {
  if (!(settings & 1))
    return nullptr;
  PmfBuffer *config = pmf_buffer_new_and_alloc(2);
  PMF_BUFFER_DATA(config)[0] = guint8(0x10 | (settings >> 5));
  PMF_BUFFER_DATA(config)[1] = guint8((settings << 3) & 0xF8);
  PmfCaps *caps =
      pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format",
                          G_TYPE_STRING, "raw", "codec_data", PMF_TYPE_BUFFER, config, NULL);
  pmf_buffer_unref(config);
  return caps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::run_audio_parser(pmf_aac_parse_get_type(), input, configure);
  return 0;
}
