// What the server's client does with a media: prepares it to send to its connection (the
// pipeline prerolls, and the payloaders' caps give each stream's SSRC and description),
// routes the streams the client sets up to their channels or UDP ports, plays and stops it.
// Main context.
#pragma once

#include <pmf/rtsp-server/rtsp-connection.h>
#include <pmf/rtsp-server/rtsp-media.h>

#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>

namespace pmf::rtspserver {

// Adds the sink towards |connection| and prerolls the pipeline, waiting at most |timeout_us|.
// False, with the pipeline stopped, when the pipeline fails, does not preroll in time, or a
// payloader's caps cannot be described or repeat another's SSRC.
bool media_prepare(PmfRTSPMedia *media, std::shared_ptr<Connection> connection, gint64 timeout_us);
// The session description of a prepared media served from |server_ip|.
std::string media_sdp(PmfRTSPMedia *media, const std::string &server_ip);
// Sends stream |index| on |channel| from now on; its SSRC, or nothing when there is no such
// stream.
std::optional<guint32> media_route(PmfRTSPMedia *media, guint index, guint8 channel);
// Sends stream |index| over UDP to |client| (|length| bytes, the client's RTP port), its RTCP
// through the media's RTP session manager to the client's port |rtcp_port| and from a port of
// the server's; the server's RTP and RTCP ports and the stream's SSRC, or nothing when the
// media has no session manager or no such stream.
struct UdpRoute {
  guint16 server_rtp = 0;
  guint16 server_rtcp = 0;
  guint32 ssrc = 0;
};
std::optional<UdpRoute> media_route_udp(PmfRTSPMedia *media, guint index,
                                        const struct sockaddr *client, socklen_t length,
                                        guint16 rtcp_port);
// Whether the media is prepared and has not failed or stopped since.
bool media_can_play(PmfRTSPMedia *media);
bool media_play(PmfRTSPMedia *media);
// Stops the pipeline (waits for its threads); the media cannot be prepared again.
void media_stop(PmfRTSPMedia *media);

}  // namespace pmf::rtspserver
