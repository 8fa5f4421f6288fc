// Fuzz target: the Matroska parser in push mode between the harness's pads. The first byte
// bounds the pieces the rest is cut into (1 to 4096 bytes). Pushes may only succeed or end in
// an error; what comes out are the input's bytes, never more, and the element ends cleanly.
#include "plugins-oskel/pmf/matroska/pmfmatroskaparse.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

guint64 bytes_out = 0;

PmfFlowReturn count_output(PmfPad *, PmfBuffer *buffer) noexcept {
  bytes_out += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint bound = 1 + guint(input.u8()) * 16;
  pmf::fuzz::ElementHarness harness(PMF_ELEMENT(g_object_new(PMF_TYPE_MATROSKA_PARSE, NULL)),
                                    count_output);
  bytes_out = 0;
  guint64 bytes_in = 0;
  while (!input.empty()) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, bound);
    bytes_in += PMF_BUFFER_SIZE(buffer);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR);
    if (ret != PMF_FLOW_OK)
      break;
  }
  pmf_pad_push_event(harness.src(), pmf_event_new_eos());
  PMF_FUZZ_CHECK(bytes_out <= bytes_in);
  return 0;
}
