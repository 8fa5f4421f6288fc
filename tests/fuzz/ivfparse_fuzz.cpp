// Fuzz target: the IVF parser element over hostile streams. The input's bytes are cut into
// buffers whose sizes the input chooses; every buffer goes through the element's chain, and
// the frames it pushes are checked against the bytes it was given.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/ivfparse/pmfivfparse.h"

namespace {

guint64 bytes_out = 0;

PmfFlowReturn take_frame(PmfPad *, PmfBuffer *buffer) noexcept {
  bytes_out += PMF_BUFFER_SIZE(buffer);
  // A hostile pts may scale past the clock's range, but every frame has a time base.
  PMF_FUZZ_CHECK(PMF_BUFFER_DURATION_IS_VALID(buffer));
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::ElementHarness harness(PMF_ELEMENT(g_object_new(PMF_TYPE_IVF_PARSE, NULL)),
                                    take_frame);

  bytes_out = 0;
  guint64 bytes_in = 0;
  while (!input.empty()) {
    guint piece = input.below(300) + 1;
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, piece);
    bytes_in += PMF_BUFFER_SIZE(buffer);
    PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR);
  }
  // Frames only ever carry bytes that came in.
  PMF_FUZZ_CHECK(bytes_out <= bytes_in);

  return 0;
}
