// Fuzz target: the Mimic decoder element over hostile streams. The input's bytes are cut into
// buffers whose sizes the input chooses; every buffer goes through the element's chain, and
// every picture it pushes must be a whole RGB frame of a Mimic size.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/ext/mimic/pmfmimdec.h"

namespace {

PmfFlowReturn take_frame(PmfPad *, PmfBuffer *buffer) noexcept {
  const guint size = PMF_BUFFER_SIZE(buffer);
  PMF_FUZZ_CHECK(size == 320 * 240 * 3 || size == 160 * 120 * 3);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  PmfElement *mimdec = PMF_ELEMENT(g_object_new(PMF_TYPE_MIM_DEC, nullptr));
  pmf::fuzz::ElementHarness harness(mimdec, take_frame);

  while (!input.empty()) {
    guint piece = input.below(300) + 1;
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, piece);
    PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR);
  }
  return 0;
}
