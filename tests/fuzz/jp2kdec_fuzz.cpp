// Fuzz target: the JPEG 2000 decoder element over hostile images. The first byte picks the
// input caps (a raw code stream in RGB or YUV, a box-headed one, a JP2 file); the rest is one
// image. Every frame pushed must be as large as its caps say.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "plugins-teskor/ext/jp2k/pmfjp2kdec.h"

namespace {

const char *const kInputCaps[] = {
    "image/x-jpc, framerate = (fraction) 0/1, fourcc = (fourcc) sRGB",
    "image/x-jpc, framerate = (fraction) 25/1, fourcc = (fourcc) sYUV",
    "image/x-j2c, framerate = (fraction) 25/1, fourcc = (fourcc) sRGB, fields = (int) 1",
    "image/jp2",
};

PmfFlowReturn take_frame(PmfPad *, PmfBuffer *buffer) noexcept {
  PmfVideoFormat format;
  int width, height;
  PMF_FUZZ_CHECK(pmf_video_format_parse_caps(PMF_BUFFER_CAPS(buffer), &format, &width, &height));
  PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) >=
                 guint(pmf_video_format_get_size(format, width, height)));
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  PmfCaps *caps = pmf_caps_from_string(kInputCaps[input.below(G_N_ELEMENTS(kInputCaps))]);
  PmfElement *jp2kdec = PMF_ELEMENT(g_object_new(PMF_TYPE_JASPER_DEC, nullptr));
  {
    pmf::fuzz::ElementHarness harness(jp2kdec, take_frame);
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, input.remaining());
    pmf_buffer_set_caps(buffer, caps);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR || ret == PMF_FLOW_NOT_NEGOTIATED);
  }
  pmf_caps_unref(caps);
  return 0;
}
