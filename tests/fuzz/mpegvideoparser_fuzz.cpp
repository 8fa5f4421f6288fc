// Fuzz target: mpegvideoparse over hostile data, with "drop" and "gop-split" chosen by the
// first byte.

#include "tests/fuzz/video_parser_fuzz.h"

#include "plugins-teskor/pmf/videoparsers/pmfmpegvideoparser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint8 settings = input.u8();
  PmfElement *element =
      PMF_ELEMENT(g_object_new(PMF_TYPE_MPEG_VIDEO_PARSER, "drop", gboolean((settings & 1) != 0),
                               "gop-split", gboolean((settings & 2) != 0), NULL));
  PmfCaps *caps = pmf_caps_from_string("video/mpeg, mpegversion=(int)2, systemstream=false");
  pmf::fuzz::fuzz_video_parser(element, input, caps);
  pmf_caps_unref(caps);
  return 0;
}
