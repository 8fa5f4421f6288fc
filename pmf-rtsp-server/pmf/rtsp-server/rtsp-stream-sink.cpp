// RTSPStreamSink: RTP packets out as interleaved data on the RTSP connection.

#include <pmf/rtsp-server/rtsp-stream-sink.h>

#include <pmf/base/pmfbasesink.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Sends RTP packets to one client, choosing the way out by SSRC: a UDP datagram, or interleaved
// data queued on the shared connection. The server's context fills the two route maps, and adding
// an SSRC to one erases it from the other, so a stream has one way out at a time. The streaming
// thread looks the SSRC up for each packet and drops those without a route, without an error, so
// the other streams go on. At the end of the stream, the channel routes get a BYE. The unlock flag
// makes a waiting send give up during a flush.
PMF_DEBUG_CATEGORY_STATIC(rtsp_stream_sink_debug);
#define PMF_CAT_DEFAULT rtsp_stream_sink_debug

typedef struct _RTSPStreamSink {
  PmfBaseSink parent;
} RTSPStreamSink;

typedef struct _RTSPStreamSinkClass {
  PmfBaseSinkClass parent_class;
} RTSPStreamSinkClass;

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

}  // namespace

struct RTSPStreamSinkPrivate {
  std::shared_ptr<pmf::rtspserver::Connection> connection;
  // Guards |routes|: set from the server's main context, read by the streaming thread.
  pmf::Mutex lock;
  std::map<guint32, guint8> routes PMF_GUARDED_BY(lock);  // SSRC -> RTP channel
  // SSRC -> the client's UDP address, and the socket they are sent from (-1: none yet).
  std::map<guint32, std::pair<sockaddr_storage, socklen_t>> udp_routes PMF_GUARDED_BY(lock);
  int udp_fd PMF_GUARDED_BY(lock) = -1;
  // Set while the base class asks a blocked render to return.
  std::atomic<bool> unlocked{false};
};

G_DEFINE_TYPE_WITH_PRIVATE(RTSPStreamSink, rtsp_stream_sink, PMF_TYPE_BASE_SINK)
PMF_DEFINE_CXX_PRIVATE(RTSPStreamSink, rtsp_stream_sink, RTSPStreamSinkPrivate)

namespace {

RTSPStreamSinkPrivate *priv_of(gpointer sink) {
  return static_cast<RTSPStreamSinkPrivate *>(
      rtsp_stream_sink_get_instance_private(static_cast<RTSPStreamSink *>(sink)));
}

// Returns a copy of the channel, so the lock is free again before the caller starts a send that
// may wait.
std::optional<guint8> channel_of(RTSPStreamSinkPrivate *priv, guint32 ssrc) {
  pmf::MutexGuard guard(&priv->lock);
  const auto it = priv->routes.find(ssrc);
  if (it == priv->routes.end())
    return std::nullopt;
  return it->second;
}

PmfFlowReturn send_packet(RTSPStreamSinkPrivate *priv, guint8 channel, const guint8 *data,
                          guint16 size) {
  const bool sent = priv->connection->queue_interleaved(channel, data, size,
                                                        [priv] { return priv->unlocked.load(); });
  // A closed connection or a flush: the stream stops quietly, the client is gone or going.
  return sent ? PMF_FLOW_OK : PMF_FLOW_WRONG_STATE;
}

PmfFlowReturn render(PmfBaseSink *sink, PmfBuffer *buffer) noexcept {
  RTSPStreamSinkPrivate *priv = priv_of(sink);
  const guint size = PMF_BUFFER_SIZE(buffer);
  // The size is passed on as 16 bits: 65535 still fits, while 65536 would become 0 in the cast
  // below. Validation comes before the SSRC is read from the header. Returning PMF_FLOW_OK loses
  // this buffer only and keeps the stream running.
  if (size > G_MAXUINT16 || !pmf_rtp_buffer_validate(buffer)) {
    PMF_WARNING_OBJECT(sink, "dropping a buffer of %u bytes that is no RTP packet to send", size);
    return PMF_FLOW_OK;
  }
  {
    // The lock is held through sendto because the address is used in place inside the map. The
    // block ends before channel_of takes the same lock.
    pmf::MutexGuard guard(&priv->lock);
    const auto udp = priv->udp_routes.find(pmf_rtp_buffer_get_ssrc(buffer));
    if (udp != priv->udp_routes.end()) {
      // A datagram lost on the way is the transport's business: the stream goes on.
      sendto(priv->udp_fd, PMF_BUFFER_DATA(buffer), size, MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr *>(&udp->second.first), udp->second.second);
      return PMF_FLOW_OK;
    }
  }
  const std::optional<guint8> channel = channel_of(priv, pmf_rtp_buffer_get_ssrc(buffer));
  if (!channel) {
    PMF_LOG_OBJECT(sink, "dropping a packet of SSRC %08x, a stream not set up",
                   pmf_rtp_buffer_get_ssrc(buffer));
    return PMF_FLOW_OK;
  }
  return send_packet(priv, *channel, PMF_BUFFER_DATA(buffer), guint16(size));
}

// An RTCP compound packet: an empty receiver report and a BYE, both from |ssrc|.
std::vector<guint8> rtcp_bye(guint32 ssrc) {
  // Network byte order, high byte first: SSRC 0x12345678 gives 12 34 56 78.
  const guint8 id[4] = {guint8(ssrc >> 24), guint8(ssrc >> 16), guint8(ssrc >> 8), guint8(ssrc)};
  // Two packets of 8 bytes each. The length field counts 32-bit words less one, so two words give
  // 1. 0x80 is version 2 with no report blocks, 0x81 version 2 with one source; 201 and 203 are
  // the receiver report and BYE types.
  return {0x80, 201, 0, 1, id[0], id[1], id[2], id[3], 0x81, 203, 0, 1, id[0], id[1], id[2], id[3]};
}

gboolean event(PmfBaseSink *sink, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_EOS)
    return TRUE;
  RTSPStreamSinkPrivate *priv = priv_of(sink);
  // A copy is walked instead of the map, since sending may wait and the server's context must
  // still be able to change routes meanwhile.
  std::map<guint32, guint8> routes;
  {
    pmf::MutexGuard guard(&priv->lock);
    routes = priv->routes;
  }
  for (const auto &[ssrc, channel] : routes) {
    const std::vector<guint8> bye = rtcp_bye(ssrc);
    // RTCP uses the channel after the stream's RTP channel, so a stream on channel 2 has its BYE
    // on 3. A failed send means a closed connection or a flush, which would stop the remaining
    // ones too.
    if (send_packet(priv, guint8(channel + 1), bye.data(), guint16(bye.size())) != PMF_FLOW_OK)
      break;
  }
  return TRUE;
}

gboolean unlock(PmfBaseSink *sink) noexcept {
  RTSPStreamSinkPrivate *priv = priv_of(sink);
  // The flag is set before the wake, so a woken sender that tests it sees true; the other way
  // round it could see false and wait again.
  priv->unlocked = true;
  priv->connection->wake();
  return TRUE;
}

gboolean unlock_stop(PmfBaseSink *sink) noexcept {
  // Until this is cleared, the check handed to queue_interleaved keeps asking sends to give up.
  priv_of(sink)->unlocked = false;
  return TRUE;
}

// The inner block releases the guard before the private data, which contains the mutex, is
// deleted.
void finalize(GObject *object) noexcept {
  {
    RTSPStreamSinkPrivate *priv = priv_of(object);
    pmf::MutexGuard guard(&priv->lock);
    if (priv->udp_fd >= 0)
      close(priv->udp_fd);
  }
  rtsp_stream_sink_private_delete(reinterpret_cast<RTSPStreamSink *>(object));
  G_OBJECT_CLASS(rtsp_stream_sink_parent_class)->finalize(object);
}

}  // namespace

static void rtsp_stream_sink_class_init(RTSPStreamSinkClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "RTSP stream sink", "Sink/Network",
                                       "Sends RTP packets interleaved on an RTSP connection",
                                       "Plumora developers");
  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  base_class->render = render;
  base_class->event = event;
  base_class->unlock = unlock;
  base_class->unlock_stop = unlock_stop;
  PMF_DEBUG_CATEGORY_INIT(rtsp_stream_sink_debug, "rtspstreamsink", 0, "RTSP stream sink");
}

static void rtsp_stream_sink_init(RTSPStreamSink *sink) {
  rtsp_stream_sink_private_new(sink);
  // With sync on, the base class holds each buffer until its clock time, so packets leave at
  // playback pace.
  pmf_base_sink_set_sync(PMF_BASE_SINK_CAST(sink), TRUE);
}

namespace pmf::rtspserver {

PmfElement *stream_sink_new(std::shared_ptr<Connection> connection) {
  auto *sink = static_cast<PmfElement *>(g_object_new(rtsp_stream_sink_get_type(), NULL));
  // Set before the element is handed out, because render and unlock use the connection without a
  // null check.
  priv_of(sink)->connection = std::move(connection);
  return sink;
}

void stream_sink_route(PmfElement *sink, guint32 ssrc, guint8 channel) {
  RTSPStreamSinkPrivate *priv = priv_of(sink);
  PMF_DEBUG_OBJECT(sink, "SSRC %08x goes on channel %u", ssrc, channel);
  pmf::MutexGuard guard(&priv->lock);
  priv->udp_routes.erase(ssrc);
  priv->routes[ssrc] = channel;
}

guint16 stream_sink_route_udp(PmfElement *sink, guint32 ssrc, const struct sockaddr *address,
                              socklen_t length) {
  RTSPStreamSinkPrivate *priv = priv_of(sink);
  // Bounds the memcpy below, which copies the address so that the caller's need not outlive the
  // call.
  if (length > sizeof(sockaddr_storage))
    return 0;
  pmf::MutexGuard guard(&priv->lock);
  // The first UDP route creates the socket and later ones share it, so the streams leave from one
  // port.
  if (priv->udp_fd < 0) {
    priv->udp_fd = socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (priv->udp_fd < 0)
      return 0;
  }
  sockaddr_storage to = {};
  std::memcpy(&to, address, length);
  priv->udp_routes[ssrc] = {to, length};
  priv->routes.erase(ssrc);
  // The socket's port, bound now if it was not.
  sockaddr_storage local = {};
  socklen_t local_length = sizeof local;
  if (getsockname(priv->udp_fd, reinterpret_cast<sockaddr *>(&local), &local_length) != 0)
    return 0;
  guint16 port = local.ss_family == AF_INET6
                     ? ntohs(reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port)
                     : ntohs(reinterpret_cast<sockaddr_in *>(&local)->sin_port);
  // An unbound socket reports port 0. Binding to the wildcard address with port 0 makes the kernel
  // pick one, which is then read back. If the first route gets 40000, the second finds it already
  // bound, skips this step and returns 40000 as well.
  if (port == 0) {
    sockaddr_storage any = {};
    any.ss_family = local.ss_family;
    if (bind(priv->udp_fd, reinterpret_cast<sockaddr *>(&any),
             local.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)) != 0)
      return 0;
    local_length = sizeof local;
    getsockname(priv->udp_fd, reinterpret_cast<sockaddr *>(&local), &local_length);
    port = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in *>(&local)->sin_port);
  }
  PMF_DEBUG_OBJECT(sink, "SSRC %08x goes by UDP from port %u", ssrc, port);
  return port;
}

}  // namespace pmf::rtspserver
