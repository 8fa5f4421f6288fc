// "sdpdemux": the RTP sessions of an SDP description, received through an inner pmfrtpbin.

#include "plugins-teskor/pmf/sdp/pmfsdpdemux.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "plugins-teskor/pmf/sdp/sdpmessage.h"

PMF_DEBUG_CATEGORY(pmf_sdp_demux_debug);
#define PMF_CAT_DEFAULT pmf_sdp_demux_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/sdp"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "stream%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("application/x-rtp"));

enum { PROP_0, PROP_DEBUG, PROP_TIMEOUT, PROP_LATENCY };

constexpr guint64 kDefaultTimeout = 10000000;  // microseconds
constexpr guint kDefaultLatency = 200;         // milliseconds

// One media of the description.
struct Stream {
  pmf::CapsRef caps;
  int pt = -1;
  PmfElement *udp_rtp = nullptr;      // owned by the bin
  PmfElement *udp_rtcp = nullptr;     // owned by the bin
  std::atomic<gint64> last_data{0};   // monotonic time of the last RTP packet
  std::atomic<bool> got_data{false};  // whether any RTP packet came
  bool ended = false;                 // guarded by the element's lock
};

struct PmfSDPDemuxPrivate {
  pmf::Mutex lock;
  // The description read so far (streaming thread of the sink pad).
  std::string text;
  bool configured = false;  // streaming thread
  // The streams, made once by the streaming thread at the end of the description; read by
  // the inner bin's threads and the timeout thread. Their fields say what guards them.
  std::vector<std::unique_ptr<Stream>> streams PMF_GUARDED_BY(lock);
  PmfElement *rtpbin = nullptr;  // owned by the bin; set with the streams
  guint next_pad = 0;            // inner bin's streaming threads, under lock
  bool debug = false;
  guint64 timeout = kDefaultTimeout;  // under the object lock
  guint latency = kDefaultLatency;    // under the object lock
  // The thread that ends streams without data for "timeout".
  GThread *watch = nullptr;
  GCond watch_cond;
  bool stopping PMF_GUARDED_BY(lock) = false;

  PmfSDPDemuxPrivate() { g_cond_init(&watch_cond); }
  ~PmfSDPDemuxPrivate() { g_cond_clear(&watch_cond); }
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfSDPDemux, pmf_sdp_demux, PMF_TYPE_BIN)
PMF_DEFINE_CXX_PRIVATE(PmfSDPDemux, pmf_sdp_demux, PmfSDPDemuxPrivate)

namespace {

PmfSDPDemuxPrivate *priv_of(PmfSDPDemux *demux) {
  return static_cast<PmfSDPDemuxPrivate *>(pmf_sdp_demux_get_instance_private(demux));
}

// A child element of |factory| in the bin (transfer none), or none with an error posted. The
// sinks inside (RTCP going back) end with the streams they report on, so they are not counted
// as the bin's sinks: the bin is a source.
PmfElement *add_child(PmfSDPDemux *demux, const char *factory) {
  PmfElement *element = pmf_element_factory_make(factory, NULL);
  if (!element) {
    PMF_ELEMENT_ERROR(demux, CORE, MISSING_PLUGIN, (NULL), ("no element \"%s\"", factory));
    return nullptr;
  }
  PMF_OBJECT_FLAG_UNSET(element, PMF_ELEMENT_IS_SINK);
  pmf_bin_add(PMF_BIN(demux), element);
  return element;
}

// Ends |stream| once: end of stream from its sources. Any thread but the sources' own.
void end_stream(PmfSDPDemux *demux, Stream *stream) {
  PmfSDPDemuxPrivate *priv = priv_of(demux);
  {
    pmf::MutexGuard guard(&priv->lock);
    if (stream->ended)
      return;
    stream->ended = true;
  }
  for (PmfElement *source : {stream->udp_rtp, stream->udp_rtcp})
    pmf_element_send_event(source, pmf_event_new_eos());
}

// Inner bin's threads: a BYE ends the stream of its session.
void on_bye(PmfElement *, guint session, guint ssrc, gpointer data) noexcept {
  auto *demux = PMF_SDP_DEMUX(data);
  PmfSDPDemuxPrivate *priv = priv_of(demux);
  Stream *stream = nullptr;
  {
    pmf::MutexGuard guard(&priv->lock);
    if (session < priv->streams.size())
      stream = priv->streams[session].get();
  }
  PMF_DEBUG_OBJECT(demux, "BYE from %08x in session %u", ssrc, session);
  if (stream)
    end_stream(demux, stream);
}

// Inner bin's threads: the caps of a payload type, from the description.
PmfCaps *request_pt_map(PmfElement *, guint session, guint pt, gpointer data) noexcept {
  PmfSDPDemuxPrivate *priv = priv_of(PMF_SDP_DEMUX(data));
  pmf::MutexGuard guard(&priv->lock);
  if (session >= priv->streams.size() || priv->streams[session]->pt != int(pt))
    return nullptr;
  return pmf_caps_ref(priv->streams[session]->caps.get());
}

// Inner bin's streaming thread: a received stream leaves on a pad of the element.
void rtpbin_pad_added(PmfElement *, PmfPad *pad, gpointer data) noexcept {
  auto *demux = PMF_SDP_DEMUX(data);
  PmfSDPDemuxPrivate *priv = priv_of(demux);
  if (PMF_PAD_DIRECTION(pad) != PMF_PAD_SRC ||
      !g_str_has_prefix(PMF_PAD_NAME(pad), "recv_rtp_src_"))
    return;
  guint number;
  {
    pmf::MutexGuard guard(&priv->lock);
    number = priv->next_pad++;
  }
  gchar *name = g_strdup_printf("stream%u", number);
  PmfPadTemplate *templ =
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(demux), "stream%d");
  PmfPad *ghost = pmf_ghost_pad_new_from_template(name, pad, templ);
  g_free(name);
  pmf_pad_set_active(ghost, TRUE);
  pmf_element_add_pad(PMF_ELEMENT(demux), ghost);
}

// Streaming thread of a udpsrc: the time of its last packet.
gboolean note_data(PmfPad *, PmfMiniObject *, gpointer data) noexcept {
  auto *stream = static_cast<Stream *>(data);
  stream->last_data.store(g_get_monotonic_time());
  stream->got_data.store(true);
  return TRUE;
}

// The timeout thread: ends streams without data for "timeout".
gpointer watch_streams(gpointer data) {
  auto *demux = PMF_SDP_DEMUX(data);
  PmfSDPDemuxPrivate *priv = priv_of(demux);
  PMF_OBJECT_LOCK(demux);
  const gint64 timeout = gint64(priv->timeout);
  PMF_OBJECT_UNLOCK(demux);
  pmf::MutexLock lock(&priv->lock);
  while (!priv->stopping) {
    const gint64 now = g_get_monotonic_time();
    std::vector<Stream *> stale;
    for (auto &s : priv->streams) {
      const gint64 last = s->last_data.load();
      if (!s->ended && now - last >= timeout)
        stale.push_back(s.get());
    }
    if (!stale.empty()) {
      lock.unlock();
      bool failed = false;
      for (Stream *s : stale) {
        // A stream that never came has no pad to end: the transport failed.
        if (!s->got_data.load()) {
          PMF_ELEMENT_ERROR(demux, RESOURCE, READ, (NULL),
                            ("Could not receive any UDP packets for %.4f seconds, maybe your "
                             "firewall is blocking it.",
                             double(timeout) / G_USEC_PER_SEC));
          failed = true;
          break;
        }
        PMF_WARNING_OBJECT(demux, "no data for %" G_GINT64_FORMAT " us: ending stream", timeout);
        end_stream(demux, s);
      }
      lock.lock();
      if (failed)
        break;
      continue;
    }
    g_cond_wait_until(&priv->watch_cond, priv->lock.native(),
                      now + std::min<gint64>(timeout, G_USEC_PER_SEC / 10));
  }
  return nullptr;
}

// Streaming thread of the sink pad: the description is whole; the elements of its streams.
bool configure(PmfSDPDemux *demux) {
  PmfSDPDemuxPrivate *priv = priv_of(demux);
  std::string error;
  const auto session = pmf::sdp::parse(priv->text, &error);
  if (!session) {
    PMF_ELEMENT_ERROR(demux, STREAM, DEMUX, ("Could not parse SDP message."),
                      ("%s", error.c_str()));
    return false;
  }
  PMF_OBJECT_LOCK(demux);
  const guint latency = priv->latency;
  const guint64 timeout = priv->timeout;
  PMF_OBJECT_UNLOCK(demux);
  priv->rtpbin = add_child(demux, "pmfrtpbin");
  if (!priv->rtpbin)
    return false;
  g_object_set(priv->rtpbin, "latency", latency, NULL);
  g_signal_connect(priv->rtpbin, "pad-added", G_CALLBACK(rtpbin_pad_added), demux);
  g_signal_connect(priv->rtpbin, "request-pt-map", G_CALLBACK(request_pt_map), demux);
  g_signal_connect(priv->rtpbin, "on-bye-ssrc", G_CALLBACK(on_bye), demux);
  pmf_element_sync_state_with_parent(priv->rtpbin);

  guint id = 0;
  for (const pmf::sdp::Media &media : session->media) {
    const pmf::sdp::Connection *c = session->connection_of(media);
    if (media.protocol.rfind("RTP/", 0) != 0 || media.formats.empty() || media.port == 0 ||
        c == nullptr) {
      PMF_DEBUG_OBJECT(demux, "skipping media \"%s\" on port %d", media.type.c_str(), media.port);
      continue;
    }
    auto stream = std::make_unique<Stream>();
    stream->pt = media.formats.front();
    stream->caps = pmf::CapsRef(pmf::kAdopt, pmf::sdp::rtp_caps(media, stream->pt));
    if (!stream->caps) {
      PMF_WARNING_OBJECT(demux, "no clock rate for payload type %d: skipping media", stream->pt);
      continue;
    }
    PmfElement *rtp = add_child(demux, "udpsrc");
    PmfElement *rtcp = add_child(demux, "udpsrc");
    PmfElement *rtcp_out = add_child(demux, "udpsink");
    if (!rtp || !rtcp || !rtcp_out)
      return false;
    g_object_set(rtp, "port", media.port, "caps", stream->caps.get(), NULL);
    pmf::CapsRef rtcp_caps(pmf::kAdopt, pmf_caps_new_simple("application/x-rtcp", NULL, NULL));
    g_object_set(rtcp, "port", media.port + 1, "caps", rtcp_caps.get(), NULL);
    if (c->multicast) {
      g_object_set(rtp, "multicast-group", c->address.c_str(), NULL);
      g_object_set(rtcp, "multicast-group", c->address.c_str(), NULL);
    }
    g_object_set(rtcp_out, "host", c->address.c_str(), "port", media.port + 1, "sync", FALSE,
                 "async", FALSE, NULL);
    if (c->multicast && c->ttl > 0)
      g_object_set(rtcp_out, "ttl-mc", c->ttl, NULL);
    const std::string sid = std::to_string(id);
    pmf_element_link_pads(rtp, "src", priv->rtpbin, ("recv_rtp_sink_" + sid).c_str());
    pmf_element_link_pads(rtcp, "src", priv->rtpbin, ("recv_rtcp_sink_" + sid).c_str());
    pmf_element_link_pads(priv->rtpbin, ("send_rtcp_src_" + sid).c_str(), rtcp_out, "sink");
    stream->udp_rtp = rtp;
    stream->udp_rtcp = rtcp;
    stream->last_data.store(g_get_monotonic_time());
    PmfPad *pad = pmf_element_get_static_pad(rtp, "src");
    pmf_pad_add_data_probe(pad, G_CALLBACK(note_data), stream.get());
    pmf_object_unref(pad);
    {
      pmf::MutexGuard guard(&priv->lock);
      priv->streams.push_back(std::move(stream));
    }
    for (PmfElement *e : {rtcp_out, rtcp, rtp})
      pmf_element_sync_state_with_parent(e);
    ++id;
  }
  if (id == 0) {
    PMF_ELEMENT_ERROR(demux, STREAM, DEMUX, ("The SDP describes no RTP stream."), (NULL));
    return false;
  }
  if (timeout > 0)
    priv->watch = g_thread_new("sdpdemux-timeout", watch_streams, demux);
  pmf_element_no_more_pads(PMF_ELEMENT(demux));
  return true;
}

// Streaming thread.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *demux = PMF_SDP_DEMUX(PMF_PAD_PARENT(pad));
  PmfSDPDemuxPrivate *priv = priv_of(demux);
  const std::size_t size = PMF_BUFFER_SIZE(buffer);
  if (priv->text.size() + size > pmf::sdp::kMaxDescription) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(demux, STREAM, DEMUX, ("Could not parse SDP message."),
                      ("the description is longer than %zu bytes", pmf::sdp::kMaxDescription));
    return PMF_FLOW_ERROR;
  }
  priv->text.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)), size);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// Streaming thread: the description ends with the stream; the events of the upstream stream
// go no further.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *demux = PMF_SDP_DEMUX(PMF_PAD_PARENT(pad));
  PmfSDPDemuxPrivate *priv = priv_of(demux);
  const bool eos = PMF_EVENT_TYPE(event) == PMF_EVENT_EOS;
  pmf_event_unref(event);
  if (!eos || priv->configured)
    return TRUE;
  priv->configured = true;
  return configure(demux);
}

void stop_streams(PmfSDPDemux *demux) {
  PmfSDPDemuxPrivate *priv = priv_of(demux);
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->stopping = true;
    g_cond_broadcast(&priv->watch_cond);
  }
  if (priv->watch)
    g_thread_join(std::exchange(priv->watch, nullptr));
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *demux = PMF_SDP_DEMUX(element);
  PmfSDPDemuxPrivate *priv = priv_of(demux);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    priv->text.clear();
    priv->configured = false;
    pmf::MutexGuard guard(&priv->lock);
    priv->stopping = false;
    priv->next_pad = 0;
  }
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    stop_streams(demux);
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_sdp_demux_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    // The streams' elements and pads go; the next description makes new ones.
    std::vector<std::unique_ptr<Stream>> streams;
    {
      pmf::MutexGuard guard(&priv->lock);
      streams.swap(priv->streams);
    }
    std::vector<PmfElement *> children;
    for (GList *l = PMF_BIN(demux)->children; l; l = l->next)
      children.push_back(PMF_ELEMENT(l->data));
    for (PmfElement *child : children) {
      pmf_element_set_state(child, PMF_STATE_NULL);
      pmf_bin_remove(PMF_BIN(demux), child);
    }
    priv->rtpbin = nullptr;
    std::vector<PmfPad *> pads;
    for (GList *l = element->srcpads; l; l = l->next)
      pads.push_back(PMF_PAD(l->data));
    for (PmfPad *pad : pads)
      pmf_element_remove_pad(element, pad);
  }
  // Data comes only once the description is read: no preroll before.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED ||
      transition == PMF_STATE_CHANGE_PLAYING_TO_PAUSED)
    ret = PMF_STATE_CHANGE_NO_PREROLL;
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfSDPDemuxPrivate *priv = priv_of(PMF_SDP_DEMUX(object));
  PMF_OBJECT_LOCK(object);
  switch (prop_id) {
    case PROP_DEBUG:
      priv->debug = g_value_get_boolean(value);
      break;
    case PROP_TIMEOUT:
      priv->timeout = g_value_get_uint64(value);
      break;
    case PROP_LATENCY:
      priv->latency = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(object);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfSDPDemuxPrivate *priv = priv_of(PMF_SDP_DEMUX(object));
  PMF_OBJECT_LOCK(object);
  switch (prop_id) {
    case PROP_DEBUG:
      g_value_set_boolean(value, priv->debug);
      break;
    case PROP_TIMEOUT:
      g_value_set_uint64(value, priv->timeout);
      break;
    case PROP_LATENCY:
      g_value_set_uint(value, priv->latency);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(object);
}

void finalize(GObject *object) noexcept {
  auto *demux = PMF_SDP_DEMUX(object);
  stop_streams(demux);
  pmf_sdp_demux_private_delete(demux);
  G_OBJECT_CLASS(pmf_sdp_demux_parent_class)->finalize(object);
}

}  // namespace

static void pmf_sdp_demux_class_init(PmfSDPDemuxClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  constexpr auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_DEBUG,
      g_param_spec_boolean("debug", "Debug", "Dump request and response messages to stdout", FALSE,
                           flags));
  g_object_class_install_property(
      gobject_class, PROP_TIMEOUT,
      g_param_spec_uint64("timeout", "Timeout",
                          "Fail transport after UDP timeout microseconds (0 = disabled)", 0,
                          G_MAXUINT64, kDefaultTimeout, flags));
  g_object_class_install_property(
      gobject_class, PROP_LATENCY,
      g_param_spec_uint("latency", "Buffer latency in ms", "Amount of ms to buffer", 0, G_MAXUINT,
                        kDefaultLatency, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "SDP session setup", "Codec/Demuxer/Network/RTP",
      "Receive data over the network via SDP", "Plumora developers <dev@plumora.invalid>");
}

static void pmf_sdp_demux_init(PmfSDPDemux *demux) {
  pmf_sdp_demux_private_new(demux);
  PmfPad *sink = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(sink, sink_chain);
  pmf_pad_set_event_function(sink, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(demux), sink);
}
