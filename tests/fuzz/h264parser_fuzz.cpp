// Fuzz target: h264parse over hostile data. The first byte picks the input framing (a byte
// stream, or avc samples with codec_data from the input), the output downstream takes and
// "config-interval".

#include "tests/fuzz/video_parser_fuzz.h"

#include "plugins-teskor/pmf/videoparsers/pmfh264parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint8 settings = input.u8();
  PmfCaps *caps = nullptr;
  if (settings & 1) {
    PmfBuffer *codec_data = pmf::fuzz::take_buffer(input, input.below(80));
    caps = pmf_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc", "codec_data",
                               PMF_TYPE_BUFFER, codec_data, NULL);
    pmf_buffer_unref(codec_data);
  } else {
    caps = pmf_caps_from_string("video/x-h264");
  }
  // With a "config-interval" the parser inserts the parameter sets it has seen.
  const guint config_interval = settings >> 6;
  PmfElement *element =
      PMF_ELEMENT(g_object_new(PMF_TYPE_H264_PARSER, "config-interval", config_interval, NULL));
  pmf::fuzz::fuzz_video_parser(element, input, caps, config_interval != 0);
  pmf_caps_unref(caps);
  return 0;
}
