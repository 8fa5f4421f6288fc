// Fuzz target: MP4A-LATM into rtpmp4adepay, its "config" and packets from the input. Caps it
// cannot read are refused without a crash; packets it reads give no more bytes than came in.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include <string>

#include "plugins-oskel/pmf/rtp/mp4a_latm.h"
#include "plugins-oskel/pmf/rtp/pmfrtpmp4adepay.h"

namespace {

guint64 bytes_out = 0;

PmfFlowReturn take_output(PmfPad *, PmfBuffer *buffer) noexcept {
  bytes_out += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  std::size_t config_len = 0;
  const std::uint8_t *config = input.bytes(input.below(16), &config_len);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < config_len; ++i) {
    hex += kHex[config[i] >> 4];
    hex += kHex[config[i] & 15];
  }
  if (!pmf::rtp::parse_latm_config(hex))
    return 0;  // the caps would be refused with an error message
  pmf::fuzz::ElementHarness harness(PMF_ELEMENT(g_object_new(PMF_TYPE_RTP_MP4A_DEPAY, NULL)),
                                    take_output);
  PmfCaps *caps = pmf_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio",
                                      "clock-rate", G_TYPE_INT, 44100, "encoding-name",
                                      G_TYPE_STRING, "MP4A-LATM", "cpresent", G_TYPE_STRING, "0",
                                      "config", G_TYPE_STRING, hex.c_str(), NULL);
  bytes_out = 0;
  guint64 bytes_in = 0;
  for (int packets = 0; !input.empty() && packets < 2000; ++packets) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, input.below(1500) + 1);
    pmf_buffer_set_caps(buffer, caps);
    bytes_in += PMF_BUFFER_SIZE(buffer);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK);
  }
  pmf_caps_unref(caps);
  PMF_FUZZ_CHECK(bytes_out <= bytes_in);
  return 0;
}
