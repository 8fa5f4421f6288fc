// Fuzz target: the MPEG-4 Part 2 configuration parser and mpeg4videoparse over hostile data.
// The first byte picks the configuration parser over the rest, or the element with "drop",
// "config-interval" and codec_data in the caps chosen by the input, fed buffers whose sizes
// and timestamps the input chooses.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/mpeg4videoparse/mpeg4parse.h"
#include "plugins-teskor/pmf/mpeg4videoparse/pmfmpeg4videoparse.h"

using namespace pmf::mpeg4videoparse;

namespace {

void fuzz_config(pmf::fuzz::Input &input) {
  std::size_t size = 0;
  guint8 *data = input.copy(input.remaining(), &size);
  MPEG4Params params{};
  if (pmf_mpeg4_params_parse_config(&params, data, guint(size))) {
    PMF_FUZZ_CHECK(params.width >= 0 && params.width < 8192);
    PMF_FUZZ_CHECK(params.height >= 0 && params.height < 8192);
    PMF_FUZZ_CHECK(params.fixed_time_increment >= 0 && params.fixed_time_increment <= 0xFFFF);
  }
  g_free(data);
}

guint64 bytes_out = 0;

PmfFlowReturn take_output(PmfPad *, PmfBuffer *buffer) noexcept {
  PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) > 0);
  bytes_out += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

void fuzz_element(pmf::fuzz::Input &input) {
  const guint8 settings = input.u8();
  const guint interval = settings & 2 ? 1 + settings % 3 : 0;
  PmfElement *element = PMF_ELEMENT(g_object_new(
      PMF_TYPE_MPEG4VIDEOPARSE, "drop", gboolean(settings & 1), "config-interval", interval, NULL));
  pmf::fuzz::ElementHarness harness(element, take_output);
  PmfPad *upstream = harness.src();

  PmfCaps *caps = nullptr;
  if (settings & 4) {
    PmfBuffer *codec_data = pmf::fuzz::take_buffer(input, input.below(64));
    caps = pmf_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 4, "systemstream",
                               G_TYPE_BOOLEAN, FALSE, "parsed", G_TYPE_BOOLEAN, FALSE, "codec_data",
                               PMF_TYPE_BUFFER, codec_data, NULL);
    pmf_buffer_unref(codec_data);
  }

  bytes_out = 0;
  guint64 bytes_in = 0;
  PmfClockTime ts = 0;
  while (!input.empty()) {
    const guint8 op = input.u8();
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, 1 + input.below(300));
    ts += op * 10 * PMF_MSECOND;
    if (op & 1)
      PMF_BUFFER_TIMESTAMP(buffer) = ts;
    if (op == 0xFF)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    if (caps)
      pmf_buffer_set_caps(buffer, caps);
    bytes_in += PMF_BUFFER_SIZE(buffer);
    const PmfFlowReturn ret = pmf_pad_push(upstream, buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_NOT_NEGOTIATED);
    if (ret != PMF_FLOW_OK)
      break;
  }
  pmf_pad_push_event(upstream, pmf_event_new_eos());
  // Without re-insertion, frames only ever carry bytes that came in.
  if (interval == 0)
    PMF_FUZZ_CHECK(bytes_out <= bytes_in);
  if (caps)
    pmf_caps_unref(caps);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  if (input.u8() % 2 == 0)
    fuzz_config(input);
  else
    fuzz_element(input);
  return 0;
}
