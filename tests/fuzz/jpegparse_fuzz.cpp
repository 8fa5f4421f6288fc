// Fuzz target: jpegparse over hostile data, with upstream's frame rate chosen by the first
// byte.

#include "tests/fuzz/video_parser_fuzz.h"

#include "plugins-teskor/pmf/jpegformat/pmfjpegparse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  PmfCaps *caps = pmf_caps_new_simple("image/jpeg", "framerate", PMF_TYPE_FRACTION,
                                      gint(input.u8() % 4), 1, NULL);
  pmf::fuzz::fuzz_video_parser(PMF_ELEMENT(g_object_new(PMF_TYPE_JPEG_PARSE, NULL)), input, caps);
  pmf_caps_unref(caps);
  return 0;
}
