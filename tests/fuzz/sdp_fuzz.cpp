// Fuzz target: the SDP parser and the RTP caps of every media format of what it accepts.

#include "tests/fuzz/fuzz_support.h"

#include <string>

#include "plugins-teskor/pmf/sdp/sdpmessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::string error;
  const auto session = pmf::sdp::parse(text, &error);
  if (!session) {
    PMF_FUZZ_CHECK(!error.empty());
    return 0;
  }
  for (const pmf::sdp::Media &media : session->media) {
    PMF_FUZZ_CHECK(media.port >= 0 && media.port <= 65535);
    for (int pt : media.formats) {
      PMF_FUZZ_CHECK(pt >= 0 && pt <= 127);
      PmfCaps *caps = pmf::sdp::rtp_caps(media, pt);
      if (caps != nullptr) {
        PMF_FUZZ_CHECK(pmf_caps_is_fixed(caps));
        pmf_caps_unref(caps);
      }
    }
  }
  return 0;
}
