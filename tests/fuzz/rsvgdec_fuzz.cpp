// Fuzz target: rsvgdec over hostile SVG streams. The last byte of the input chooses the size
// of the buffers (1 to 256 bytes) that the rest is cut into, so that the kept inputs stay
// readable documents; every buffer goes through the element's chain, the stream ends with an
// end-of-stream event, and every frame pushed must be whole BGRA of the size its caps give.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/ext/rsvg/pmfrsvgdec.h"

namespace {

PmfFlowReturn take_frame(PmfPad *, PmfBuffer *buffer) noexcept {
  int width = 0, height = 0;
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(buffer), 0);
  PMF_FUZZ_CHECK(pmf_structure_get_int(s, "width", &width) &&
                 pmf_structure_get_int(s, "height", &height));
  PMF_FUZZ_CHECK(width > 0 && height > 0 &&
                 PMF_BUFFER_SIZE(buffer) ==
                     static_cast<guint>(width) * static_cast<guint>(height) * 4);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  if (size == 0)
    return 0;
  const std::size_t piece = static_cast<std::size_t>(data[size - 1]) + 1;
  pmf::fuzz::Input input(data, size - 1);
  PmfElement *rsvgdec = PMF_ELEMENT(g_object_new(PMF_TYPE_RSVG_DEC, nullptr));
  pmf::fuzz::ElementHarness harness(rsvgdec, take_frame);

  while (!input.empty()) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, piece);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR);
    if (ret == PMF_FLOW_ERROR)
      return 0;
  }
  pmf_pad_push_event(harness.src(), pmf_event_new_eos());
  return 0;
}
