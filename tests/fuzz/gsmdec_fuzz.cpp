// Fuzz target: the GSM decoder element over hostile frames, plain or WAV49-packed as the first
// byte chooses, at a rate the input chooses, cut into buffers whose sizes the input chooses
// and some of them flagged discontinuous. Every buffer pushed is 160 samples.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/ext/gsm/pmfgsmdec.h"

namespace {

PmfFlowReturn take_samples(PmfPad *, PmfBuffer *buffer) noexcept {
  PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) == 320);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const bool wav49 = input.u8() & 1;
  const gint rate = wav49 ? gint(input.below(96000)) + 1 : 8000;
  PmfCaps *caps = pmf_caps_new_simple(wav49 ? "audio/ms-gsm" : "audio/x-gsm", "rate", G_TYPE_INT,
                                      rate, "channels", G_TYPE_INT, 1, nullptr);
  PmfElement *gsmdec = PMF_ELEMENT(g_object_new(PMF_TYPE_GSMDEC, nullptr));
  pmf::fuzz::ElementHarness harness(gsmdec, take_samples);
  while (!input.empty()) {
    const guint8 control = input.u8();
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, (control & 0x7f) + 1);
    pmf_buffer_set_caps(buffer, caps);
    if (control & 0x80)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    PMF_FUZZ_CHECK(pmf_pad_push(harness.src(), buffer) == PMF_FLOW_OK);
  }
  pmf_caps_unref(caps);
  return 0;
}
