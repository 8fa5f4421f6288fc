// Fuzz target: what rtspsrc reads from a server besides the RTSP messages themselves: the SDP
// of a DESCRIBE reply and the Transport header of a SETUP reply. The first byte picks which.

#include "tests/fuzz/fuzz_support.h"

#include <string>

#include "plugins-oskel/pmf/rtsp/rtsp_client_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (data[0] & 1) {
    const auto t = pmf::rtsp::parse_transport_reply(text);
    if (t && t->interleaved)
      PMF_FUZZ_CHECK(t->rtp_channel >= 0 && t->rtp_channel <= 255 && t->rtcp_channel >= 0 &&
                     t->rtcp_channel <= 255);
    return 0;
  }
  const auto sdp = pmf::rtsp::parse_sdp(text);
  if (!sdp)
    return 0;
  for (const auto &m : sdp->medias) {
    PMF_FUZZ_CHECK(m.pt >= 0 && m.pt <= 127);
    PMF_FUZZ_CHECK(m.clock_rate >= 0);
    (void)pmf::rtsp::control_url("rtsp://host/media", m.control);
  }
  return 0;
}
