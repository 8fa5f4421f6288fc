// "rtspsrc": the streams of an RTSP server's media.
//
// Threads: the application thread sets properties and changes states; the session thread
// (started at READY->PAUSED, stopped and joined at PAUSED->READY) talks RTSP and, for
// interleaved streams, pushes the RTP and RTCP it reads; the inner bin's threads add the
// stream pads and send RTCP back. SrcState::lock guards the settings and the stream table;
// |write_lock| serialises writes to the connection. No lock is held while pushing.
#include "plugins-oskel/pmf/rtsp/pmfrtspsrc.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/rtsp/pmfrtspmessage.h>
#include <pmf/rtsp/pmfrtspurl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins-oskel/pmf/rtsp/rtsp_client_text.h"

PMF_DEBUG_CATEGORY(pmf_rtsp_src_debug);
#define PMF_CAT_DEFAULT pmf_rtsp_src_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "recv_rtp_src_%s", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("application/x-rtp"));

enum { PROP_0, PROP_LOCATION, PROP_PROTOCOLS, PROP_LATENCY };

constexpr guint kDefaultLatency = 2000;  // ms
constexpr guint kDefaultProtocols =
    PMF_RTSP_LOWER_TRANS_UDP | PMF_RTSP_LOWER_TRANS_UDP_MCAST | PMF_RTSP_LOWER_TRANS_TCP;
constexpr int kDefaultTimeout = 60;  // s, when the server names none

// One stream of the media.
struct Stream {
  pmf::rtsp::SdpMedia media;
  guint id = 0;
  pmf::CapsRef caps;
  bool interleaved = false;
  int rtp_channel = -1;
  int rtcp_channel = -1;
  // Interleaved: pads of ours pushing into the inner bin and taking its RTCP (the element
  // is their parent).
  PmfPad *rtp_pad = nullptr;
  PmfPad *rtcp_pad = nullptr;
  PmfPad *rtcp_out_pad = nullptr;
  // UDP: the inner bin's sources (children of the bin).
  PmfElement *udp_rtp = nullptr;
  // UDP: when the stream ends after the server's BYE (monotonic µs); 0 before any BYE, -1
  // once ended.
  gint64 end_time = 0;
};

// A reply to a request.
struct Reply {
  int code = 0;
  std::string session;
  std::string transport;
  std::string content_base;
  std::string body;
};

struct SrcState {
  pmf::Mutex lock;
  std::string location PMF_GUARDED_BY(lock);
  guint protocols PMF_GUARDED_BY(lock) = kDefaultProtocols;
  guint latency PMF_GUARDED_BY(lock) = kDefaultLatency;
  std::vector<std::unique_ptr<Stream>> streams PMF_GUARDED_BY(lock);
  bool stopping PMF_GUARDED_BY(lock) = false;
  std::string session_id PMF_GUARDED_BY(lock);
  std::string url PMF_GUARDED_BY(lock);  // the media's, for TEARDOWN
  guint cseq PMF_GUARDED_BY(lock) = 1;

  // Set before the session thread starts and cleared after it is joined.
  PmfElement *rtpbin = nullptr;
  GThread *thread = nullptr;

  // Held while a message is written to |fd| and while |fd| is closed, so that the inner bin's
  // RTCP never meets a closed (or reused) descriptor.
  pmf::Mutex write_lock;
  int fd = -1;

  // The session thread's own.
  std::string input;  // bytes read and not used yet
  int timeout = kDefaultTimeout;
};

}  // namespace

using PmfRTSPSrcPrivate = SrcState;

G_DEFINE_TYPE_WITH_PRIVATE(PmfRTSPSrc, pmf_rtsp_src, PMF_TYPE_BIN)
PMF_DEFINE_CXX_PRIVATE(PmfRTSPSrc, pmf_rtsp_src, PmfRTSPSrcPrivate)

GType pmf_rtsp_lower_trans_get_type(void) {
  static gsize type_id = 0;
  static const GFlagsValue values[] = {
      {PMF_RTSP_LOWER_TRANS_UDP, "PMF_RTSP_LOWER_TRANS_UDP", "udp-unicast"},
      {PMF_RTSP_LOWER_TRANS_UDP_MCAST, "PMF_RTSP_LOWER_TRANS_UDP_MCAST", "udp-mcast"},
      {PMF_RTSP_LOWER_TRANS_TCP, "PMF_RTSP_LOWER_TRANS_TCP", "tcp"},
      {0, nullptr, nullptr}};
  return pmf::register_flags_once(&type_id, "PmfRTSPLowerTrans", values);
}

namespace {

SrcState &state_of(PmfRTSPSrc *src) {
  return *static_cast<SrcState *>(pmf_rtsp_src_get_instance_private(src));
}

bool stopping(SrcState &s) {
  pmf::MutexGuard guard(&s.lock);
  return s.stopping;
}

// Writes all of |data|; false when the connection fails.
bool write_all(SrcState &s, const guint8 *data, gsize size) {
  pmf::MutexGuard guard(&s.write_lock);
  if (s.fd < 0)
    return false;
  while (size > 0) {
    const ssize_t n = send(s.fd, data, size, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    data += n;
    size -= gsize(n);
  }
  return true;
}

// Sends a request; its CSeq and the session's id are added.
bool send_request(PmfRTSPSrc *src, PmfRTSPMethod method, const std::string &url,
                  const std::vector<std::pair<std::string, std::string>> &headers) {
  SrcState &s = state_of(src);
  PmfRTSPMessage msg = {};
  pmf_rtsp_message_init_request(&msg, method, url.c_str());
  std::string cseq;
  std::string session;
  {
    pmf::MutexGuard guard(&s.lock);
    cseq = std::to_string(s.cseq++);
    session = s.session_id;
  }
  pmf_rtsp_message_add_header(&msg, "CSeq", cseq.c_str());
  pmf_rtsp_message_add_header(&msg, "User-Agent", "Plumora rtspsrc");
  if (!session.empty())
    pmf_rtsp_message_add_header(&msg, "Session", session.c_str());
  for (const auto &[name, value] : headers)
    pmf_rtsp_message_add_header(&msg, name.c_str(), value.c_str());
  gsize size = 0;
  guint8 *bytes = pmf_rtsp_message_to_bytes(&msg, &size);
  pmf_rtsp_message_unset(&msg);
  const bool ok = bytes && write_all(s, bytes, size);
  g_free(bytes);
  PMF_DEBUG_OBJECT(src, "sent %s %s", pmf_rtsp_method_as_text(method), url.c_str());
  return ok;
}

Stream *stream_of_channel(SrcState &s, int channel, bool *rtcp) PMF_REQUIRES(s.lock) {
  for (auto &stream : s.streams) {
    if (stream->interleaved && stream->rtp_channel == channel) {
      *rtcp = false;
      return stream.get();
    }
    if (stream->interleaved && stream->rtcp_channel == channel) {
      *rtcp = true;
      return stream.get();
    }
  }
  return nullptr;
}

// Session thread: an interleaved packet goes into the inner bin.
void push_interleaved(PmfRTSPSrc *src, int channel, const guint8 *data, gsize size) {
  SrcState &s = state_of(src);
  PmfPad *pad = nullptr;
  pmf::CapsRef caps;
  {
    pmf::MutexGuard guard(&s.lock);
    bool rtcp = false;
    Stream *stream = stream_of_channel(s, channel, &rtcp);
    if (!stream)
      return;
    pad = rtcp ? stream->rtcp_pad : stream->rtp_pad;
    if (!pad)
      return;
    pmf_object_ref(pad);
    if (!rtcp)
      caps = stream->caps;
  }
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
  std::memcpy(PMF_BUFFER_DATA(buffer), data, size);
  if (caps) {
    pmf_buffer_set_caps(buffer, caps.get());
  } else {
    PmfCaps *rtcp_caps = pmf_caps_new_simple("application/x-rtcp", NULL, NULL);
    pmf_buffer_set_caps(buffer, rtcp_caps);
    pmf_caps_unref(rtcp_caps);
  }
  const PmfFlowReturn ret = pmf_pad_push(pad, buffer);
  if (ret != PMF_FLOW_OK)
    PMF_DEBUG_OBJECT(src, "channel %d: %s", channel, pmf_flow_get_name(ret));
  pmf_object_unref(pad);
}

// Session thread: reads until a whole reply is there, passing interleaved data on; nothing
// when the connection ends or says something that is no RTSP.
std::optional<Reply> read_reply(PmfRTSPSrc *src, int timeout_ms) {
  SrcState &s = state_of(src);
  const gint64 end = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  while (true) {
    // Whole interleaved packets first.
    while (s.input.size() >= 4 && s.input[0] == '$') {
      const gsize len = (guint8(s.input[2]) << 8) | guint8(s.input[3]);
      if (s.input.size() < 4 + len)
        break;
      push_interleaved(src, guint8(s.input[1]),
                       reinterpret_cast<const guint8 *>(s.input.data()) + 4, len);
      s.input.erase(0, 4 + len);
    }
    if (!s.input.empty() && s.input[0] != '$') {
      PmfRTSPMessage msg = {};
      gsize consumed = 0;
      const PmfRTSPResult res = pmf_rtsp_message_parse(
          &msg, reinterpret_cast<const guint8 *>(s.input.data()), s.input.size(), &consumed);
      if (res == PMF_RTSP_OK) {
        s.input.erase(0, consumed);
        std::optional<Reply> reply;
        if (msg.type == PMF_RTSP_MESSAGE_RESPONSE) {
          reply.emplace();
          reply->code = msg.type_data.response.code;
          const gchar *value = nullptr;
          if (pmf_rtsp_message_get_header(&msg, "Session", &value, 0) == PMF_RTSP_OK)
            reply->session = value;
          if (pmf_rtsp_message_get_header(&msg, "Transport", &value, 0) == PMF_RTSP_OK)
            reply->transport = value;
          if (pmf_rtsp_message_get_header(&msg, "Content-Base", &value, 0) == PMF_RTSP_OK)
            reply->content_base = value;
          guint8 *body = nullptr;
          guint body_size = 0;
          pmf_rtsp_message_get_body(&msg, &body, &body_size);
          if (body)
            reply->body.assign(reinterpret_cast<const char *>(body), body_size);
        }
        pmf_rtsp_message_unset(&msg);
        if (reply)
          return reply;
        continue;  // a request of the server's: not answered
      }
      pmf_rtsp_message_unset(&msg);
      if (res != PMF_RTSP_EEOF || s.input.size() > 64 * 1024)
        return std::nullopt;
    }
    const gint64 left = (end - g_get_monotonic_time()) / 1000;
    if (left <= 0 || stopping(s))
      return std::nullopt;
    struct pollfd pfd = {s.fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, int(std::min<gint64>(left, 200)));
    if (ready < 0)
      return std::nullopt;
    if (ready == 0)
      continue;
    char chunk[65536];
    const ssize_t n = recv(s.fd, chunk, sizeof chunk, 0);
    if (n <= 0)
      return std::nullopt;
    s.input.append(chunk, std::size_t(n));
  }
}

std::optional<Reply> request(PmfRTSPSrc *src, PmfRTSPMethod method, const std::string &url,
                             const std::vector<std::pair<std::string, std::string>> &headers) {
  if (!send_request(src, method, url, headers))
    return std::nullopt;
  return read_reply(src, 10000);
}

// Posts the error of a reply that is not 200.
void reply_error(PmfRTSPSrc *src, const char *what, const std::optional<Reply> &reply) {
  if (!reply) {
    PMF_ELEMENT_ERROR(src, RESOURCE, READ, ("Could not read from resource."),
                      ("%s: no reply from the server", what));
  } else if (reply->code == PMF_RTSP_STS_UNAUTHORIZED) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("Unauthorized (401): the server needs a login."),
                      ("%s was answered 401 Unauthorized", what));
  } else if (reply->code == PMF_RTSP_STS_NOT_FOUND) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("Not found (404): the server has no such media."),
                      ("%s was answered 404 Not Found", what));
  } else {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("Could not open resource for reading."),
                      ("%s was answered %d", what, reply->code));
  }
}

// The caps of a stream from its SDP section.
PmfCaps *caps_of(const pmf::rtsp::SdpMedia &m) {
  PmfCaps *caps =
      pmf_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, m.media.c_str(), "payload",
                          G_TYPE_INT, m.pt, "clock-rate", G_TYPE_INT, m.clock_rate, "encoding-name",
                          G_TYPE_STRING, m.encoding_name.c_str(), NULL);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  if (!m.encoding_params.empty())
    pmf_structure_set(s, "encoding-params", G_TYPE_STRING, m.encoding_params.c_str(), NULL);
  for (const auto &[key, value] : m.fmtp) {
    pmf::GCharPtr lower(g_ascii_strdown(key.c_str(), -1));
    if (!pmf_structure_has_field(s, lower.get()))
      pmf_structure_set(s, lower.get(), G_TYPE_STRING, value.c_str(), NULL);
  }
  return caps;
}

// A free even UDP port with the next one free too (for RTP and RTCP).
int free_udp_pair() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fds[2] = {socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), -1};
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    socklen_t len = sizeof addr;
    int port = -1;
    // Both of the pair must bind now; otherwise another try.
    bool free = false;
    if (bind(fds[0], reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fds[0], reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port) & ~1;
      close(fds[0]);
      fds[0] = -1;
      free = true;
      for (int i = 0; i < 2 && free; ++i) {
        fds[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        addr.sin_port = htons(guint16(port + i));
        free = bind(fds[i], reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
      }
    }
    for (int fd : fds)
      if (fd >= 0)
        close(fd);
    if (free && port > 0)
      return port;
  }
  return -1;
}

// Session thread: the inner bin's chain for an interleaved stream.
void link_interleaved(PmfRTSPSrc *src, Stream *stream);
// Session thread: the inner bin's chain for a UDP stream.
bool link_udp(PmfRTSPSrc *src, Stream *stream, int client_port, const std::string &host,
              const pmf::rtsp::TransportReply &t);

// Session thread: SETUP of one stream, UDP first when allowed; false after an error.
bool setup_stream(PmfRTSPSrc *src, Stream *stream, const std::string &url, guint protocols,
                  const std::string &host) {
  SrcState &s = state_of(src);
  std::optional<Reply> reply;
  int client_port = -1;
  if (protocols & PMF_RTSP_LOWER_TRANS_UDP) {
    client_port = free_udp_pair();
    if (client_port > 0) {
      reply = request(src, PMF_RTSP_SETUP, url,
                      {{"Transport", "RTP/AVP;unicast;client_port=" + std::to_string(client_port) +
                                         "-" + std::to_string(client_port + 1)}});
      if (reply && reply->code == PMF_RTSP_STS_UNSUPPORTED_TRANSPORT) {
        PMF_DEBUG_OBJECT(src, "UDP refused for %s", url.c_str());
        reply.reset();
      } else if (!reply || reply->code != 200) {
        reply_error(src, "SETUP", reply);
        return false;
      }
    }
  }
  if (!reply && (protocols & PMF_RTSP_LOWER_TRANS_TCP)) {
    const std::string channels =
        std::to_string(stream->id * 2) + "-" + std::to_string(stream->id * 2 + 1);
    reply = request(src, PMF_RTSP_SETUP, url,
                    {{"Transport", "RTP/AVP/TCP;unicast;interleaved=" + channels}});
    if (!reply || reply->code != 200) {
      reply_error(src, "SETUP", reply);
      return false;
    }
  }
  if (!reply) {
    PMF_ELEMENT_ERROR(src, RESOURCE, SETTINGS, ("Could not open resource for reading."),
                      ("no transport of \"protocols\" was taken for %s", url.c_str()));
    return false;
  }
  if (!reply->session.empty()) {
    const std::string id = reply->session.substr(0, reply->session.find(';'));
    const std::size_t t = reply->session.find("timeout=");
    if (t != std::string::npos)
      s.timeout = std::max(1, std::atoi(reply->session.c_str() + t + 8));
    pmf::MutexGuard guard(&s.lock);
    s.session_id = id;
  }
  const auto transport = pmf::rtsp::parse_transport_reply(reply->transport);
  if (!transport) {
    PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL),
                      ("unreadable Transport in the SETUP reply: %s", reply->transport.c_str()));
    return false;
  }
  if (transport->interleaved) {
    {
      pmf::MutexGuard guard(&s.lock);
      stream->interleaved = true;
      stream->rtp_channel = transport->rtp_channel;
      stream->rtcp_channel = transport->rtcp_channel;
    }
    link_interleaved(src, stream);
    return true;
  }
  return link_udp(src, stream, client_port, host, *transport);
}

// Any thread: RTCP of the inner bin for an interleaved stream goes to the server.
PmfFlowReturn rtcp_out_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *src = PMF_RTSP_SRC(pmf_object_get_parent(PMF_OBJECT(pad)));
  SrcState &s = state_of(src);
  const int channel = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pad), "rtsp-channel"));
  std::string packet = "$";
  packet += char(channel);
  packet += char(PMF_BUFFER_SIZE(buffer) >> 8);
  packet += char(PMF_BUFFER_SIZE(buffer) & 0xFF);
  packet.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)), PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);
  if (!stopping(s))
    write_all(s, reinterpret_cast<const guint8 *>(packet.data()), packet.size());
  pmf_object_unref(src);
  return PMF_FLOW_OK;
}

gboolean rtcp_out_event(PmfPad *, PmfEvent *event) noexcept {
  pmf_event_unref(event);
  return TRUE;
}

// A pad of ours, parented to |src|, active, linked to the inner bin's |peer_name|.
PmfPad *internal_pad(PmfRTSPSrc *src, PmfElement *rtpbin, const char *name, PmfPadDirection dir,
                     const std::string &peer_name) {
  PmfPad *pad = pmf_pad_new(name, dir);
  pmf_object_set_parent(PMF_OBJECT(pad), PMF_OBJECT(src));
  pmf::ObjectRef<PmfPad> peer(pmf::kAdopt, pmf_element_get_request_pad(rtpbin, peer_name.c_str()));
  if (dir == PMF_PAD_SINK) {
    pmf_pad_set_chain_function(pad, rtcp_out_chain);
    pmf_pad_set_event_function(pad, rtcp_out_event);
  }
  pmf_pad_set_active(pad, TRUE);
  // Our pad's parent is the element, the peer's is the inner bin: no common parent.
  if (peer && (dir == PMF_PAD_SRC ? pmf_pad_link_full(pad, peer.get(), PMF_PAD_LINK_CHECK_CAPS)
                                  : pmf_pad_link_full(peer.get(), pad, PMF_PAD_LINK_CHECK_CAPS)) !=
                  PMF_PAD_LINK_OK)
    PMF_WARNING_OBJECT(src, "could not link %s to the inner bin", name);
  return pad;
}

void link_interleaved(PmfRTSPSrc *src, Stream *stream) {
  SrcState &s = state_of(src);
  const std::string id = std::to_string(stream->id);
  PmfPad *rtp =
      internal_pad(src, s.rtpbin, ("rtp_" + id).c_str(), PMF_PAD_SRC, "recv_rtp_sink_" + id);
  PmfPad *rtcp =
      internal_pad(src, s.rtpbin, ("rtcp_" + id).c_str(), PMF_PAD_SRC, "recv_rtcp_sink_" + id);
  PmfPad *rtcp_out =
      internal_pad(src, s.rtpbin, ("rtcp_out_" + id).c_str(), PMF_PAD_SINK, "send_rtcp_src_" + id);
  g_object_set_data(G_OBJECT(rtcp_out), "rtsp-channel", GINT_TO_POINTER(stream->rtcp_channel));
  for (PmfPad *pad : {rtp, rtcp})
    pmf_pad_push_event(pad, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  pmf::MutexGuard guard(&s.lock);
  stream->rtp_pad = rtp;
  stream->rtcp_pad = rtcp;
  stream->rtcp_out_pad = rtcp_out;
}

// A new element of |factory| for the bin, still floating, or none with an error posted.
PmfElement *make_child(PmfRTSPSrc *src, const char *factory) {
  PmfElement *element = pmf_element_factory_make(factory, NULL);
  if (!element) {
    PMF_ELEMENT_ERROR(src, CORE, MISSING_PLUGIN, (NULL), ("no element \"%s\"", factory));
    return nullptr;
  }
  // No child makes the element a sink: the one sending our RTCP to the server sees no end of
  // stream, and the pipeline would wait for the element's forever.
  PMF_OBJECT_FLAG_UNSET(element, PMF_ELEMENT_IS_SINK);
  return element;
}

bool link_udp(PmfRTSPSrc *src, Stream *stream, int client_port, const std::string &host,
              const pmf::rtsp::TransportReply &t) {
  SrcState &s = state_of(src);
  const std::string id = std::to_string(stream->id);
  PmfElement *rtp = make_child(src, "udpsrc");
  PmfElement *rtcp = make_child(src, "udpsrc");
  PmfElement *rtcp_out = make_child(src, "udpsink");
  if (!rtp || !rtcp || !rtcp_out) {
    for (PmfElement *e : {rtp, rtcp, rtcp_out})
      if (e)
        pmf_object_sink(e);
    return false;
  }
  PMF_DEBUG_OBJECT(src, "receiving on ports %d and %d", client_port, client_port + 1);
  g_object_set(rtp, "port", client_port, "caps", stream->caps.get(), NULL);
  pmf::CapsRef rtcp_caps(pmf::kAdopt, pmf_caps_new_simple("application/x-rtcp", NULL, NULL));
  g_object_set(rtcp, "port", client_port + 1, "caps", rtcp_caps.get(), NULL);
  g_object_set(rtcp_out, "host", host.c_str(), "port",
               t.server_rtcp_port > 0 ? t.server_rtcp_port : 0, "sync", FALSE, "async", FALSE,
               NULL);
  // The application may be changing our state meanwhile, and with it our children's: the new
  // ones keep theirs until they are linked, so that no source starts on a port it was not
  // given or pushes into a pad not yet linked.
  for (PmfElement *e : {rtp, rtcp, rtcp_out}) {
    pmf_element_set_locked_state(e, TRUE);
    pmf_bin_add(PMF_BIN(src), e);
  }
  pmf_element_link_pads(rtp, "src", s.rtpbin, ("recv_rtp_sink_" + id).c_str());
  pmf_element_link_pads(rtcp, "src", s.rtpbin, ("recv_rtcp_sink_" + id).c_str());
  pmf_element_link_pads(s.rtpbin, ("send_rtcp_src_" + id).c_str(), rtcp_out, "sink");
  for (PmfElement *e : {rtcp_out, rtcp, rtp}) {
    pmf_element_set_locked_state(e, FALSE);
    pmf_element_sync_state_with_parent(e);
  }
  pmf::MutexGuard guard(&s.lock);
  stream->udp_rtp = rtp;
  return true;
}

// Session thread: ends every stream (the connection ended).
void end_streams(PmfRTSPSrc *src) {
  SrcState &s = state_of(src);
  std::vector<pmf::ObjectRef<PmfPad>> pads;
  std::vector<pmf::ObjectRef<PmfElement>> sources;
  {
    pmf::MutexGuard guard(&s.lock);
    for (auto &stream : s.streams) {
      if (stream->rtp_pad)
        pads.emplace_back(pmf::kNewRef, stream->rtp_pad);
      if (stream->udp_rtp)
        sources.emplace_back(pmf::kNewRef, stream->udp_rtp);
    }
  }
  for (auto &pad : pads)
    pmf_pad_push_event(pad.get(), pmf_event_new_eos());
  for (auto &source : sources)
    pmf_element_send_event(source.get(), pmf_event_new_eos());
}

// Connects to |url|'s server; the socket or -1.
int connect_to(const PmfRTSPUrl *url) {
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *found = nullptr;
  const std::string port = std::to_string(url->port);
  if (getaddrinfo(url->host, port.c_str(), &hints, &found) != 0)
    return -1;
  int fd = -1;
  for (struct addrinfo *a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

gint64 end_streams_after_bye(PmfRTSPSrc *src);

// The session thread: the RTSP exchange, then reading until the end.
gpointer session_thread(gpointer data) {
  auto *src = PMF_RTSP_SRC(data);
  SrcState &s = state_of(src);
  std::string location;
  guint protocols;
  {
    pmf::MutexGuard guard(&s.lock);
    location = s.location;
    protocols = s.protocols;
  }
  PmfRTSPUrl *url = nullptr;
  pmf_rtsp_url_parse(location.c_str(), &url);
  const std::string host = url ? url->host : "";
  if (url)
    pmf_rtsp_url_free(url);

  auto options = request(src, PMF_RTSP_OPTIONS, location, {});
  if (!options || options->code != 200) {
    reply_error(src, "OPTIONS", options);
    return nullptr;
  }
  auto described = request(src, PMF_RTSP_DESCRIBE, location, {{"Accept", "application/sdp"}});
  if (!described || described->code != 200) {
    reply_error(src, "DESCRIBE", described);
    return nullptr;
  }
  const auto sdp = pmf::rtsp::parse_sdp(described->body);
  if (!sdp || sdp->medias.empty()) {
    PMF_ELEMENT_ERROR(src, STREAM, FORMAT, ("No supported stream was found."),
                      ("the DESCRIBE reply holds no SDP with RTP streams"));
    return nullptr;
  }
  const std::string base = described->content_base.empty() ? location : described->content_base;
  const std::string media_url = pmf::rtsp::control_url(base, sdp->control);
  {
    pmf::MutexGuard guard(&s.lock);
    s.url = media_url;
    for (std::size_t i = 0; i < sdp->medias.size(); ++i) {
      auto stream = std::make_unique<Stream>();
      stream->media = sdp->medias[i];
      stream->id = guint(i);
      stream->caps = pmf::CapsRef(pmf::kAdopt, caps_of(stream->media));
      s.streams.push_back(std::move(stream));
    }
  }
  for (std::size_t i = 0; i < sdp->medias.size(); ++i) {
    Stream *stream;
    {
      pmf::MutexGuard guard(&s.lock);
      stream = s.streams[i].get();
    }
    if (!setup_stream(src, stream, pmf::rtsp::control_url(base, sdp->medias[i].control), protocols,
                      host))
      return nullptr;
  }
  auto played = request(src, PMF_RTSP_PLAY, media_url, {{"Range", "npt=0-"}});
  if (!played || played->code != 200) {
    reply_error(src, "PLAY", played);
    return nullptr;
  }
  // Reading until the end; a keep-alive at half the session's timeout.
  gint64 next_keepalive = g_get_monotonic_time() + gint64(s.timeout) * G_USEC_PER_SEC / 2;
  while (!stopping(s)) {
    const gint64 now = g_get_monotonic_time();
    if (now >= next_keepalive) {
      send_request(src, PMF_RTSP_OPTIONS, media_url, {});
      next_keepalive = now + gint64(s.timeout) * G_USEC_PER_SEC / 2;
    }
    const gint64 until_end = end_streams_after_bye(src);
    // Replies to keep-alives are read and dropped with the data.
    const auto reply =
        read_reply(src, until_end < 0 ? 500 : int(std::min<gint64>(500, until_end / 1000 + 1)));
    if (!reply && !stopping(s)) {
      struct pollfd pfd = {s.fd, POLLIN, 0};
      char probe;
      if (poll(&pfd, 1, 0) > 0 && recv(s.fd, &probe, 1, MSG_PEEK) <= 0) {
        PMF_DEBUG_OBJECT(src, "the server closed the connection");
        end_streams(src);
        break;
      }
    }
  }
  return nullptr;
}

// Inner bin's streaming thread: a received stream's pad on the element.
void rtpbin_pad_added(PmfElement *, PmfPad *pad, gpointer data) noexcept {
  auto *src = PMF_RTSP_SRC(data);
  if (PMF_PAD_DIRECTION(pad) != PMF_PAD_SRC ||
      !g_str_has_prefix(PMF_PAD_NAME(pad), "recv_rtp_src_"))
    return;
  PmfPadTemplate *templ =
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(src), "recv_rtp_src_%s");
  PmfPad *ghost = pmf_ghost_pad_new_from_template(PMF_PAD_NAME(pad), pad, templ);
  pmf_pad_set_active(ghost, TRUE);
  pmf_element_add_pad(PMF_ELEMENT(src), ghost);
}

// Inner bin's threads: the caps of a payload type of a stream, from its SDP section.
PmfCaps *request_pt_map(PmfElement *, guint session, guint pt, gpointer data) noexcept {
  SrcState &s = state_of(PMF_RTSP_SRC(data));
  pmf::MutexGuard guard(&s.lock);
  if (session >= s.streams.size() || s.streams[session]->media.pt != int(pt))
    return nullptr;
  return pmf_caps_ref(s.streams[session]->caps.get());
}

// Inner bin's threads: a BYE ends the stream of its session. Interleaved, it came on the
// connection behind the stream's last packets, and the stream ends now. Over UDP, RTP and
// RTCP come on sockets of their own, read by threads of their own: the BYE can overtake the
// last packets, so the stream ends once the latency (as long as a late packet is waited
// for) has passed, by the session thread.
void on_bye(PmfElement *, guint session, guint, gpointer data) noexcept {
  auto *src = PMF_RTSP_SRC(data);
  SrcState &s = state_of(src);
  pmf::ObjectRef<PmfPad> pad;
  {
    pmf::MutexGuard guard(&s.lock);
    if (session >= s.streams.size())
      return;
    Stream &stream = *s.streams[session];
    if (stream.rtp_pad)
      pad = pmf::ObjectRef<PmfPad>(pmf::kNewRef, stream.rtp_pad);
    else if (stream.udp_rtp && stream.end_time == 0)
      stream.end_time = g_get_monotonic_time() + gint64(s.latency) * 1000;
  }
  PMF_DEBUG_OBJECT(src, "BYE in session %u", session);
  if (pad)
    pmf_pad_push_event(pad.get(), pmf_event_new_eos());
}

// Session thread: ends the UDP streams whose wait after their BYE is over; how long until
// the next one's is (µs), or -1 when no stream waits.
gint64 end_streams_after_bye(PmfRTSPSrc *src) {
  SrcState &s = state_of(src);
  std::vector<pmf::ObjectRef<PmfElement>> ending;
  gint64 next = -1;
  const gint64 now = g_get_monotonic_time();
  {
    pmf::MutexGuard guard(&s.lock);
    for (auto &stream : s.streams) {
      if (stream->end_time <= 0)
        continue;
      if (stream->end_time <= now) {
        ending.emplace_back(pmf::kNewRef, stream->udp_rtp);
        stream->end_time = -1;
      } else if (next < 0 || stream->end_time - now < next) {
        next = stream->end_time - now;
      }
    }
  }
  for (auto &source : ending)
    pmf_element_send_event(source.get(), pmf_event_new_eos());
  return next;
}

bool start(PmfRTSPSrc *src) {
  SrcState &s = state_of(src);
  std::string location;
  guint latency;
  {
    pmf::MutexGuard guard(&s.lock);
    location = s.location;
    latency = s.latency;
    s.stopping = false;
    s.session_id.clear();
    s.cseq = 1;
  }
  PmfRTSPUrl *url = nullptr;
  if (location.empty() || pmf_rtsp_url_parse(location.c_str(), &url) != PMF_RTSP_OK) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No valid RTSP URL was given."),
                      ("location \"%s\"", location.c_str()));
    return false;
  }
  s.fd = connect_to(url);
  pmf_rtsp_url_free(url);
  if (s.fd < 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("Could not open resource for reading."),
                      ("could not connect to %s", location.c_str()));
    return false;
  }
  s.rtpbin = pmf_element_factory_make("pmfrtpbin", "manager");
  if (!s.rtpbin) {
    PMF_ELEMENT_ERROR(src, CORE, MISSING_PLUGIN, (NULL), ("no element \"pmfrtpbin\""));
    close(s.fd);
    s.fd = -1;
    return false;
  }
  g_object_set(s.rtpbin, "latency", latency, NULL);
  g_signal_connect(s.rtpbin, "pad-added", G_CALLBACK(rtpbin_pad_added), src);
  g_signal_connect(s.rtpbin, "request-pt-map", G_CALLBACK(request_pt_map), src);
  g_signal_connect(s.rtpbin, "on-bye-ssrc", G_CALLBACK(on_bye), src);
  pmf_bin_add(PMF_BIN(src), s.rtpbin);
  pmf_element_sync_state_with_parent(s.rtpbin);
  s.input.clear();
  s.thread = g_thread_new("rtspsrc", session_thread, src);
  return true;
}

// Application thread: TEARDOWN, the thread stopped, the inner elements and pads gone.
void stop(PmfRTSPSrc *src) {
  SrcState &s = state_of(src);
  std::string url;
  bool playing;
  {
    pmf::MutexGuard guard(&s.lock);
    s.stopping = true;
    url = s.url;
    playing = !s.session_id.empty();
  }
  if (s.fd >= 0) {
    if (playing)
      send_request(src, PMF_RTSP_TEARDOWN, url, {});
    shutdown(s.fd, SHUT_RDWR);
  }
  if (s.thread)
    g_thread_join(std::exchange(s.thread, nullptr));
  {
    pmf::MutexGuard guard(&s.write_lock);
    if (s.fd >= 0)
      close(std::exchange(s.fd, -1));
  }
  std::vector<std::unique_ptr<Stream>> streams;
  {
    pmf::MutexGuard guard(&s.lock);
    streams.swap(s.streams);
    s.session_id.clear();
  }
  for (auto &stream : streams) {
    for (PmfPad *pad : {stream->rtp_pad, stream->rtcp_pad, stream->rtcp_out_pad}) {
      if (!pad)
        continue;
      pmf_pad_set_active(pad, FALSE);
      pmf_object_unparent(PMF_OBJECT(pad));
    }
  }
  // The children go (the inner bin and UDP elements), and the stream pads with them.
  GList *pads = nullptr;
  {
    pmf::MutexGuard guard(pmf::object_lock(src));
    for (GList *l = PMF_ELEMENT(src)->srcpads; l; l = l->next)
      pads = g_list_prepend(pads, pmf_object_ref(l->data));
  }
  for (GList *l = pads; l; l = l->next) {
    pmf_element_remove_pad(PMF_ELEMENT(src), PMF_PAD(l->data));
    pmf_object_unref(l->data);
  }
  g_list_free(pads);
  GList *children = nullptr;
  {
    pmf::MutexGuard guard(pmf::object_lock(src));
    for (GList *l = PMF_BIN(src)->children; l; l = l->next)
      children = g_list_prepend(children, pmf_object_ref(l->data));
  }
  for (GList *l = children; l; l = l->next) {
    pmf_element_set_state(PMF_ELEMENT(l->data), PMF_STATE_NULL);
    pmf_bin_remove(PMF_BIN(src), PMF_ELEMENT(l->data));
    pmf_object_unref(l->data);
  }
  g_list_free(children);
  s.rtpbin = nullptr;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *src = PMF_RTSP_SRC(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && !start(src))
    return PMF_STATE_CHANGE_FAILURE;
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_rtsp_src_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      ret = PMF_STATE_CHANGE_NO_PREROLL;  // a live source
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      stop(src);
      break;
    default:
      break;
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  SrcState &s = state_of(PMF_RTSP_SRC(object));
  pmf::MutexGuard guard(&s.lock);
  switch (prop_id) {
    case PROP_LOCATION: {
      const gchar *location = g_value_get_string(value);
      s.location = location ? location : "";
      break;
    }
    case PROP_PROTOCOLS:
      s.protocols = g_value_get_flags(value);
      break;
    case PROP_LATENCY:
      s.latency = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  SrcState &s = state_of(PMF_RTSP_SRC(object));
  pmf::MutexGuard guard(&s.lock);
  switch (prop_id) {
    case PROP_LOCATION:
      g_value_set_string(value, s.location.empty() ? nullptr : s.location.c_str());
      break;
    case PROP_PROTOCOLS:
      g_value_set_flags(value, s.protocols);
      break;
    case PROP_LATENCY:
      g_value_set_uint(value, s.latency);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  pmf_rtsp_src_private_delete(PMF_RTSP_SRC(object));
  G_OBJECT_CLASS(pmf_rtsp_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtsp_src_class_init(PmfRTSPSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "RTSP Location", "Location of the RTSP url to read", nullptr,
                          flags));
  g_object_class_install_property(
      gobject_class, PROP_PROTOCOLS,
      g_param_spec_flags("protocols", "Protocols", "Allowed lower transport protocols",
                         pmf_rtsp_lower_trans_get_type(), kDefaultProtocols, flags));
  g_object_class_install_property(
      gobject_class, PROP_LATENCY,
      g_param_spec_uint("latency", "Buffer latency in ms", "Amount of ms to buffer", 0, G_MAXUINT,
                        kDefaultLatency, flags));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTSP packet receiver", "Source/Network",
                                       "Receive data over the network via RTSP (RFC 2326)",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_rtsp_src_init(PmfRTSPSrc *src) {
  pmf_rtsp_src_private_new(src);
}
