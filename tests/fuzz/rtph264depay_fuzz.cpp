// Fuzz target: RTP packets into rtph264depay (single NAL units, STAP-A, FU-A, anything), the
// caps' parameter sets from the input too. Every push is accepted and the output holds no
// more NAL bytes than came in.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include <string>

#include "plugins-oskel/pmf/rtp/h264_rtp.h"
#include "plugins-oskel/pmf/rtp/pmfrtph264depay.h"

namespace {

guint64 nal_bytes_out = 0;

PmfFlowReturn take_output(PmfPad *, PmfBuffer *buffer) noexcept {
  for (auto unit : pmf::rtp::split_annexb({PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer)}))
    nal_bytes_out += unit.size();
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  std::size_t sprop_len = 0;
  const std::uint8_t *sprop = input.bytes(input.below(64), &sprop_len);
  std::string sprop_text;
  for (std::size_t i = 0; i < sprop_len; ++i)
    sprop_text +=
        g_ascii_isalnum(sprop[i]) || sprop[i] == ',' || sprop[i] == '+' ? char(sprop[i]) : 'A';
  pmf::fuzz::ElementHarness harness(PMF_ELEMENT(g_object_new(PMF_TYPE_RTP_H264_DEPAY, NULL)),
                                    take_output);
  PmfCaps *caps =
      pmf_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "clock-rate",
                          G_TYPE_INT, 90000, "encoding-name", G_TYPE_STRING, "H264",
                          "sprop-parameter-sets", G_TYPE_STRING, sprop_text.c_str(), NULL);
  nal_bytes_out = 0;
  guint64 bytes_in = sprop_len;
  for (int packets = 0; !input.empty() && packets < 2000; ++packets) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, input.below(1500) + 1);
    pmf_buffer_set_caps(buffer, caps);
    bytes_in += PMF_BUFFER_SIZE(buffer);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK);
  }
  pmf_caps_unref(caps);
  PMF_FUZZ_CHECK(nal_bytes_out <= bytes_in);
  return 0;
}
