// Fuzz target: "oggaviparse", Ogg pages of an AVI stream, behind caps whose codec data (the
// format extension, the header sizes and the headers) comes from the input: a 16-bit length,
// the codec data, then the pages' bytes in packets (packet_fuzz_harness.h).
#include "tests/fuzz/fuzz_support.h"

#include "plugins-vellam/ext/ogg/pmfoggaviparse.h"
#include "tests/fuzz/packet_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  PmfBuffer *codec_data = pmf::fuzz::take_buffer(input, input.u16());
  PmfCaps *caps =
      pmf_caps_new_simple("application/x-ogg-avi", "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
  pmf_buffer_unref(codec_data);
  gchar *caps_text = pmf_caps_to_string(caps);
  pmf_caps_unref(caps);
  pmf::fuzz::push_packets(PMF_ELEMENT(g_object_new(PMF_TYPE_OGG_AVI_PARSE, nullptr)), caps_text,
                          input);
  g_free(caps_text);
  return 0;
}
