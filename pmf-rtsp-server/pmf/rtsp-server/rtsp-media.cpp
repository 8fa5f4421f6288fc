// PmfRTSPMedia: a launch description's pipeline with its payloaders as streams.

#include <pmf/rtsp-server/rtsp-media-control.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/rtsp-server/rtsp-funnel.h>
#include <pmf/rtsp-server/rtsp-sdp.h>
#include <pmf/rtsp-server/rtsp-stream-sink.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

PMF_DEBUG_CATEGORY_STATIC(rtsp_media_debug);
#define PMF_CAT_DEFAULT rtsp_media_debug

G_DEFINE_TYPE(PmfRTSPMedia, pmf_rtsp_media, G_TYPE_OBJECT)

namespace {

struct Stream {
  pmf::ObjectRef<PmfPad> srcpad;  // the payloader's source pad
  guint32 ssrc = 0;               // from its caps, once prepared
  std::string sdp_section;
};

// Main-context state, but for |failed|, which the pipeline's threads set, and |ended|.
struct MediaPrivate {
  pmf::ObjectRef<PmfElement> pipeline;
  MediaPrivate() { g_cond_init(&changed); }
  ~MediaPrivate() { g_cond_clear(&changed); }

  // Guards |ended|, which the streams' threads update; |changed| is signalled, with it held,
  // when a stream's caps change or the pipeline fails.
  pmf::Mutex lock;
  GCond changed;
  std::vector<bool> ended PMF_GUARDED_BY(lock);  // the streams whose end of stream passed
  PmfElement *funnel = nullptr;                  // in |pipeline|
  // The RTP session manager between the payloaders and the funnel, in |pipeline|; none when
  // the registry has no "pmfrtpbin" (then UDP is not served).
  PmfElement *rtpbin = nullptr;
  PmfElement *sink = nullptr;  // in |pipeline| once prepared
  std::vector<Stream> streams;
  bool prepared = false;
  bool stopped = false;
  std::atomic<bool> failed{false};
};

MediaPrivate *priv_of(PmfRTSPMedia *media) {
  return static_cast<MediaPrivate *>(media->priv);
}

// Any thread: the pipeline's messages are not queued; errors are logged and fail the media.
PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
    auto *media = static_cast<PmfRTSPMedia *>(data);
    GError *error = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(message, &error, &debug);
    PMF_WARNING_OBJECT(media, "media pipeline error: %s (%s)", error ? error->message : "?",
                       debug ? debug : "");
    g_clear_error(&error);
    g_free(debug);
    MediaPrivate *priv = priv_of(media);
    pmf::MutexGuard guard(&priv->lock);
    priv->failed = true;
    g_cond_broadcast(&priv->changed);
  }
  return PMF_BUS_DROP;
}

// Streaming thread: a payloader's caps changed.
void caps_changed(GObject *, GParamSpec *, gpointer data) noexcept {
  auto *priv = static_cast<MediaPrivate *>(data);
  pmf::MutexGuard guard(&priv->lock);
  g_cond_broadcast(&priv->changed);
}

// Waits until every payloader has negotiated its caps: the first buffer of any stream
// prerolls the sink, and the others may not have come yet. False when the pipeline fails or
// |deadline| (monotonic) passes first.
bool wait_for_caps(MediaPrivate *priv, gint64 deadline) {
  pmf::MutexLock lock(&priv->lock);
  for (;;) {
    if (priv->failed)
      return false;
    const bool all = std::all_of(priv->streams.begin(), priv->streams.end(), [](const Stream &s) {
      pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_negotiated_caps(s.srcpad.get()));
      return bool(caps);
    });
    if (all)
      return true;
    if (!g_cond_wait_until(&priv->changed, lock.native(), deadline))
      return false;
  }
}

struct StreamProbe {
  MediaPrivate *priv;
  guint index;
};

// Streaming thread of a stream: the funnel passes on every end of stream, so that of a
// stream is held back until it is the last, and the sink ends when every stream has ended.
gboolean hold_back_end(PmfPad *, PmfMiniObject *object, gpointer data) noexcept {
  if (PMF_EVENT_TYPE(PMF_EVENT_CAST(object)) != PMF_EVENT_EOS)
    return TRUE;
  auto *probe = static_cast<StreamProbe *>(data);
  pmf::MutexGuard guard(&probe->priv->lock);
  std::vector<bool> &ended = probe->priv->ended;
  ended[probe->index] = true;
  return std::find(ended.begin(), ended.end(), false) == ended.end();
}

void stop(PmfRTSPMedia *media) {
  MediaPrivate *priv = priv_of(media);
  if (priv->stopped)
    return;
  priv->stopped = true;
  pmf_element_set_state(priv->pipeline.get(), PMF_STATE_NULL);
}

// The stream descriptions from the negotiated caps of the payloaders.
bool describe_streams(PmfRTSPMedia *media) {
  MediaPrivate *priv = priv_of(media);
  std::set<guint32> ssrcs;
  for (guint i = 0; i < priv->streams.size(); ++i) {
    Stream &stream = priv->streams[i];
    pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_negotiated_caps(stream.srcpad.get()));
    const PmfStructure *s =
        caps && pmf_caps_get_size(caps.get()) > 0 ? pmf_caps_get_structure(caps.get(), 0) : nullptr;
    guint ssrc = 0;
    std::optional<std::string> section;
    if (s && pmf_structure_get_uint(s, "ssrc", &ssrc))
      section = pmf::rtspserver::sdp_media_section(s, i);
    if (!section) {
      PMF_WARNING_OBJECT(media, "stream %u has no RTP caps to describe", i);
      return false;
    }
    if (!ssrcs.insert(ssrc).second) {
      PMF_WARNING_OBJECT(media, "stream %u repeats the SSRC %08x of another stream", i, ssrc);
      return false;
    }
    stream.ssrc = ssrc;
    stream.sdp_section = std::move(*section);
  }
  return true;
}

// |pad| of an element somewhere inside |pipeline|, ghosted up through the bins around it so
// that it can be linked to an element of |pipeline| itself (transfer full), or NULL.
PmfPad *expose(PmfElement *pipeline, pmf::ObjectRef<PmfPad> pad, const gchar *name) {
  for (;;) {
    pmf::ObjectRef<PmfElement> element(pmf::kAdopt, pmf_pad_get_parent_element(pad.get()));
    pmf::ObjectRef<PmfObject> parent(
        pmf::kAdopt, element ? pmf_object_get_parent(PMF_OBJECT(element.get())) : nullptr);
    if (!parent || !PMF_IS_BIN(parent.get()))
      return nullptr;
    if (PMF_ELEMENT(parent.get()) == pipeline)
      return pad.release();
    PmfPad *ghost = pmf_ghost_pad_new(name, pad.get());
    if (!ghost)
      return nullptr;
    // Active from the start: the bin activates its own pads only after its children, whose
    // first buffer would otherwise meet an inactive pad and stop the stream.
    pmf_pad_set_active(ghost, TRUE);
    if (!pmf_element_add_pad(PMF_ELEMENT(parent.get()), ghost)) {
      pmf_object_unref(pmf_object_ref_sink(ghost));
      return nullptr;
    }
    pad.reset(PMF_PAD(pmf_object_ref(ghost)));
  }
}

// A queue of |pipeline| fed from |pad|, a payloader's output; returns the queue's source pad
// (transfer full), or NULL when it cannot be made. The funnel's single sink prerolls on the
// first buffer of one stream and holds its stream lock while it waits; another stream's
// serialized events (the tags a demuxer sends before its first buffer) would wait for that
// lock in the thread that brings the stream's first buffer to its payloader, so that its caps,
// which the stream's description needs, never came. Behind the queue, they wait in the
// queue's thread instead.
PmfPad *queue_after(PmfElement *pipeline, PmfPad *pad, guint index) {
  gchar *name = g_strdup_printf("pay_queue%u", index);
  PmfElement *queue = pmf_element_factory_make("queue", name);
  g_free(name);
  if (!queue)
    return nullptr;
  pmf_bin_add(PMF_BIN(pipeline), queue);
  pmf::ObjectRef<PmfPad> sink(pmf::kAdopt, pmf_element_get_static_pad(queue, "sink"));
  if (pmf_pad_link(pad, sink.get()) != PMF_PAD_LINK_OK)
    return nullptr;
  return pmf_element_get_static_pad(queue, "src");
}

void finalize(GObject *object) noexcept {
  PmfRTSPMedia *media = PMF_RTSP_MEDIA(object);
  MediaPrivate *priv = priv_of(media);
  if (priv->pipeline) {
    stop(media);
    for (const Stream &stream : priv->streams)
      g_signal_handlers_disconnect_by_data(stream.srcpad.get(), priv);
    PmfBus *bus = pmf_element_get_bus(priv->pipeline.get());
    pmf_bus_set_sync_handler(bus, nullptr, nullptr);
    pmf_object_unref(bus);
  }
  delete priv;
  G_OBJECT_CLASS(pmf_rtsp_media_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtsp_media_class_init(PmfRTSPMediaClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PMF_DEBUG_CATEGORY_INIT(rtsp_media_debug, "rtspmedia", 0, "PmfRTSPMedia");
}

static void pmf_rtsp_media_init(PmfRTSPMedia *media) {
  media->priv = new MediaPrivate();
}

PmfRTSPMedia *pmf_rtsp_media_new(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);
  pmf::ObjectRef<PmfElement> owned(pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(element)));
  pmf::ObjectRef<PmfElement> pipeline;
  if (PMF_IS_PIPELINE(element)) {
    pipeline = owned;
  } else {
    pipeline.reset(PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new(nullptr))));
    pmf_bin_add(PMF_BIN(pipeline.get()), element);
  }
  auto *media = PMF_RTSP_MEDIA(g_object_new(PMF_TYPE_RTSP_MEDIA, NULL));
  MediaPrivate *priv = priv_of(media);
  priv->pipeline = pipeline;
  PmfBus *bus = pmf_element_get_bus(pipeline.get());
  pmf_bus_set_sync_handler(bus, on_message, media);
  pmf_object_unref(bus);
  priv->funnel = PMF_ELEMENT(g_object_new(RTSP_TYPE_FUNNEL, NULL));
  pmf_bin_add(PMF_BIN(pipeline.get()), priv->funnel);
  priv->rtpbin = pmf_element_factory_make("pmfrtpbin", "rtpbin");
  if (priv->rtpbin)
    pmf_bin_add(PMF_BIN(pipeline.get()), priv->rtpbin);
  for (guint i = 0;; ++i) {
    gchar *name = g_strdup_printf("pay%u", i);
    pmf::ObjectRef<PmfElement> pay(pmf::kAdopt, pmf_bin_get_by_name(PMF_BIN(pipeline.get()), name));
    g_free(name);
    if (!pay)
      break;
    Stream stream;
    stream.srcpad.reset(pmf_element_get_static_pad(pay.get(), "src"));
    gchar *ghost_name = g_strdup_printf("src_pay%u", i);
    pmf::ObjectRef<PmfPad> exposed(
        pmf::kAdopt, stream.srcpad ? expose(pipeline.get(), stream.srcpad, ghost_name) : nullptr);
    g_free(ghost_name);
    if (exposed)
      exposed = pmf::ObjectRef<PmfPad>(pmf::kAdopt, queue_after(pipeline.get(), exposed.get(), i));
    PmfPad *funnel_pad = pmf_element_get_request_pad(priv->funnel, "sink%d");
    if (exposed && priv->rtpbin) {
      // Through the stream's session of the RTP session manager.
      gchar *session_sink = g_strdup_printf("send_rtp_sink_%u", i);
      gchar *session_src = g_strdup_printf("send_rtp_src_%u", i);
      pmf::ObjectRef<PmfPad> sink(pmf::kAdopt,
                                  pmf_element_get_request_pad(priv->rtpbin, session_sink));
      pmf::ObjectRef<PmfPad> src(
          pmf::kAdopt, sink ? pmf_element_get_static_pad(priv->rtpbin, session_src) : nullptr);
      g_free(session_sink);
      g_free(session_src);
      const bool through = src && pmf_pad_link(exposed.get(), sink.get()) == PMF_PAD_LINK_OK;
      exposed = through ? src : pmf::ObjectRef<PmfPad>();
    }
    const bool linked =
        exposed && funnel_pad && pmf_pad_link(exposed.get(), funnel_pad) == PMF_PAD_LINK_OK;
    if (funnel_pad)
      pmf_object_unref(funnel_pad);
    if (!linked) {
      PMF_WARNING_OBJECT(media, "payloader %u cannot be linked into the media", i);
      g_object_unref(media);
      return nullptr;
    }
    g_signal_connect(stream.srcpad.get(), "notify::caps", G_CALLBACK(caps_changed), priv);
    // At the funnel's input, behind the queue: an end of stream held there comes after all
    // of its stream's data.
    pmf_pad_add_event_probe_full(exposed.get(), G_CALLBACK(hold_back_end), new StreamProbe{priv, i},
                                 [](gpointer data) { delete static_cast<StreamProbe *>(data); });
    priv->streams.push_back(std::move(stream));
  }
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->ended.assign(priv->streams.size(), false);
  }
  if (priv->streams.empty()) {
    PMF_WARNING_OBJECT(media, "the media has no payloader \"pay0\"");
    g_object_unref(media);
    return nullptr;
  }
  return media;
}

guint pmf_rtsp_media_n_streams(PmfRTSPMedia *media) {
  g_return_val_if_fail(PMF_IS_RTSP_MEDIA(media), 0);
  return guint(priv_of(media)->streams.size());
}

PmfElement *pmf_rtsp_media_get_pipeline(PmfRTSPMedia *media) {
  g_return_val_if_fail(PMF_IS_RTSP_MEDIA(media), nullptr);
  return priv_of(media)->pipeline.get();
}

namespace pmf::rtspserver {

bool media_prepare(PmfRTSPMedia *media, std::shared_ptr<Connection> connection, gint64 timeout_us) {
  MediaPrivate *priv = priv_of(media);
  g_return_val_if_fail(!priv->sink && !priv->stopped, false);
  priv->sink = stream_sink_new(std::move(connection));
  pmf_bin_add(PMF_BIN(priv->pipeline.get()), priv->sink);
  if (!pmf_element_link(priv->funnel, priv->sink)) {
    stop(media);
    return false;
  }
  const gint64 deadline = g_get_monotonic_time() + timeout_us;
  PmfStateChangeReturn ret = pmf_element_set_state(priv->pipeline.get(), PMF_STATE_PAUSED);
  // Preroll completes or fails in the pipeline's threads; an error posted meanwhile ends the
  // wait early, since a failed preroll may never complete.
  while (ret == PMF_STATE_CHANGE_ASYNC && !priv->failed && g_get_monotonic_time() < deadline)
    ret = pmf_element_get_state(priv->pipeline.get(), nullptr, nullptr, 50 * PMF_MSECOND);
  if (ret != PMF_STATE_CHANGE_SUCCESS || !wait_for_caps(priv, deadline) ||
      !describe_streams(media)) {
    PMF_WARNING_OBJECT(media, "the media did not preroll (%s)",
                       pmf_element_state_change_return_get_name(ret));
    stop(media);
    return false;
  }
  priv->prepared = true;
  return true;
}

std::string media_sdp(PmfRTSPMedia *media, const std::string &server_ip) {
  MediaPrivate *priv = priv_of(media);
  std::vector<std::string> sections;
  for (const Stream &stream : priv->streams)
    sections.push_back(stream.sdp_section);
  return sdp_session(server_ip, g_random_int(), sections);
}

std::optional<guint32> media_route(PmfRTSPMedia *media, guint index, guint8 channel) {
  MediaPrivate *priv = priv_of(media);
  if (!priv->prepared || index >= priv->streams.size())
    return std::nullopt;
  stream_sink_route(priv->sink, priv->streams[index].ssrc, channel);
  return priv->streams[index].ssrc;
}

std::optional<UdpRoute> media_route_udp(PmfRTSPMedia *media, guint index,
                                        const struct sockaddr *client, socklen_t length,
                                        guint16 rtcp_port) {
  MediaPrivate *priv = priv_of(media);
  if (!priv->prepared || !priv->rtpbin || index >= priv->streams.size())
    return std::nullopt;
  char host[INET6_ADDRSTRLEN] = "";
  const void *ip =
      client->sa_family == AF_INET6
          ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(client)->sin6_addr)
          : &reinterpret_cast<const sockaddr_in *>(client)->sin_addr;
  if (!inet_ntop(client->sa_family, ip, host, sizeof host))
    return std::nullopt;
  // RTCP: the session's reports to the client, the client's reports to a port of ours.
  PmfElement *rtcp_out = pmf_element_factory_make("udpsink", nullptr);
  PmfElement *rtcp_in = pmf_element_factory_make("udpsrc", nullptr);
  if (!rtcp_out || !rtcp_in) {
    for (PmfElement *e : {rtcp_out, rtcp_in})
      if (e)
        pmf_object_unref(pmf_object_ref_sink(e));
    return std::nullopt;
  }
  PmfCaps *rtcp_caps = pmf_caps_new_simple("application/x-rtcp", NULL, NULL);
  g_object_set(rtcp_out, "host", host, "port", gint(rtcp_port), "sync", FALSE, "async", FALSE,
               NULL);
  g_object_set(rtcp_in, "port", 0, "caps", rtcp_caps, NULL);
  pmf_caps_unref(rtcp_caps);
  pmf_bin_add_many(PMF_BIN(priv->pipeline.get()), rtcp_out, rtcp_in, NULL);
  gchar *rtcp_src = g_strdup_printf("send_rtcp_src_%u", index);
  gchar *rtcp_sink = g_strdup_printf("recv_rtcp_sink_%u", index);
  const bool linked = pmf_element_link_pads(priv->rtpbin, rtcp_src, rtcp_out, "sink") &&
                      pmf_element_link_pads(rtcp_in, "src", priv->rtpbin, rtcp_sink);
  g_free(rtcp_src);
  g_free(rtcp_sink);
  pmf_element_sync_state_with_parent(rtcp_out);
  pmf_element_sync_state_with_parent(rtcp_in);
  gint server_rtcp = 0;
  g_object_get(rtcp_in, "port", &server_rtcp, NULL);
  const Stream &stream = priv->streams[index];
  const guint16 server_rtp = stream_sink_route_udp(priv->sink, stream.ssrc, client, length);
  if (!linked || server_rtcp <= 0 || server_rtp == 0) {
    PMF_WARNING_OBJECT(media, "stream %u cannot be sent over UDP", index);
    return std::nullopt;
  }
  return UdpRoute{server_rtp, guint16(server_rtcp), stream.ssrc};
}

bool media_can_play(PmfRTSPMedia *media) {
  MediaPrivate *priv = priv_of(media);
  return priv->prepared && !priv->stopped && !priv->failed;
}

bool media_play(PmfRTSPMedia *media) {
  MediaPrivate *priv = priv_of(media);
  return media_can_play(media) &&
         pmf_element_set_state(priv->pipeline.get(), PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE;
}

void media_stop(PmfRTSPMedia *media) {
  stop(media);
}

}  // namespace pmf::rtspserver
