// PmfRTSPClient: one RTSP connection's requests, sessions and interleaved streams.

#include <pmf/rtsp-server/rtsp-client-serve.h>

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <pmf/pmf.h>
#include <pmf/rtsp-server/rtsp-connection.h>
#include <pmf/rtsp-server/rtsp-media-control.h>
#include <pmf/rtsp-server/rtsp-params.h>
#include <pmf/rtsp-server/rtsp-session.h>
#include <pmf/rtsp-server/rtsp-transport.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The log category behind PMF_WARNING here. client_new sets it up before it makes the first
// client, so the members below can log without checking for it.
PMF_DEBUG_CATEGORY_STATIC(rtsp_client_debug);
#define PMF_CAT_DEFAULT rtsp_client_debug

namespace {

using pmf::rtspserver::Connection;

// The most a client may send before its request is complete.
constexpr std::size_t kMaxPending = 1 << 20;
// Sessions, and medias in all its sessions, that one connection may hold at a time.
constexpr std::size_t kMaxSessions = 8;
constexpr std::size_t kMaxMedias = 8;
// How long making a media ready to stream may take.
constexpr gint64 kPrepareTimeout = 20 * G_USEC_PER_SEC;
// The session timeout announced to clients, in seconds: sessions end with their connection.
constexpr const char *kSessionTimeout = ";timeout=60";

// A request URL's path split into the media's path and the stream it names: "/test/stream=1"
// is stream 1 of "/test"; "/test/" and "/test" are the whole of "/test".
struct ControlPath {
  std::string media_path;
  // Empty when the URL names the whole media. SETUP then takes stream 0, while PLAY looks at the
  // media path alone.
  std::optional<guint> stream;
};

// Looks for the last "/stream=", so a media path may itself contain that text. A match at position
// 0 is refused because it would leave the media path empty: "/stream=1" stays one whole path.
ControlPath split_control(const std::string &abspath) {
  static constexpr std::string_view kStream = "/stream=";
  const std::size_t at = abspath.rfind(kStream);
  if (at != std::string::npos && at > 0) {
    const std::string digits = abspath.substr(at + kStream.size());
    // At most three digits keeps std::stoul and the cast to guint within range (999 at most).
    // Anything else after the "=" makes the text part of the media's path: "/a/stream=1/" has "1/"
    // there, so it falls through and becomes "/a/stream=1" with no stream.
    if (!digits.empty() && digits.size() <= 3 &&
        digits.find_first_not_of("0123456789") == std::string::npos)
      return {abspath.substr(0, at), guint(std::stoul(digits))};
  }
  // A path of just "/" keeps its slash, since dropping it would leave nothing to look up.
  if (abspath.size() > 1 && abspath.back() == '/')
    return {abspath.substr(0, abspath.size() - 1), std::nullopt};
  return {abspath, std::nullopt};
}

// The local address of |fd| as text, for the session description.
std::string local_address(int fd) {
  struct sockaddr_storage addr = {};
  socklen_t len = sizeof addr;
  // Stays as it is when getsockname fails or the socket is neither IPv4 nor IPv6, so the caller
  // gets a usable string in those cases too.
  char text[INET6_ADDRSTRLEN] = "0.0.0.0";
  if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len) == 0) {
    if (addr.ss_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<struct sockaddr_in6 *>(&addr)->sin6_addr, text,
                sizeof text);
    else if (addr.ss_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(&addr)->sin_addr, text,
                sizeof text);
  }
  return text;
}

}  // namespace

// Bytes arrive in readable, gather in pending, and serve_pending cuts them into messages and hands
// each request to handle. The handlers fill in the response, which serve_pending queues before it
// does any deferred work. Sessions own their medias, and the pointers in PmfRTSPClientState are
// borrowed for one request, except uri and factory, which serve_pending releases.
struct _PmfRTSPClient {
  _PmfRTSPClient(PmfRTSPMediaMapping *mapping_, int fd, GMainContext *context,
                 std::function<void(PmfRTSPClient *)> gone_);
  ~_PmfRTSPClient();
  _PmfRTSPClient(const _PmfRTSPClient &) = delete;
  _PmfRTSPClient &operator=(const _PmfRTSPClient &) = delete;

  // GLib calls this from C code, so noexcept makes an escaping exception end the program instead
  // of unwinding through GLib's frames.
  static gboolean readable(gint fd, GIOCondition condition, gpointer data) noexcept;
  // Answers the complete requests in |pending|; false when the client must go.
  bool serve_pending();
  void handle(PmfRTSPClientState *state);
  void handle_describe(PmfRTSPClientState *state);
  void handle_setup(PmfRTSPClientState *state);
  // SETUP of |stream| over UDP, the session and media made for it kept once it is routed.
  void setup_udp(PmfRTSPClientState *state, guint stream, const pmf::rtspserver::UdpOffer &offer,
                 std::unique_ptr<PmfRTSPSession> new_session,
                 std::unique_ptr<PmfRTSPSessionMedia> new_media);
  void handle_play(PmfRTSPClientState *state);
  void handle_teardown(PmfRTSPClientState *state);

  void respond(PmfRTSPClientState *state, PmfRTSPStatusCode code);
  // The factory of |path| (transfer full), or NULL.
  PmfRTSPMediaFactory *find_factory(const PmfRTSPUrl *url, const std::string &path);
  // A prepared media for |path|: the one the last DESCRIBE made, or a new one.
  pmf::ObjectRef<PmfRTSPMedia> take_media(PmfRTSPMediaFactory *factory, const PmfRTSPUrl *url,
                                          const std::string &path);
  // The session the request names; false when it names one this connection does not have.
  bool find_session(PmfRTSPClientState *state);
  // A free pair of channels, |wanted| if it is free.
  std::optional<guint8> allocate_channels(std::optional<guint8> wanted);
  // Takes the first channel of a pair. It must be at most 254, which allocate_channels ensures,
  // because its neighbour is reset as well.
  void release_channels(guint8 rtp_channel) {
    used_channels.reset(rtp_channel).reset(rtp_channel + 1u);
  }
  std::size_t count_medias() const;
  void end_session(PmfRTSPSession *session);

  PmfRTSPMediaMapping *mapping;
  // Shared with the medias, which get it in media_prepare, so it may outlive this object. The
  // destructor therefore closes it explicitly instead of counting on the last reference to go.
  std::shared_ptr<Connection> connection;
  GSource *read_source = nullptr;
  // Tells the owner that the connection has ended. The owner may free this client inside the call,
  // so nothing may touch the client afterwards.
  std::function<void(PmfRTSPClient *)> gone;
  std::string pending;  // received bytes not yet a whole message
  std::vector<std::unique_ptr<PmfRTSPSession>> sessions;
  // The media of the last DESCRIBE, kept for the SETUP that usually follows.
  std::string described_path;
  pmf::ObjectRef<PmfRTSPMedia> described;
  // One bit for each interleaved channel number from 0 to 255. The set belongs to the connection,
  // not to a session, because all its sessions share the same channel numbers.
  std::bitset<256> used_channels;
  // What to do once the response to the current request is queued (starting to play, so that
  // no packet goes out before the PLAY response).
  PmfRTSPMedia *play_after_response = nullptr;
};

_PmfRTSPClient::_PmfRTSPClient(PmfRTSPMediaMapping *mapping_, int fd, GMainContext *context,
                               std::function<void(PmfRTSPClient *)> gone_)
    : mapping(PMF_RTSP_MEDIA_MAPPING(g_object_ref(mapping_))),
      connection(Connection::create(fd, context)),
      gone(std::move(gone_)) {
  // The source keeps a bare pointer to this object as its callback data, so it must be destroyed
  // before the object goes. The reference from g_unix_fd_source_new is kept for that and dropped
  // in the destructor.
  read_source = g_unix_fd_source_new(fd, G_IO_IN);
  g_source_set_callback(read_source, G_SOURCE_FUNC(readable), this, nullptr);
  g_source_attach(read_source, context);
}

_PmfRTSPClient::~_PmfRTSPClient() {
  // Goes first, so that the callback cannot run on a client that is being taken apart. This also
  // holds when the destructor runs inside readable: destroying a source during its own dispatch is
  // allowed, and so is the G_SOURCE_REMOVE that follows.
  g_source_destroy(read_source);
  g_source_unref(read_source);
  // Closing first lets streaming threads that wait for the client return.
  connection->close();
  sessions.clear();
  described.reset();
  g_object_unref(mapping);
}

gboolean _PmfRTSPClient::readable(gint fd, GIOCondition, gpointer data) noexcept {
  auto *client = static_cast<PmfRTSPClient *>(data);
  char buf[4096];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  // A signal or a wakeup without data is no end of the connection; the source fires again when
  // there are bytes.
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
    return G_SOURCE_CONTINUE;
  // Zero means that the peer closed its side. The limit is tested before the append, so pending
  // cannot grow past 1048576 bytes: with 1048000 held, a full read of 4096 would make 1052096 and
  // ends the connection.
  if (n <= 0 || client->pending.size() + std::size_t(n) > kMaxPending) {
    client->gone(client);
    return G_SOURCE_REMOVE;
  }
  client->pending.append(buf, std::size_t(n));
  if (!client->serve_pending()) {
    client->gone(client);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// One read may hold several requests, or the end of one and the start of the next, so this loops
// until the parser reports that it needs more bytes. What is left then stays in pending for the
// next read.
bool _PmfRTSPClient::serve_pending() {
  for (;;) {
    PmfRTSPMessage request = {};
    gsize consumed = 0;
    const PmfRTSPResult res = pmf_rtsp_message_parse(
        &request, reinterpret_cast<const guint8 *>(pending.data()), pending.size(), &consumed);
    if (res == PMF_RTSP_EEOF)
      return true;
    PmfRTSPMessage response = {};
    if (res != PMF_RTSP_OK) {
      pmf_rtsp_message_init_response(&response, PMF_RTSP_STS_BAD_REQUEST, nullptr, nullptr);
      // After a parse error there is no known start of the next message, so everything received is
      // dropped. The client still gets its 400 and the connection goes on.
      consumed = pending.size();
    } else if (request.type == PMF_RTSP_MESSAGE_REQUEST) {
      PmfRTSPClientState state = {};
      state.request = &request;
      state.response = &response;
      state.method = request.type_data.request.method;
      handle(&state);
      // The handlers leave these two set on each of their return paths, including the failures, so
      // they are released in this one place.
      if (state.uri)
        pmf_rtsp_url_free(state.uri);
      if (state.factory)
        g_object_unref(state.factory);
    }
    // Interleaved data from the client (its RTCP reports) needs no answer.
    pending.erase(0, consumed);
    bool sent = true;
    // The response is still all zeros when the message was not a request, and nothing is sent
    // then. A handler that did not call respond would likewise leave the client without an answer.
    if (response.type == PMF_RTSP_MESSAGE_RESPONSE) {
      gsize size = 0;
      guint8 *bytes = pmf_rtsp_message_to_bytes(&response, &size);
      sent = connection->queue_response(bytes, size);
      g_free(bytes);
    }
    pmf_rtsp_message_unset(&request);
    pmf_rtsp_message_unset(&response);
    if (!sent)
      return false;
    // The pointer is taken and cleared in one step, so the next request in the loop does not start
    // the media again. When the response could not be queued, the return above skips the start
    // altogether.
    if (PmfRTSPMedia *media = std::exchange(play_after_response, nullptr))
      pmf::rtspserver::media_play(media);
  }
}

// Initialises the response message, so headers and body must be added after this call, not before.
void _PmfRTSPClient::respond(PmfRTSPClientState *state, PmfRTSPStatusCode code) {
  pmf_rtsp_message_init_response(state->response, code, nullptr, state->request);
}

void _PmfRTSPClient::handle(PmfRTSPClientState *state) {
  // The first switch settles the methods that need no path, so an OPTIONS for "*" is answered
  // without its URL being parsed. Four methods get past it, which is why the default of the second
  // switch can stand for TEARDOWN.
  switch (state->method) {
    case PMF_RTSP_OPTIONS:
      respond(state, PMF_RTSP_STS_OK);
      pmf_rtsp_message_add_header(
          state->response, "Public",
          "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, SET_PARAMETER, GET_PARAMETER");
      return;
    case PMF_RTSP_SET_PARAMETER:
      pmf_rtsp_params_set(this, state);
      return;
    case PMF_RTSP_GET_PARAMETER:
      pmf_rtsp_params_get(this, state);
      return;
    case PMF_RTSP_DESCRIBE:
    case PMF_RTSP_SETUP:
    case PMF_RTSP_PLAY:
    case PMF_RTSP_TEARDOWN:
      break;
    default:
      respond(state, PMF_RTSP_STS_NOT_IMPLEMENTED);
      return;
  }
  if (pmf_rtsp_url_parse(state->request->type_data.request.uri, &state->uri) != PMF_RTSP_OK) {
    respond(state, PMF_RTSP_STS_BAD_REQUEST);
    return;
  }
  switch (state->method) {
    case PMF_RTSP_DESCRIBE:
      handle_describe(state);
      return;
    case PMF_RTSP_SETUP:
      handle_setup(state);
      return;
    case PMF_RTSP_PLAY:
      handle_play(state);
      return;
    default:
      handle_teardown(state);
      return;
  }
}

PmfRTSPMediaFactory *_PmfRTSPClient::find_factory(const PmfRTSPUrl *url, const std::string &path) {
  // The lookup goes by the media's path, which for SETUP differs from the request's ("/test" for
  // "/test/stream=1"). A copy is changed because the caller's URL is const and is used again to
  // construct the media.
  PmfRTSPUrl *lookup = pmf_rtsp_url_copy(url);
  g_free(lookup->abspath);
  lookup->abspath = g_strdup(path.c_str());
  PmfRTSPMediaFactory *factory = pmf_rtsp_media_mapping_find_factory(mapping, lookup);
  pmf_rtsp_url_free(lookup);
  return factory;
}

pmf::ObjectRef<PmfRTSPMedia> _PmfRTSPClient::take_media(PmfRTSPMediaFactory *factory,
                                                        const PmfRTSPUrl *url,
                                                        const std::string &path) {
  // The kept media is handed out once: moving it leaves described empty, so a later SETUP of the
  // same path in another session gets a media of its own.
  if (described && described_path == path) {
    described_path.clear();
    return std::move(described);
  }
  pmf::ObjectRef<PmfRTSPMedia> media(pmf::kAdopt, pmf_rtsp_media_factory_construct(factory, url));
  // Construction and preparation fail alike for the caller: an empty reference, which both callers
  // answer with "service unavailable". A media that was made but did not get ready is released
  // here.
  if (!media || !pmf::rtspserver::media_prepare(media.get(), connection, kPrepareTimeout))
    return {};
  return media;
}

void _PmfRTSPClient::handle_describe(PmfRTSPClientState *state) {
  const std::string path = state->uri->abspath;
  state->factory = find_factory(state->uri, path);
  if (!state->factory) {
    respond(state, PMF_RTSP_STS_NOT_FOUND);
    return;
  }
  // A new description replaces the media an earlier one kept.
  described.reset();
  pmf::ObjectRef<PmfRTSPMedia> media = take_media(state->factory, state->uri, path);
  if (!media) {
    respond(state, PMF_RTSP_STS_SERVICE_UNAVAILABLE);
    return;
  }
  state->media = media.get();
  // The description carries the address at which this client reached the server, taken from the
  // connected socket, since a host may have several.
  const std::string sdp = pmf::rtspserver::media_sdp(media.get(), local_address(connection->fd()));
  respond(state, PMF_RTSP_STS_OK);
  pmf_rtsp_message_add_header(state->response, "Content-Type", "application/sdp");
  // The request's URL without its query, as the base of the streams' control URLs.
  std::string base = state->request->type_data.request.uri;
  // Without a query find gives npos, and min turns that into the size, so erase removes nothing.
  // "/test?x=1" becomes "/test" and then "/test/". The closing slash matters because relative
  // control URLs are resolved against the base, and without it "test" would be replaced rather
  // than extended.
  base.erase(std::min(base.find('?'), base.size()));
  if (base.back() != '/')
    base += '/';
  pmf_rtsp_message_add_header(state->response, "Content-Base", base.c_str());
  pmf_rtsp_message_set_body(state->response, reinterpret_cast<const guint8 *>(sdp.data()),
                            guint(sdp.size()));
  described_path = path;
  // Moved last, since the session description above is made from this media. state->media stays
  // valid because the object itself does not move.
  described = std::move(media);
}

// A request without a Session header succeeds and leaves state->session null. SETUP takes that as
// a wish for a new session, while PLAY and TEARDOWN must test for null as well.
bool _PmfRTSPClient::find_session(PmfRTSPClientState *state) {
  const gchar *header = nullptr;
  if (pmf_rtsp_message_get_header(state->request, "Session", &header, 0) != PMF_RTSP_OK)
    return true;
  // Clients may send back the parameters announced with the id, so it is cut at the first ";",
  // space or tab: "abc;timeout=60" is looked up as "abc".
  const std::string id(header, std::strcspn(header, "; \t"));
  for (const auto &session : sessions) {
    if (session->id == id) {
      state->session = session.get();
      return true;
    }
  }
  return false;
}

std::optional<guint8> _PmfRTSPClient::allocate_channels(std::optional<guint8> wanted) {
  // The limit of 255 keeps the second channel of the pair inside the bitset, whose operator[] does
  // not check its index.
  if (wanted && *wanted < 255 && !used_channels[*wanted] && !used_channels[*wanted + 1u]) {
    used_channels.set(*wanted).set(*wanted + 1u);
    return wanted;
  }
  // The fallback tries even pairs from 0 up. A client may have asked for an odd start: with 1 and
  // 2 taken, pair 0 fails on channel 1, pair 2 fails on channel 2, and 4 is given.
  for (unsigned channel = 0; channel < 255; channel += 2) {
    if (!used_channels[channel] && !used_channels[channel + 1]) {
      used_channels.set(channel).set(channel + 1);
      return guint8(channel);
    }
  }
  return std::nullopt;
}

std::size_t _PmfRTSPClient::count_medias() const {
  std::size_t count = 0;
  for (const auto &session : sessions)
    count += session->medias.size();
  return count;
}

// Nothing new is stored in the connection until the stream has a route. Until then the new session
// and media belong to local pointers, so each early return drops them and a refused SETUP leaves
// no half-made session behind.
void _PmfRTSPClient::handle_setup(PmfRTSPClientState *state) {
  const ControlPath control = split_control(state->uri->abspath);
  const guint stream = control.stream.value_or(0);
  const gchar *transport = nullptr;
  pmf_rtsp_message_get_header(state->request, "Transport", &transport, 0);
  const std::optional<pmf::rtspserver::InterleavedOffer> offer =
      pmf::rtspserver::choose_interleaved(transport);
  // UDP is considered when no interleaved transport was chosen, so at most one of the two offers
  // is set below.
  const std::optional<pmf::rtspserver::UdpOffer> udp =
      offer ? std::nullopt : pmf::rtspserver::choose_udp(transport);
  if (!offer && !udp) {
    respond(state, PMF_RTSP_STS_UNSUPPORTED_TRANSPORT);
    return;
  }
  if (!find_session(state)) {
    respond(state, PMF_RTSP_STS_SESSION_NOT_FOUND);
    return;
  }
  // The limit is for new sessions alone; a SETUP that names an existing one goes on even when the
  // connection holds all eight.
  if (!state->session && sessions.size() >= kMaxSessions) {
    PMF_WARNING("refusing a session beyond the %zu of a connection", kMaxSessions);
    respond(state, PMF_RTSP_STS_SERVICE_UNAVAILABLE);
    return;
  }
  state->factory = find_factory(state->uri, control.media_path);
  if (!state->factory) {
    respond(state, PMF_RTSP_STS_NOT_FOUND);
    return;
  }
  std::unique_ptr<PmfRTSPSession> new_session;
  if (!state->session) {
    new_session = std::make_unique<PmfRTSPSession>();
    state->session = new_session.get();
  }
  PmfRTSPSession *session = state->session;
  // A SETUP for a second stream in the same session finds the media that the first one stored, so
  // both streams come from one media. In a new session this finds nothing and a media is made or
  // taken over below.
  state->sessmedia = session->find_media(control.media_path);
  std::unique_ptr<PmfRTSPSessionMedia> new_media;
  if (!state->sessmedia) {
    if (count_medias() >= kMaxMedias) {
      PMF_WARNING("refusing a media beyond the %zu of a connection", kMaxMedias);
      respond(state, PMF_RTSP_STS_SERVICE_UNAVAILABLE);
      return;
    }
    new_media = std::make_unique<PmfRTSPSessionMedia>();
    new_media->path = control.media_path;
    new_media->media = take_media(state->factory, state->uri, control.media_path);
    if (!new_media->media) {
      respond(state, PMF_RTSP_STS_SERVICE_UNAVAILABLE);
      return;
    }
    state->sessmedia = new_media.get();
  }
  state->media = state->sessmedia->media.get();
  // Stream numbers start at 0, so a media with two streams accepts 0 and 1, and "/test/stream=2"
  // is not found. The test has to wait until here because the count comes from the prepared media.
  if (stream >= pmf_rtsp_media_n_streams(state->media)) {
    respond(state, PMF_RTSP_STS_NOT_FOUND);
    return;
  }
  if (udp) {
    setup_udp(state, stream, *udp, std::move(new_session), std::move(new_media));
    return;
  }
  // Setting a stream up again moves it to new channels.
  const auto earlier = state->sessmedia->rtp_channels.find(stream);
  // The old pair is released before a new one is sought, so a client that asks for the same
  // channels again gets them: 0 and 1 are freed first and then found free.
  if (earlier != state->sessmedia->rtp_channels.end()) {
    release_channels(earlier->second);
    state->sessmedia->rtp_channels.erase(earlier);
  }
  const std::optional<guint8> channel = allocate_channels(offer->rtp_channel);
  if (!channel) {
    respond(state, PMF_RTSP_STS_NOT_ENOUGH_BANDWIDTH);
    return;
  }
  const std::optional<guint32> ssrc = pmf::rtspserver::media_route(state->media, stream, *channel);
  state->sessmedia->rtp_channels[stream] = *channel;
  // Moving the pointers does not move the objects, so session and state->sessmedia stay valid. The
  // new session goes into the list last, already holding its media.
  if (new_media)
    session->medias.push_back(std::move(new_media));
  if (new_session)
    sessions.push_back(std::move(new_session));
  respond(state, PMF_RTSP_STS_OK);
  // Clears any Session header the response may already have, so that the client reads one value,
  // with the timeout.
  pmf_rtsp_message_remove_header(state->response, "Session");
  pmf_rtsp_message_add_header(state->response, "Session", (session->id + kSessionTimeout).c_str());
  pmf_rtsp_message_add_header(
      state->response, "Transport",
      pmf::rtspserver::interleaved_reply(*channel, ssrc.value_or(0)).c_str());
}

void _PmfRTSPClient::setup_udp(PmfRTSPClientState *state, guint stream,
                               const pmf::rtspserver::UdpOffer &offer,
                               std::unique_ptr<PmfRTSPSession> new_session,
                               std::unique_ptr<PmfRTSPSessionMedia> new_media) {
  // The datagrams go to the address the connection comes from, at the ports the client gave.
  sockaddr_storage peer = {};
  socklen_t length = sizeof peer;
  if (getpeername(connection->fd(), reinterpret_cast<sockaddr *>(&peer), &length) != 0 ||
      (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)) {
    respond(state, PMF_RTSP_STS_UNSUPPORTED_TRANSPORT);
    return;
  }
  // The address from getpeername carries the port of the RTSP connection, which is replaced by the
  // client's RTP port in network byte order. The RTCP port is passed to media_route_udp
  // separately, in host order.
  if (peer.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in *>(&peer)->sin_port = htons(offer.rtp_port);
  else
    reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_port = htons(offer.rtp_port);
  const std::optional<pmf::rtspserver::UdpRoute> route = pmf::rtspserver::media_route_udp(
      state->media, stream, reinterpret_cast<const sockaddr *>(&peer), length, offer.rtcp_port);
  // On failure the pointers passed in go out of scope here, and a session or media made for this
  // SETUP goes with them.
  if (!route) {
    respond(state, PMF_RTSP_STS_UNSUPPORTED_TRANSPORT);
    return;
  }
  PmfRTSPSession *session = state->session;
  if (new_media)
    session->medias.push_back(std::move(new_media));
  if (new_session)
    sessions.push_back(std::move(new_session));
  respond(state, PMF_RTSP_STS_OK);
  pmf_rtsp_message_remove_header(state->response, "Session");
  pmf_rtsp_message_add_header(state->response, "Session", (session->id + kSessionTimeout).c_str());
  pmf_rtsp_message_add_header(
      state->response, "Transport",
      pmf::rtspserver::udp_reply(offer, route->server_rtp, route->server_rtcp, route->ssrc)
          .c_str());
}

void _PmfRTSPClient::handle_play(PmfRTSPClientState *state) {
  if (!find_session(state) || !state->session) {
    respond(state, PMF_RTSP_STS_SESSION_NOT_FOUND);
    return;
  }
  // A stream number in the URL is ignored, so PLAY of "/test/stream=1" starts the whole of
  // "/test".
  state->sessmedia = state->session->find_media(split_control(state->uri->abspath).media_path);
  if (!state->sessmedia) {
    respond(state, PMF_RTSP_STS_NOT_FOUND);
    return;
  }
  state->media = state->sessmedia->media.get();
  if (!pmf::rtspserver::media_can_play(state->media)) {
    respond(state, PMF_RTSP_STS_INTERNAL_SERVER_ERROR);
    return;
  }
  // serve_pending starts the media once the response is queued. The bare pointer holds until then
  // because the session owns the media and no other request is handled in between.
  play_after_response = state->media;
  respond(state, PMF_RTSP_STS_OK);
  pmf_rtsp_message_add_header(state->response, "Range", "npt=0-");
}

void _PmfRTSPClient::end_session(PmfRTSPSession *session) {
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    if (it->get() != session)
      continue;
    // The channel numbers are recorded in the session's medias, so they must be given back before
    // the session is erased. Streams routed over UDP have no entry from their SETUP and need no
    // release.
    for (const auto &media : session->medias)
      for (const auto &[stream, channel] : media->rtp_channels)
        release_channels(channel);
    sessions.erase(it);
    // The erase has invalidated the iterator, so the loop must not go on.
    return;
  }
}

void _PmfRTSPClient::handle_teardown(PmfRTSPClientState *state) {
  if (!find_session(state) || !state->session) {
    respond(state, PMF_RTSP_STS_SESSION_NOT_FOUND);
    return;
  }
  // The whole session ends, whichever of its medias the URL names.
  end_session(state->session);
  // The session was freed by end_session, so the pointer in the state must not be left behind.
  state->session = nullptr;
  respond(state, PMF_RTSP_STS_OK);
}

namespace pmf::rtspserver {

PmfRTSPClient *client_new(PmfRTSPMediaMapping *mapping, int fd, GMainContext *context,
                          std::function<void(PmfRTSPClient *)> gone) {
  static gsize debug_once = 0;
  // GLib's once guard lets one thread run the set-up while others wait. The variable must start at
  // zero and be left non-zero, hence the 1.
  if (g_once_init_enter(&debug_once)) {
    PMF_DEBUG_CATEGORY_INIT(rtsp_client_debug, "rtspclient", 0, "PmfRTSPClient");
    g_once_init_leave(&debug_once, 1);
  }
  return new _PmfRTSPClient(mapping, fd, context, std::move(gone));
}

// The gone callback may lead here from within readable, which then returns without touching the
// client. Deleting it closes the connection before the sessions and their medias go.
void client_free(PmfRTSPClient *client) {
  delete client;
}

}  // namespace pmf::rtspserver
