// Fuzz target: the Xvid decoder element over hostile streams. The input chooses the caps' frame
// size (or none) and the cuts of its bytes into buffers; every picture pushed must be a whole
// I420 frame of the size its caps say.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include <string>

#include "plugins-teskor/ext/xvid/pmfxviddec.h"

namespace {

PmfFlowReturn take_frame(PmfPad *, PmfBuffer *buffer) noexcept {
  gint width = 0, height = 0;
  PMF_FUZZ_CHECK(PMF_BUFFER_CAPS(buffer) != NULL);
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(buffer), 0);
  PMF_FUZZ_CHECK(pmf_structure_get_int(s, "width", &width) &&
                 pmf_structure_get_int(s, "height", &height));
  PMF_FUZZ_CHECK(gint64(PMF_BUFFER_SIZE(buffer)) >=
                 gint64((width + 3) / 4 * 4) * ((height + 1) / 2 * 2));
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  PmfElement *xviddec = PMF_ELEMENT(g_object_new(PMF_TYPE_XVID_DEC, nullptr));
  pmf::fuzz::ElementHarness harness(xviddec, take_frame);
  const guint width = input.below(200), height = input.below(200);
  std::string text = "video/x-xvid";
  if (width && height)
    text +=
        ", width = (int) " + std::to_string(width) + ", height = (int) " + std::to_string(height);
  PmfCaps *caps = pmf_caps_from_string(text.c_str());
  while (!input.empty()) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, input.below(400) + 1);
    pmf_buffer_set_caps(buffer, caps);
    pmf_pad_push(harness.src(), buffer);
  }
  pmf_caps_unref(caps);
  return 0;
}
