// "hlsdemux": the fragments an HLS playlist names, fetched, decrypted and pushed in order.

#include "plugins-teskor/pmf/fragmented/pmfhlsdemux.h"

#include <pmf/base/pmftypefindhelper.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "plugins-teskor/pmf/fragmented/fragmentfetcher.h"
#include "plugins-teskor/pmf/fragmented/m3u8playlist.h"

PMF_DEBUG_CATEGORY(pmf_hls_demux_debug);
#define PMF_CAT_DEFAULT pmf_hls_demux_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/x-hls"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_FRAGMENTS_CACHE, PROP_BITRATE_SWITCH_TOLERANCE, PROP_CONNECTION_SPEED };

constexpr guint kDefaultFragmentsCache = 3;
constexpr float kDefaultSwitchTolerance = 0.4f;
// Largest fragment fetched.
constexpr std::size_t kMaxFragment = std::size_t(256) << 20;

// What the object lock guards: the properties, and what queries and seeks read from the
// application thread: whether the playlist is complete (VOD) and its duration (-1 unknown or
// live).
struct HLSDemuxLocked {
  guint fragments_cache = kDefaultFragmentsCache;
  float switch_tolerance = kDefaultSwitchTolerance;
  guint connection_speed = 0;  // kbit/s
  bool vod = false;
  gint64 duration = -1;
};

struct PmfHLSDemuxPrivate {
  pmf::ObjectLocked<HLSDemuxLocked> locked;

  // Set while a flushing seek or a shutdown stops the task: a fetch failing then is no error.
  std::atomic<bool> flushing{false};
  // Wakes the task out of its wait between live reloads.
  pmf::Mutex wait_lock;
  GCond wait_cond;
  bool stopping PMF_GUARDED_BY(wait_lock) = false;

  // The sink pad's streaming thread, until the task starts.
  std::string text;
  std::string uri;
  bool started = false;

  // The task's (src pad's streaming thread) state from here on.
  pmf::fragmented::Fetcher fetcher;  // cancel() from the state-change thread
  std::optional<pmf::fragmented::Playlist> master;
  pmf::fragmented::Playlist media;
  std::string media_uri;
  std::size_t variant = 0;
  std::int64_t next_sequence = -1;  // -1: the playlist's first
  bool discont = true;
  bool have_caps = false;
  guint64 position = 0;             // nanoseconds pushed
  bool last_reload_changed = true;  // live: whether the last reload brought new fragments
  std::map<std::string, std::string> keys;

  PmfHLSDemuxPrivate() { g_cond_init(&wait_cond); }
  ~PmfHLSDemuxPrivate() { g_cond_clear(&wait_cond); }
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfHLSDemux, pmf_hls_demux, PMF_TYPE_BASE_DEMUX)
PMF_DEFINE_CXX_PRIVATE(PmfHLSDemux, pmf_hls_demux, PmfHLSDemuxPrivate)

namespace {

PmfHLSDemuxPrivate *priv_of(PmfHLSDemux *demux) {
  return static_cast<PmfHLSDemuxPrivate *>(pmf_hls_demux_get_instance_private(demux));
}

PmfBaseDemux *base_of(PmfHLSDemux *demux) {
  return PMF_BASE_DEMUX_CAST(demux);
}

PmfPad *src_pad(PmfHLSDemux *demux) {
  return PMF_PAD(PMF_ELEMENT(demux)->srcpads->data);
}

// The variant to use: the best under |speed| bits/s, else the lowest.
std::size_t choose_variant(const pmf::fragmented::Playlist &master, double speed) {
  std::size_t best = 0, lowest = 0;
  bool found = false;
  for (std::size_t i = 0; i < master.variants.size(); ++i) {
    const auto &v = master.variants[i];
    if (v.bandwidth < master.variants[lowest].bandwidth)
      lowest = i;
    if (double(v.bandwidth) <= speed && (!found || v.bandwidth > master.variants[best].bandwidth)) {
      best = i;
      found = true;
    }
  }
  return found ? best : lowest;
}

// Task: fails the stream with |error|.
void fail(PmfHLSDemux *demux, const std::string &error) {
  if (priv_of(demux)->flushing.load()) {
    PMF_DEBUG_OBJECT(demux, "stopped while flushing: %s", error.c_str());
    pmf_pad_pause_task(src_pad(demux));
    return;
  }
  PMF_ELEMENT_ERROR(demux, RESOURCE, READ, ("%s", error.c_str()), (NULL));
  pmf_base_demux_end_stream(base_of(demux), PMF_FLOW_CUSTOM_ERROR);
  pmf_pad_pause_task(src_pad(demux));
}

// Task: makes the duration of a complete playlist known to queries and seeks.
void publish_timing(PmfHLSDemux *demux) {
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  const bool vod = priv->media.endlist;
  const gint64 duration = vod ? gint64(priv->media.duration()) : -1;
  pmf::MutexGuard guard(pmf::object_lock(demux));
  priv->locked.get(demux).vod = vod;
  priv->locked.get(demux).duration = duration;
}

// Task: waits |wait| nanoseconds before a live reload; false when the element stops first.
bool wait_for_reload(PmfHLSDemux *demux, guint64 wait) {
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  const gint64 until = g_get_monotonic_time() + gint64(wait / 1000);
  pmf::MutexGuard guard(&priv->wait_lock);
  while (!priv->stopping && g_cond_wait_until(&priv->wait_cond, priv->wait_lock.native(), until)) {
  }
  return !priv->stopping;
}

// Any thread: ends or allows the waits between live reloads.
void set_stopping(PmfHLSDemux *demux, bool stopping) {
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  pmf::MutexGuard guard(&priv->wait_lock);
  priv->stopping = stopping;
  g_cond_broadcast(&priv->wait_cond);
}

// Task: (re)loads the media playlist of the current variant.
bool load_media(PmfHLSDemux *demux, std::string *error) {
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  std::string body;
  if (!priv->fetcher.fetch(priv->media_uri, pmf::fragmented::kMaxPlaylist, &body, error))
    return false;
  auto playlist = pmf::fragmented::parse_playlist(body, priv->media_uri, error);
  if (!playlist)
    return false;
  if (playlist->master) {
    *error = "A variant playlist is itself a master playlist";
    return false;
  }
  const std::int64_t last_before =
      priv->media.fragments.empty() ? -1 : priv->media.fragments.back().sequence;
  priv->media = std::move(*playlist);
  priv->last_reload_changed =
      !priv->media.fragments.empty() && priv->media.fragments.back().sequence != last_before;
  publish_timing(demux);
  return true;
}

// Task: the key of |uri|, fetched once.
bool key_of(PmfHLSDemux *demux, const std::string &uri, std::string *key, std::string *error) {
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  auto it = priv->keys.find(uri);
  if (it == priv->keys.end()) {
    std::string body;
    if (!priv->fetcher.fetch(uri, 64, &body, error))
      return false;
    it = priv->keys.emplace(uri, body).first;
  }
  *key = it->second;
  return true;
}

// Task: after a fragment, the variant the measured rate asks for; its playlist loaded.
bool adapt(PmfHLSDemux *demux, std::string *error) {
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  guint speed;
  float tolerance;
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    speed = priv->locked.get(demux).connection_speed;
    tolerance = priv->locked.get(demux).switch_tolerance;
  }
  if (!priv->master || priv->master->variants.size() < 2 || speed > 0)
    return true;
  const std::size_t wanted =
      choose_variant(*priv->master, priv->fetcher.last_rate() * (1.0 - tolerance));
  if (wanted == priv->variant)
    return true;
  PMF_INFO_OBJECT(demux, "switching to variant %zu (%" G_GUINT64_FORMAT " bit/s)", wanted,
                  priv->master->variants[wanted].bandwidth);
  priv->variant = wanted;
  priv->media_uri = priv->master->variants[wanted].uri;
  priv->discont = true;
  priv->have_caps = false;
  return load_media(demux, error);
}

// Task: pushes |data| as the next fragment's buffer.
PmfFlowReturn push_fragment(PmfHLSDemux *demux, const pmf::fragmented::Fragment &f,
                            const std::string &data) {
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  PmfPad *src = src_pad(demux);
  if (base_of(demux)->need_segment)
    pmf_base_demux_push_segment(base_of(demux));
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(data.size()));
  std::copy(data.begin(), data.end(), PMF_BUFFER_DATA(buffer));
  if (!priv->have_caps) {
    PmfCaps *caps = pmf_type_find_helper_for_buffer(PMF_OBJECT(demux), buffer, nullptr);
    if (caps == nullptr)
      caps = pmf_caps_new_any();
    pmf_pad_set_caps(src, caps);
    pmf_caps_unref(caps);
    priv->have_caps = true;
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(src));
  const bool live = !priv->media.endlist;
  PMF_BUFFER_TIMESTAMP(buffer) = live ? PMF_CLOCK_TIME_NONE : priv->position;
  PMF_BUFFER_DURATION(buffer) = f.duration;
  if (priv->discont || f.discontinuity)
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
  priv->discont = false;
  priv->position += f.duration;
  return pmf_base_demux_push(base_of(demux), src, buffer);
}

// The task: one fragment per call.
void loop(gpointer data) {
  auto *demux = PMF_HLS_DEMUX(data);
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  std::string error;
  if (priv->media.fragments.empty() && priv->next_sequence < 0) {
    auto top = pmf::fragmented::parse_playlist(priv->text, priv->uri, &error);
    if (!top)
      return fail(demux, error);
    if (top->master) {
      if (top->variants.empty())
        return fail(demux, "The master playlist lists no variant");
      guint speed;
      {
        pmf::MutexGuard guard(pmf::object_lock(demux));
        speed = priv->locked.get(demux).connection_speed;
      }
      priv->master = std::move(*top);
      priv->variant = speed > 0 ? choose_variant(*priv->master, double(speed) * 1000.0) : 0;
      priv->media_uri = priv->master->variants[priv->variant].uri;
      if (!load_media(demux, &error))
        return fail(demux, error);
    } else {
      priv->media = std::move(*top);
      priv->media_uri = priv->uri;
    }
    if (!priv->media.fragments.empty())
      priv->next_sequence = priv->media.fragments.front().sequence;
  }
  const auto &fragments = priv->media.fragments;
  auto it = std::find_if(fragments.begin(), fragments.end(),
                         [&](const auto &f) { return f.sequence >= priv->next_sequence; });
  if (it != fragments.end() && it->sequence > priv->next_sequence && priv->next_sequence >= 0) {
    PMF_ELEMENT_WARNING(demux, STREAM, DEMUX, (NULL),
                        ("fragments %" G_GINT64_FORMAT " to %" G_GINT64_FORMAT
                         " left the playlist before they were fetched",
                         priv->next_sequence, it->sequence - 1));
    priv->discont = true;
  }
  if (it == fragments.end()) {
    if (priv->media.endlist) {
      pmf_base_demux_end_stream(base_of(demux), PMF_FLOW_UNEXPECTED);
      pmf_pad_pause_task(src_pad(demux));
      return;
    }
    // Live: wait a target duration (half when the last reload brought nothing new) and reload.
    const guint64 target =
        priv->media.target_duration ? priv->media.target_duration : guint64(PMF_SECOND);
    if (!wait_for_reload(demux, priv->last_reload_changed ? target : target / 2)) {
      pmf_pad_pause_task(src_pad(demux));
      return;
    }
    if (!load_media(demux, &error))
      return fail(demux, error);
    return;
  }
  const pmf::fragmented::Fragment fragment = *it;
  std::string body;
  if (!priv->fetcher.fetch(fragment.uri, kMaxFragment, &body, &error))
    return fail(demux, error);
  if (!fragment.key.uri.empty()) {
    std::string key;
    if (!key_of(demux, fragment.key.uri, &key, &error) ||
        !pmf::fragmented::aes128_cbc_decrypt(key, fragment.iv(), &body, &error))
      return fail(demux, error);
  }
  priv->next_sequence = fragment.sequence + 1;
  const PmfFlowReturn ret = push_fragment(demux, fragment, body);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(demux, "pausing task, %s", pmf_flow_get_name(ret));
    pmf_base_demux_end_stream(base_of(demux), ret);
    pmf_pad_pause_task(src_pad(demux));
    return;
  }
  if (!adapt(demux, &error))
    return fail(demux, error);
}

// Sink pad's streaming thread: the playlist's bytes, kept until its end.
PmfFlowReturn chain(PmfBaseDemux *base, PmfBuffer *buffer) noexcept {
  auto *demux = PMF_HLS_DEMUX(base);
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  const std::size_t size = PMF_BUFFER_SIZE(buffer);
  if (priv->text.size() + size > pmf::fragmented::kMaxPlaylist) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(demux, STREAM, DEMUX, ("The playlist is too long."), (NULL));
    return PMF_FLOW_ERROR;
  }
  priv->text.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)), size);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// The URI of the playlist: the upstream URI query's answer, else the URI of the upstream
// element when it is a URI handler; "" when neither says.
std::string upstream_uri(PmfPad *sink) {
  std::string uri;
  PmfQuery *query = pmf_query_new_uri();
  if (pmf_pad_peer_query(sink, query)) {
    gchar *text = nullptr;
    pmf_query_parse_uri(query, &text);
    uri = text ? text : "";
    g_free(text);
  }
  pmf_query_unref(query);
  if (!uri.empty())
    return uri;
  PmfPad *peer = pmf_pad_get_peer(sink);
  if (peer == nullptr)
    return "";
  PmfElement *upstream = pmf_pad_get_parent_element(peer);
  pmf_object_unref(peer);
  if (upstream == nullptr)
    return "";
  if (PMF_IS_URI_HANDLER(upstream)) {
    const gchar *text = pmf_uri_handler_get_uri(PMF_URI_HANDLER(upstream));
    uri = text ? text : "";
  }
  pmf_object_unref(upstream);
  return uri;
}

// Sink pad's streaming thread: at the end of the playlist, the task starts; no event of
// upstream's goes on.
gboolean sink_event(PmfBaseDemux *base, PmfEvent *event) noexcept {
  auto *demux = PMF_HLS_DEMUX(base);
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  const bool eos = PMF_EVENT_TYPE(event) == PMF_EVENT_EOS;
  pmf_event_unref(event);
  if (!eos || priv->started)
    return TRUE;
  priv->started = true;
  priv->uri = upstream_uri(base->sinkpad);
  PMF_DEBUG_OBJECT(demux, "playlist of %zu bytes from \"%s\"", priv->text.size(),
                   priv->uri.c_str());
  return pmf_pad_start_task(src_pad(demux), loop, demux);
}

// Application thread, the source pad flushing: leaving push mode stops the fetching and the
// task (a fetch failing now is no error).
gboolean src_activate_push(PmfPad *pad, gboolean active) noexcept {
  if (active)
    return TRUE;
  auto *demux = PMF_HLS_DEMUX(PMF_PAD_PARENT(pad));
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  priv->flushing.store(true);
  set_stopping(demux, true);
  priv->fetcher.cancel();
  return pmf_pad_stop_task(pad);
}

// Application thread, the pads inactive: back to a state with no playlist.
gboolean reset(PmfBaseDemux *base) noexcept {
  auto *demux = PMF_HLS_DEMUX(base);
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  priv->fetcher.reset();
  priv->text.clear();
  priv->uri.clear();
  priv->started = false;
  priv->master.reset();
  priv->media = pmf::fragmented::Playlist();
  priv->next_sequence = -1;
  priv->discont = true;
  priv->have_caps = false;
  priv->position = 0;
  priv->last_reload_changed = true;
  priv->keys.clear();
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    priv->locked.get(demux).vod = false;
    priv->locked.get(demux).duration = -1;
  }
  priv->flushing.store(false);
  set_stopping(demux, false);
  return TRUE;
}

// Application thread, task stopped and the source pad's stream lock held: the fragment
// playing at |target| becomes the next one, and a segment from its start the next event.
void seek_to_fragment(PmfHLSDemux *demux, guint64 target, double rate, gint64 stop) {
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  guint64 start = 0;
  std::int64_t sequence = priv->media.fragments.empty()
                              ? 0
                              : priv->media.fragments.back().sequence + 1;  // past the end
  for (const auto &f : priv->media.fragments) {
    if (target < start + f.duration) {
      sequence = f.sequence;
      break;
    }
    start += f.duration;
  }
  PMF_DEBUG_OBJECT(
      demux, "seek to %" PMF_TIME_FORMAT ": fragment %" G_GINT64_FORMAT " from %" PMF_TIME_FORMAT,
      PMF_TIME_ARGS(target), sequence, PMF_TIME_ARGS(start));
  priv->next_sequence = sequence;
  priv->position = start;
  priv->discont = true;
  PmfBaseDemux *base = base_of(demux);
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    PmfSegment &segment = base->segment;
    segment.rate = rate;
    segment.start = segment.time = segment.last_stop = gint64(start);
    segment.stop = stop;
  }
  base->need_segment = TRUE;
}

// Application thread: a seek in time within a complete playlist, to the start of the
// fragment that holds the asked position. The fetching task runs on the source pad, so the
// seek stops and restarts that task itself.
bool handle_seek(PmfHLSDemux *demux, PmfEvent *event) {
  PmfHLSDemuxPrivate *priv = priv_of(demux);
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  bool vod;
  gint64 duration;
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    vod = priv->locked.get(demux).vod;
    duration = priv->locked.get(demux).duration;
  }
  if (format != PMF_FORMAT_TIME || rate <= 0 || !vod) {
    PMF_DEBUG_OBJECT(demux, "seek refused: %s",
                     !vod ? "live or not yet loaded" : "not forwards in time");
    return false;
  }
  PmfPad *src = src_pad(demux);
  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;
  if (flush) {
    priv->flushing.store(true);
    pmf_base_demux_push_event(base_of(demux), pmf_event_new_flush_start());
    priv->fetcher.cancel();
  }
  pmf_pad_pause_task(src);
  pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(src));
  if (flush) {
    pmf_base_demux_push_event(base_of(demux), pmf_event_new_flush_stop());
    priv->fetcher.reset();
    priv->flushing.store(false);
  }
  gint64 target = start;
  if (start_type == PMF_SEEK_TYPE_NONE)
    target = gint64(priv->position);
  else if (start_type == PMF_SEEK_TYPE_CUR)
    target = gint64(priv->position) + start;
  else if (start_type == PMF_SEEK_TYPE_END)
    target = duration + start;
  target = CLAMP(target, 0, duration);
  seek_to_fragment(demux, guint64(target), rate, stop_type == PMF_SEEK_TYPE_SET ? stop : -1);
  pmf_pad_start_task(src, loop, demux);
  return true;
}

// Application thread (or downstream's): a seek (transfer full); the base sends other events
// upstream.
gboolean push_seek(PmfBaseDemux *base, PmfEvent *event) noexcept {
  const bool taken = handle_seek(PMF_HLS_DEMUX(base), event);
  pmf_event_unref(event);
  return taken;
}

// Any thread: whether the playlist is complete, and then its duration.
gboolean seekable(PmfBaseDemux *base) noexcept {
  PmfHLSDemuxPrivate *priv = priv_of(PMF_HLS_DEMUX(base));
  pmf::MutexGuard guard(pmf::object_lock(base));
  return priv->locked.get(base).vod;
}

gint64 duration(PmfBaseDemux *base) noexcept {
  PmfHLSDemuxPrivate *priv = priv_of(PMF_HLS_DEMUX(base));
  pmf::MutexGuard guard(pmf::object_lock(base));
  return priv->locked.get(base).duration;
}

// Any thread: the duration and seekability of the fragments' stream are ours alone (upstream
// holds only the playlist); other queries go to the base.
gboolean src_query(PmfBaseDemux *base, PmfPad *pad, PmfQuery *query) noexcept {
  const PmfQueryType type = PMF_QUERY_TYPE(query);
  if (type == PMF_QUERY_DURATION || type == PMF_QUERY_SEEKING)
    return pmf_base_demux_answer_time_query(base, query);
  return PMF_BASE_DEMUX_CLASS(pmf_hls_demux_parent_class)->src_query(base, pad, query);
}

const PmfQueryType *src_query_types(PmfPad *) noexcept {
  static const PmfQueryType types[] = {PMF_QUERY_DURATION, PMF_QUERY_SEEKING, PmfQueryType(0)};
  return types;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfHLSDemuxPrivate *priv = priv_of(PMF_HLS_DEMUX(object));
  pmf::MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_FRAGMENTS_CACHE:
      priv->locked.get(object).fragments_cache = g_value_get_uint(value);
      break;
    case PROP_BITRATE_SWITCH_TOLERANCE:
      priv->locked.get(object).switch_tolerance = g_value_get_float(value);
      break;
    case PROP_CONNECTION_SPEED:
      priv->locked.get(object).connection_speed = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfHLSDemuxPrivate *priv = priv_of(PMF_HLS_DEMUX(object));
  pmf::MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_FRAGMENTS_CACHE:
      g_value_set_uint(value, priv->locked.get(object).fragments_cache);
      break;
    case PROP_BITRATE_SWITCH_TOLERANCE:
      g_value_set_float(value, priv->locked.get(object).switch_tolerance);
      break;
    case PROP_CONNECTION_SPEED:
      g_value_set_uint(value, priv->locked.get(object).connection_speed);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  pmf_hls_demux_private_delete(PMF_HLS_DEMUX(object));
  G_OBJECT_CLASS(pmf_hls_demux_parent_class)->finalize(object);
}

}  // namespace

static void pmf_hls_demux_class_init(PmfHLSDemuxClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  constexpr auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_FRAGMENTS_CACHE,
      g_param_spec_uint("fragments-cache", "Fragments cache",
                        "Number of fragments needed to be cached to start playing", 2, G_MAXUINT,
                        kDefaultFragmentsCache, flags));
  g_object_class_install_property(
      gobject_class, PROP_BITRATE_SWITCH_TOLERANCE,
      g_param_spec_float("bitrate-switch-tolerance", "Bitrate switch tolerance",
                         "Tolerance with respect of the fragment duration to switch to "
                         "a different bitrate if the client is too slow/fast.",
                         0, 1, kDefaultSwitchTolerance, flags));
  g_object_class_install_property(
      gobject_class, PROP_CONNECTION_SPEED,
      g_param_spec_uint("connection-speed", "Connection Speed",
                        "Network connection speed in kbps (0 = unknown)", 0, G_MAXUINT / 1000, 0,
                        flags));
  PmfBaseDemuxClass *demux_class = PMF_BASE_DEMUX_CLASS(klass);
  demux_class->start = reset;
  demux_class->stop = reset;
  demux_class->chain = chain;
  demux_class->sink_event = sink_event;
  demux_class->push_seek = push_seek;
  demux_class->seekable = seekable;
  demux_class->duration = duration;
  demux_class->src_query = src_query;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "HLS Demuxer", "Demuxer/URIList",
                                       "HTTP Live Streaming demuxer",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_hls_demux_init(PmfHLSDemux *demux) {
  pmf_hls_demux_private_new(demux);
  // The playlist is always pushed, even by an upstream that serves ranges.
  pmf_pad_set_activate_function(base_of(demux)->sinkpad, nullptr);
  PmfPad *src = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(src);
  pmf_pad_set_query_type_function(src, src_query_types);
  pmf_pad_set_activatepush_function(src, src_activate_push);
  pmf_base_demux_add_src_pad(base_of(demux), src);
}
