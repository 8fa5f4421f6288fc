// Fuzz target: the QuickTime RTP payload reader and the sample-description caps over hostile
// payloads. A payload read must leave its data inside it.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-oskel/pmf/isomp4/xqtpayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto payload = pmf::isomp4::parse_xqt_payload(bytes)) {
    PMF_FUZZ_CHECK(payload->data_offset < size);
    if (PmfCaps *caps = pmf::isomp4::xqt_description_caps(payload->sample_description))
      pmf_caps_unref(caps);
  }
  // The input as a sample description too.
  if (PmfCaps *caps = pmf::isomp4::xqt_description_caps(bytes))
    pmf_caps_unref(caps);
  return 0;
}
