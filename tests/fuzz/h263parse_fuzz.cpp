// Fuzz target: the H.263 picture header reader and h263parse over hostile data. The first
// byte picks the header reader over the rest, or the element.

#include "tests/fuzz/video_parser_fuzz.h"

#include "plugins-teskor/pmf/videoparsers/h263header.h"
#include "plugins-teskor/pmf/videoparsers/pmfh263parse.h"

using namespace pmf::videoparsers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  if (input.u8() % 2 == 0) {
    std::size_t length = 0;
    guint8 *header_bytes = input.copy(input.remaining(), &length);
    H263Header header;
    if (h263_parse_header(&header, header_bytes, guint(length), H263Header{})) {
      PMF_FUZZ_CHECK(header.width > 0 && header.width <= 2048);
      PMF_FUZZ_CHECK(header.height > 0 && header.height <= 2048);
      PMF_FUZZ_CHECK(header.fps_n > 0 && header.fps_d > 0);
    }
    g_free(header_bytes);
    return 0;
  }
  PmfCaps *caps = pmf_caps_from_string("video/x-h263, variant=(string)itu");
  pmf::fuzz::fuzz_video_parser(PMF_ELEMENT(g_object_new(PMF_TYPE_H263_PARSE, NULL)), input, caps);
  pmf_caps_unref(caps);
  return 0;
}
