// The "Transport" header of a SETUP request (RFC 2326, 12.39): which of the client's offers
// the server takes. Only RTP over the RTSP connection ("RTP/AVP/TCP", interleaved) is served;
// offers over UDP are passed over. Pure C++, no objects.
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

}  // namespace pmf::rtspserver
