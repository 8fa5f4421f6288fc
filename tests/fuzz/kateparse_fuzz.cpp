// Fuzz target: Kate packets into the parser, the tagger or the decoder. The first byte picks
// the element; the rest is cut into packets whose sizes the input chooses, each with a granule
// position. The elements may refuse the stream (an error ends the run) but never crash.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/ext/kate/pmfkatedec.h"
#include "plugins-teskor/ext/kate/pmfkateparse.h"
#include "plugins-teskor/ext/kate/pmfkatetag.h"

namespace {

PmfFlowReturn take_output(PmfPad *, PmfBuffer *buffer) noexcept {
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

GType (*const kElements[])() = {pmf_kate_parse_get_type, pmf_kate_tag_get_type,
                                pmf_kate_dec_get_type};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const GType type = kElements[input.below(G_N_ELEMENTS(kElements))]();
  pmf::fuzz::ElementHarness harness(PMF_ELEMENT(g_object_new(type, NULL)), take_output);
  PmfCaps *caps = pmf_caps_from_string("subtitle/x-kate");
  for (int packets = 0; !input.empty() && packets < 500; ++packets) {
    const guint length = input.below(1024) + 1;
    const guint64 granulepos = input.u32();
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, length);
    PMF_BUFFER_OFFSET_END(buffer) = granulepos;
    pmf_buffer_set_caps(buffer, caps);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR);
    if (ret != PMF_FLOW_OK)
      break;
  }
  pmf_caps_unref(caps);
  return 0;
}
