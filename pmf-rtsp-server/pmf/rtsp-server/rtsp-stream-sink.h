// The sink at the end of a media's pipeline: takes the RTP packets of all its streams (which
// meet in an RTSPFunnel before it) and sends each on the RTSP connection as interleaved data,
// on the channel its stream was set up with, or as datagrams to the client's UDP port, told
// apart by SSRC. Packets of streams not set up
// are dropped. It renders in step with the clock, and at end of stream sends each set-up
// stream an RTCP BYE on the channel after its RTP channel, which tells the client that the
// stream ended. Made by type, not by factory.
#pragma once

#include <pmf/pmf.h>
#include <pmf/rtsp-server/rtsp-connection.h>

#include <sys/socket.h>

#include <memory>

namespace pmf::rtspserver {

// A new sink writing to |connection| (a floating reference).
PmfElement *stream_sink_new(std::shared_ptr<Connection> connection);
// Sends the packets with |ssrc| on |channel| (RTCP on |channel| + 1) from now on. Any thread.
void stream_sink_route(PmfElement *sink, guint32 ssrc, guint8 channel);
// Sends the packets with |ssrc| as datagrams to |address| (|length| bytes) from now on, from a
// UDP socket of the sink's own; the socket's local port, or 0 when it cannot be opened. Any
// thread.
guint16 stream_sink_route_udp(PmfElement *sink, guint32 ssrc, const struct sockaddr *address,
                              socklen_t length);

}  // namespace pmf::rtspserver
