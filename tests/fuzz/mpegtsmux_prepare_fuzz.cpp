// Fuzz target: the multiplexer's H.264 and AAC preparation on codec data and samples the
// input chooses. Outputs stay within what the input can give: each NAL unit costs at most its
// 4-byte start code beyond its bytes.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux_aac.h"
#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux_h264.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  MpegTsPadData pad{};
  pad.codec_data = pmf::fuzz::take_buffer(input, input.below(300));
  while (!input.empty()) {
    PmfBuffer *sample = pmf::fuzz::take_buffer(input, input.below(2000));
    PMF_BUFFER_TIMESTAMP(sample) = input.u32() * G_GUINT64_CONSTANT(1000000);
    PmfBuffer *h264 = mpegtsmux_prepare_h264(sample, &pad, nullptr);
    PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(h264) <=
                   4 * PMF_BUFFER_SIZE(sample) + 4 + 2 * PMF_BUFFER_SIZE(pad.codec_data) + 8);
    pmf_buffer_unref(h264);
    // NULL for a frame no ADTS header can describe (with the codec data's fields).
    if (PmfBuffer *aac = mpegtsmux_prepare_aac(sample, &pad, nullptr)) {
      PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(aac) == PMF_BUFFER_SIZE(sample) + 7);
      pmf_buffer_unref(aac);
    }
    pmf_buffer_unref(sample);
  }
  if (pad.free_func)
    pad.free_func(pad.prepare_data);
  pmf_buffer_unref(pad.codec_data);
  return 0;
}
