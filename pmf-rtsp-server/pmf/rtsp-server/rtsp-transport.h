// The "Transport" header of a SETUP request (RFC 2326, 12.39): which of the client's offers
// the server takes: RTP over the RTSP connection ("RTP/AVP/TCP", interleaved), or over UDP in
// unicast. Pure C++, no objects.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

namespace pmf::rtspserver {

struct InterleavedOffer {
  // The channels the client asked for ("interleaved=4-5"), when it named them.
  std::optional<guint8> rtp_channel;
  std::optional<guint8> rtcp_channel;
};

// The first offer of |header| (comma-separated specifications) for RTP over TCP in unicast,
// or nothing when there is none or it names channels outside 0 to 255.
std::optional<InterleavedOffer> choose_interleaved(const char *header);

// The reply's "Transport" value for channels |rtp| and |rtp| + 1 and |ssrc|.
std::string interleaved_reply(guint8 rtp, guint32 ssrc);

// An offer of RTP over UDP in unicast ("RTP/AVP;unicast;client_port=5000-5001"): the client's
// ports for RTP and RTCP (the one after the RTP port when it names one).
struct UdpOffer {
  guint16 rtp_port = 0;
  guint16 rtcp_port = 0;
};
// The first such offer of |header|, or nothing.
std::optional<UdpOffer> choose_udp(const char *header);
// The reply's "Transport" value for |offer|, the server's ports and |ssrc|.
std::string udp_reply(const UdpOffer &offer, guint16 server_rtp, guint16 server_rtcp, guint32 ssrc);

}  // namespace pmf::rtspserver
