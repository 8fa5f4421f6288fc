// Fuzz target: the bzip2 decompressor element over hostile streams. The first bytes choose
// the output buffer sizes, the rest is cut into input buffers whose sizes the input chooses.
// Every buffer pushed must be non-empty, no larger than asked for, and start where the one
// before ended (or at 0, after a corrupt stream restarted the decompressor).

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/ext/bz2/pmfbz2dec.h"

namespace {

guint largest = 0;        // the larger of the two buffer sizes of the run
guint64 next_offset = 0;  // where the next buffer should start

PmfFlowReturn take_output(PmfPad *, PmfBuffer *buffer) noexcept {
  PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) > 0 && PMF_BUFFER_SIZE(buffer) <= largest);
  PMF_FUZZ_CHECK(PMF_BUFFER_OFFSET(buffer) == next_offset || PMF_BUFFER_OFFSET(buffer) == 0);
  next_offset = PMF_BUFFER_OFFSET(buffer) + PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint first_size = input.below(4096) + 1;
  const guint buffer_size = input.below(4096) + 1;
  largest = MAX(first_size, buffer_size);
  next_offset = 0;
  PmfElement *bz2dec = PMF_ELEMENT(g_object_new(PMF_TYPE_BZ2DEC, "first-buffer-size", first_size,
                                                "buffer-size", buffer_size, nullptr));
  pmf::fuzz::ElementHarness harness(bz2dec, take_output);
  while (!input.empty()) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, input.below(2000) + 1);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR);
  }
  return 0;
}
