// Fuzz target: the Dirac sequence header reader and diracparse over hostile data. The first
// byte picks the header reader over the rest, or the element.

#include "tests/fuzz/video_parser_fuzz.h"

#include "plugins-teskor/pmf/videoparsers/diracheader.h"
#include "plugins-teskor/pmf/videoparsers/pmfdiracparse.h"

using namespace pmf::videoparsers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  if (input.u8() % 2 == 0) {
    std::size_t length = 0;
    guint8 *header_bytes = input.copy(input.remaining(), &length);
    DiracSequence sequence;
    if (dirac_parse_sequence_header(&sequence, header_bytes, guint(length))) {
      PMF_FUZZ_CHECK(sequence.width > 0 && sequence.height > 0);
      PMF_FUZZ_CHECK(sequence.fps_d > 0 && sequence.par_n > 0 && sequence.par_d > 0);
    }
    g_free(header_bytes);
    return 0;
  }
  PmfCaps *caps = pmf_caps_from_string("video/x-dirac");
  pmf::fuzz::fuzz_video_parser(PMF_ELEMENT(g_object_new(PMF_TYPE_DIRAC_PARSE, NULL)), input, caps);
  pmf_caps_unref(caps);
  return 0;
}
