// Fuzz target: legacyh264parse over hostile streams. The first bytes choose the run: byte
// stream or length-prefixed samples (with codec data taken from the input), unit or
// access-unit mode, the output format, split samples, a parameter-set interval and forward or
// reverse playback; the rest is cut into buffers whose sizes, timestamps and discont flags the
// input chooses, pushed through the element's chain and ended by end of stream.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/h264parse/pmflegacyh264parse.h"

namespace {

int byte_output = 0;

PmfFlowReturn take_output(PmfPad *, PmfBuffer *buffer) noexcept {
  // Byte-stream output always begins with a start code.
  if (byte_output && PMF_BUFFER_SIZE(buffer) >= 4) {
    const guint8 *d = PMF_BUFFER_DATA(buffer);
    PMF_FUZZ_CHECK(d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1)));
  }
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  guint flags = input.u8();
  const bool packetized = flags & 1, access_unit = flags & 2, split = flags & 4,
             reverse = flags & 8, interval = flags & 16;
  const gint format = gint((flags >> 5) % 3);

  PmfElement *element = PMF_ELEMENT(g_object_new(PMF_TYPE_LEGACY_H264_PARSE, NULL));
  g_object_set(element, "access-unit", access_unit, "split-packetized", split, "output-format",
               format, "config-interval", interval ? 1u : 0u, NULL);
  pmf::fuzz::ElementHarness harness(element, take_output);
  byte_output = format == 1 || (format == 2 && !packetized);

  PmfCaps *caps = NULL;
  if (packetized) {
    PmfBuffer *codec_data = pmf::fuzz::take_buffer(input, input.below(120));
    caps = pmf_caps_new_simple("video/x-h264", "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
    pmf_buffer_unref(codec_data);
  }
  pmf_pad_push_event(harness.src(), pmf_event_new_new_segment(FALSE, reverse ? -1.0 : 1.0,
                                                              PMF_FORMAT_TIME, 0, -1, 0));
  bool refused = false;
  bool first = true;
  while (!input.empty() && !refused) {
    guint piece = input.below(400) + 1;
    guint meta = input.u8();
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, piece);
    // The first buffer of a stream is a discontinuity, as sources mark it.
    if (first || (meta & 1))
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    first = false;
    if (meta & 2)
      PMF_BUFFER_TIMESTAMP(buffer) = guint64(meta >> 2) * PMF_SECOND / 4;
    pmf_buffer_set_caps(buffer, caps);
    PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    // Codec data the parser refuses refuses the caps; nothing else fails.
    refused = ret == PMF_FLOW_NOT_NEGOTIATED && packetized;
    if (ret != PMF_FLOW_OK && !refused)
      g_printerr("push: %s\n", pmf_flow_get_name(ret));
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || refused);
  }
  if (!refused)
    pmf_pad_push_event(harness.src(), pmf_event_new_eos());
  if (caps)
    pmf_caps_unref(caps);
  return 0;
}
