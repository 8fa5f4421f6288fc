// DemoPlayer: a "playbin" with "scaletempo" in its audio path.

#include "demo-player.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/pmf.h>

#include <algorithm>

// GLib drops debug messages by default; naming this domain in G_MESSAGES_DEBUG shows them.
#define PLAYER_LOG_DOMAIN "tempo-player-module"
#define player_log(...) g_log(PLAYER_LOG_DOMAIN, G_LOG_LEVEL_DEBUG, __VA_ARGS__)

namespace {

// PROP_0 takes up zero because GObject property ids must be positive.
enum {
  PROP_0,
  PROP_RATE,
  PROP_STRIDE,
  PROP_OVERLAP,
  PROP_SEARCH,
  PROP_DISABLED,
};

enum {
  SIGNAL_ERROR,
  SIGNAL_RATE_CHANGE,
  SIGNAL_PLAYING_STARTED,
  SIGNAL_PLAYING_PAUSED,
  SIGNAL_PLAYING_ENDED,
  LAST_SIGNAL
};

// Indexed by the enum above and filled in demo_player_class_init, before any instance exists to
// emit them.
guint signals[LAST_SIGNAL];

// The caller of set_state_and_wait is blocked for up to this long.
constexpr PmfClockTime kStateWait = 10 * PMF_SECOND;

}  // namespace

// The lock covers the rate alone, the one field segment_probe touches from streaming threads. The
// others are used without it, so a probe must not start to read or write them.
struct DemoPlayerPrivate {
  pmf::Mutex lock;
  // Written by the audio sinks' event probes from streaming threads.
  gdouble rate PMF_GUARDED_BY(lock) = 1.0;
  // Made in demo_player_init, ahead of any pipeline, so the tempo parameters can be set and read
  // before a file is loaded. The player holds its own reference.
  PmfElement *scaletempo = nullptr;
  // Null until build_pipeline has succeeded once; later files reuse the same playbin.
  PmfElement *pipeline = nullptr;
  gboolean is_disabled = FALSE;
  // The two alternatives for the playbin's "audio-sink": a bin that begins with scaletempo, and a
  // bare sink without it, where a rate change shifts the pitch too.
  PmfElement *scaletempo_line = nullptr;
  PmfElement *scalerate_line = nullptr;
  // Set after a successful seek. A flushing seek makes the pipeline settle into its state again,
  // and on_state_changed would otherwise announce that as a new start or pause.
  gboolean ignore_state_change = FALSE;
};

// GObject hands out zeroed private memory without running C++ constructors, hence the
// demo_player_private_new and demo_player_private_delete pair in demo_player_init and finalize.
G_DEFINE_TYPE_WITH_PRIVATE(DemoPlayer, demo_player, G_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(DemoPlayer, demo_player, DemoPlayerPrivate)

namespace {

DemoPlayerPrivate *priv_of(DemoPlayer *player) {
  return static_cast<DemoPlayerPrivate *>(demo_player_get_instance_private(player));
}

// Returns a copy and releases the lock at once, so callers hold no lock while they seek or emit
// signals.
gdouble current_rate(DemoPlayerPrivate *priv) {
  pmf::MutexGuard guard(&priv->lock);
  return priv->rate;
}

void emit_error(DemoPlayer *player, const gchar *message) {
  g_signal_emit(player, signals[SIGNAL_ERROR], 0, message);
}

// Without media every operation is answered with the same error.
bool have_pipeline(DemoPlayer *player) {
  // Operations call this first, because helpers such as pipeline_state and change_rate use the
  // pipeline without checking it.
  if (priv_of(player)->pipeline)
    return true;
  emit_error(player, "No media loaded");
  return false;
}

// Requests |state| and waits up to ten seconds for an asynchronous answer; anything but
// success emits |error_message|.
bool set_state_and_wait(DemoPlayer *player, PmfState state, const gchar *error_message) {
  PmfElement *pipeline = priv_of(player)->pipeline;
  PmfStateChangeReturn ret = pmf_element_set_state(pipeline, state);
  // If the wait runs out, the answer is still not SUCCESS and counts as a failure. The requested
  // change is not taken back in that case.
  if (ret == PMF_STATE_CHANGE_ASYNC)
    ret = pmf_element_get_state(pipeline, nullptr, nullptr, kStateWait);
  if (ret != PMF_STATE_CHANGE_SUCCESS) {
    emit_error(player, error_message);
    return false;
  }
  return true;
}

PmfState pipeline_state(DemoPlayerPrivate *priv) {
  PmfState state = PMF_STATE_VOID_PENDING;
  // A timeout of zero asks without waiting, so during a change this gives the state reached so far
  // rather than the one being aimed at.
  pmf_element_get_state(priv->pipeline, &state, nullptr, 0);
  return state;
}

// Declared early because change_rate falls back to pausing.
void do_pause(DemoPlayer *player);

// A rate change by a flushing accurate seek at |second|, or at the current position when it
// is negative. The stored rate follows from the segments the sinks receive.
void change_rate(DemoPlayer *player, gdouble new_rate, gint second) {
  DemoPlayerPrivate *priv = priv_of(player);
  // Zero is not a usable seek rate. It arrives here from a set rate of 0 or a scale of 0, and the
  // stored rate keeps its old value. If playback is already paused, do_pause adds its own "Already
  // paused" error.
  if (new_rate == 0) {
    emit_error(player, "Cannot set playback to zero.  Pausing instead.");
    do_pause(player);
    return;
  }
  PmfSeekType start_type = PMF_SEEK_TYPE_SET;
  gint64 start = 0;
  if (second >= 0) {
    // Widened to 64 bits before multiplying, as a gint could not hold the product.
    start = second * static_cast<gint64>(PMF_SECOND);
  } else {
    PmfFormat format = PMF_FORMAT_TIME;
    // Queried directly rather than through demo_player_get_position, which would cut the position
    // to whole seconds and make each rate change jump back a little. If the position is unknown,
    // the seek leaves it alone and changes just the rate.
    if (!pmf_element_query_position(priv->pipeline, &format, &start))
      start_type = PMF_SEEK_TYPE_NONE;
  }
  PmfEvent *seek =
      pmf_event_new_seek(new_rate, PMF_FORMAT_TIME,
                         static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE),
                         start_type, start, PMF_SEEK_TYPE_NONE, -1);
  if (pmf_element_send_event(priv->pipeline, seek))
    priv->ignore_state_change = TRUE;
  else
    emit_error(player, "Unable to change playback rate");
}

// Streaming thread: each segment's effective rate becomes the player's rate.
gboolean segment_probe(PmfPad *, PmfEvent *event, gpointer data) {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_NEWSEGMENT)
    return TRUE;
  auto *player = static_cast<DemoPlayer *>(data);
  DemoPlayerPrivate *priv = priv_of(player);
  gdouble rate = 1.0, applied_rate = 1.0;
  pmf_event_parse_new_segment_full(event, nullptr, &rate, &applied_rate, nullptr, nullptr, nullptr,
                                   nullptr);
  // The product is the same whichever element does the work. At 1.5 times speed scaletempo
  // consumes the rate, so its sink sees rate 1.0 and applied rate 1.5; the bare sink sees 1.5 and
  // 1.0. Both give 1.5.
  const gdouble effective = rate * applied_rate;
  // Carried out of the locked block so that the signal is emitted after the lock is released. A
  // handler that reads the "rate" property takes the same lock and would deadlock otherwise.
  // Handlers run on the streaming thread, and segments that repeat the known rate emit nothing.
  bool changed;
  {
    pmf::MutexGuard guard(&priv->lock);
    changed = priv->rate != effective;
    if (changed)
      priv->rate = effective;
  }
  if (changed)
    g_signal_emit(player, signals[SIGNAL_RATE_CHANGE], 0, effective);
  return TRUE;
}

// The probe gets the player as a plain pointer without a reference, so streaming must have stopped
// before the player's private data goes away; finalize sees to that. The pad reference is needed
// just while the probe is added.
void watch_segments(DemoPlayer *player, PmfElement *sink) {
  PmfPad *pad = pmf_element_get_static_pad(sink, "sink");
  pmf_pad_add_event_probe(pad, G_CALLBACK(segment_probe), player);
  pmf_object_unref(pad);
}

// A null result is printed but not fatal here. The caller decides: build_pipeline gives up without
// a converter, resampler or main audio sink, yet goes on without the optional sinks.
PmfElement *make_element(const gchar *factory, const gchar *name) {
  PmfElement *element = pmf_element_factory_make(factory, name);
  if (!element)
    g_print("element could not be created: %s/%s\n", factory, name);
  return element;
}

// A failed link is only logged, and the build carries on.
void link_elements(PmfElement *from, PmfElement *to) {
  if (!pmf_element_link(from, to))
    g_warning("Failed to link elements: %s -> %s", PMF_OBJECT_NAME(from), PMF_OBJECT_NAME(to));
}

void on_state_changed(PmfBus *, PmfMessage *message, gpointer data) {
  auto *player = static_cast<DemoPlayer *>(data);
  DemoPlayerPrivate *priv = priv_of(player);
  // Elements inside the playbin post state changes on the same bus; those of the pipeline itself
  // are the ones that count.
  if (PMF_MESSAGE_SRC(message) != PMF_OBJECT(priv->pipeline))
    return;
  PmfState old_state, new_state, pending;
  pmf_message_parse_state_changed(message, &old_state, &new_state, &pending);
  player_log("state changed from %s to %s, pending %s", pmf_element_state_get_name(old_state),
             pmf_element_state_get_name(new_state), pmf_element_state_get_name(pending));
  // Intermediate steps still have a target pending. Going from NULL to PLAYING passes through
  // PAUSED with PLAYING pending, and reporting that step would announce a pause that never
  // happened.
  if (pending != PMF_STATE_VOID_PENDING)
    return;
  if (priv->ignore_state_change) {
    // One settled change is swallowed per flag, then reporting resumes.
    priv->ignore_state_change = FALSE;
    return;
  }
  if (new_state == PMF_STATE_PAUSED)
    g_signal_emit(player, signals[SIGNAL_PLAYING_PAUSED], 0);
  else if (new_state == PMF_STATE_PLAYING)
    g_signal_emit(player, signals[SIGNAL_PLAYING_STARTED], 0);
}

// This only announces the end. State and position are left as they are, so what follows is up to
// the listener.
void on_eos(PmfBus *, PmfMessage *, gpointer data) {
  g_signal_emit(data, signals[SIGNAL_PLAYING_ENDED], 0);
}

// The playbin with the tempo-scaling audio line; false when none could be built.
bool build_pipeline(DemoPlayer *player) {
  DemoPlayerPrivate *priv = priv_of(player);
  PmfElement *playbin = make_element("playbin", "playbin");
  if (!playbin) {
    emit_error(player, "Could not build player");
    return false;
  }
  const gchar *audiosink_factory = "autoaudiosink";
  // The lookup is a test for the plugin's presence, so its reference is dropped at once. When it
  // is found, the sinks configured on the desktop replace the automatic choice.
  if (PmfPlugin *gconf = pmf_registry_find_plugin(pmf_registry_get_default(), "gconfelements")) {
    pmf_object_unref(gconf);
    // If this element cannot be made, the playbin keeps its own choice of video sink.
    if (PmfElement *vsink = make_element("gconfvideosink", "vsink"))
      g_object_set(playbin, "video_sink", vsink, NULL);
    audiosink_factory = "gconfaudiosink";
  }

  PmfElement *audioline = pmf_bin_new("audioline");
  PmfElement *format = make_element("audioconvert", "format");
  PmfElement *resample = make_element("audioresample", "resample");
  PmfElement *asink = make_element(audiosink_factory, "audio_sink");
  if (!format || !resample || !asink) {
    emit_error(player, "Could not build player");
    return false;
  }
  // Elements must share a parent before they can be linked, so adding comes first. The converter
  // and resampler sit after scaletempo to adapt its output to what the sink accepts.
  pmf_bin_add_many(PMF_BIN(audioline), priv->scaletempo, format, resample, asink, NULL);
  link_elements(priv->scaletempo, format);
  link_elements(format, resample);
  link_elements(resample, asink);
  PmfPad *tempo_sink = pmf_element_get_static_pad(priv->scaletempo, "sink");
  // The ghost pad exposes scaletempo's input as the bin's own "sink" pad, which lets the playbin
  // link to the whole bin as if it were a single sink.
  pmf_element_add_pad(audioline, pmf_ghost_pad_new("sink", tempo_sink));
  pmf_object_unref(tempo_sink);
  // Watched at the end of the line, behind scaletempo, where segments carry the applied rate that
  // segment_probe needs.
  watch_segments(player, asink);
  // Both audio paths are kept, so that they survive being swapped.
  priv->scaletempo_line = PMF_ELEMENT(g_object_ref_sink(audioline));
  g_object_set(playbin, "audio-sink", audioline, NULL);

  PmfBus *bus = pmf_element_get_bus(playbin);
  // The watch turns bus messages into signals delivered from the main loop, so the two handlers
  // below depend on that loop running.
  pmf_bus_add_signal_watch(bus);
  g_signal_connect(bus, "message::state-changed", G_CALLBACK(on_state_changed), player);
  g_signal_connect(bus, "message::eos", G_CALLBACK(on_eos), player);
  pmf_object_unref(bus);

  // The second path is optional: without it the build still succeeds. It gets its own segment
  // watch so that the rate is tracked whichever path is in use.
  if (PmfElement *scaling = make_element(audiosink_factory, "scaling_audio_sink")) {
    watch_segments(player, scaling);
    priv->scalerate_line = PMF_ELEMENT(g_object_ref_sink(scaling));
  }
  // From here on have_pipeline lets operations through.
  priv->pipeline = playbin;
  return true;
}

// A "file" URI of |text|: "file:///" texts as they are, any other text a file name (relative
// ones below the current directory). NULL after emitting the error.
gchar *uri_of(DemoPlayer *player, const gchar *text) {
  if (g_str_has_prefix(text, "file:///"))
    return g_strdup(text);
  gchar *cwd = g_get_current_dir();
  // g_filename_to_uri accepts absolute paths only, hence the current directory in front of
  // relative names.
  gchar *path = g_path_is_absolute(text) ? g_strdup(text) : g_build_filename(cwd, text, nullptr);
  g_free(cwd);
  GError *error = nullptr;
  gchar *uri = g_filename_to_uri(path, nullptr, &error);
  g_free(path);
  if (!uri) {
    gchar *message = g_strconcat("Could not load uri: ", error->message, NULL);
    emit_error(player, message);
    g_free(message);
    g_error_free(error);
  }
  return uri;
}

void do_load_uri(DemoPlayer *player, const gchar *text) {
  DemoPlayerPrivate *priv = priv_of(player);
  // The name is converted before the pipeline is touched, so a name that fails leaves the current
  // file playing.
  gchar *uri = uri_of(player, text);
  if (!uri)
    return;
  if (!priv->pipeline && !build_pipeline(player)) {
    g_free(uri);
    return;
  }
  player_log("Loading URI: %s", uri);
  // The new file continues at the old rate: kept before the new segments report theirs.
  const gdouble rate = current_rate(priv);
  // Read before the drop to NULL, which would hide whether the old file was playing. A pipeline
  // just built is not playing, so a first load ends up paused.
  const PmfState state = pipeline_state(priv);
  if (!set_state_and_wait(player, PMF_STATE_NULL, "Unable to load uri")) {
    g_free(uri);
    return;
  }
  g_object_set(priv->pipeline, "uri", uri, NULL);
  g_free(uri);
  // A new stream starts at rate 1, so just other rates need a seek. The pipeline has to reach
  // PAUSED first, because a seek needs a stream that is already set up; at 1.5 the file is paused,
  // sought at 1.5 and then put into its final state.
  if (rate != 0 && rate != 1) {
    if (!set_state_and_wait(player, PMF_STATE_PAUSED, "Unable to keep playback rate"))
      return;
    change_rate(player, rate, -1);
  }
  pmf_element_set_state(priv->pipeline,
                        state == PMF_STATE_PLAYING ? PMF_STATE_PLAYING : PMF_STATE_PAUSED);
}

void do_play(DemoPlayer *player) {
  if (!have_pipeline(player))
    return;
  DemoPlayerPrivate *priv = priv_of(player);
  // A repeated request is answered with an error rather than ignored.
  if (pipeline_state(priv) == PMF_STATE_PLAYING) {
    emit_error(player, "Already playing");
    return;
  }
  player_log("Starting to Play");
  // An asynchronous answer is not waited for. Only an immediate refusal is reported here; success
  // shows later as "playing-started" from on_state_changed.
  if (pmf_element_set_state(priv->pipeline, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
    emit_error(player, "Unable to start playback");
}

// Also reached from change_rate when the new rate is zero. As in do_play, "playing-paused" follows
// from the bus and not from this call.
void do_pause(DemoPlayer *player) {
  if (!have_pipeline(player))
    return;
  DemoPlayerPrivate *priv = priv_of(player);
  if (pipeline_state(priv) == PMF_STATE_PAUSED) {
    emit_error(player, "Already paused");
    return;
  }
  player_log("Starting to Pause");
  if (pmf_element_set_state(priv->pipeline, PMF_STATE_PAUSED) == PMF_STATE_CHANGE_FAILURE)
    emit_error(player, "Unable to pause playback");
}

// A flushing seek at the current rate to |second|.
void seek_to_second(DemoPlayer *player, gint second) {
  DemoPlayerPrivate *priv = priv_of(player);
  // A seek event sets the rate too, so the current one is passed along; a plain 1.0 would reset
  // it. The accurate flag of change_rate is left out, so the stream may settle near the requested
  // second.
  PmfEvent *seek = pmf_event_new_seek(current_rate(priv), PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                      PMF_SEEK_TYPE_SET, second * static_cast<gint64>(PMF_SECOND),
                                      PMF_SEEK_TYPE_NONE, -1);
  if (pmf_element_send_event(priv->pipeline, seek))
    priv->ignore_state_change = TRUE;
  else
    emit_error(player, "Seek failed");
}

void do_seek_by(DemoPlayer *player, gint seconds) {
  if (!have_pipeline(player))
    return;
  player_log("Seeking by: %i", seconds);
  const gint position = demo_player_get_position(player);
  if (position < 0) {
    emit_error(player, "Seek-by failed: could not determine position");
    return;
  }
  // Works in whole seconds and stops at the start: from 42.7 s, read as 42, +10 goes to 52, while
  // 3 with -10 goes to 0. The end of the file is not checked here.
  seek_to_second(player, std::max(0, position + seconds));
}

void do_seek_to(DemoPlayer *player, gint second) {
  if (!have_pipeline(player))
    return;
  player_log("Seeking to: %i", second);
  // Negative seconds count back from the end. With a duration of 200, -30 seeks to 170; with a
  // duration of 20 it is held at 0.
  if (second < 0) {
    const gint duration = demo_player_get_duration(player);
    if (duration < 0) {
      emit_error(player, "Seek-to failed: could not determine duration");
      return;
    }
    second = std::max(0, duration + second);
  }
  seek_to_second(player, second);
}

void do_set_rate(DemoPlayer *player, gdouble new_rate) {
  if (!have_pipeline(player))
    return;
  player_log("Setting Rate to: %3.2f", new_rate);
  // Skipping an equal rate avoids a needless flush. The comparison uses the rate last reported by
  // the sinks, not the one last asked for.
  if (new_rate != current_rate(priv_of(player)))
    change_rate(player, new_rate, -1);
}

void do_scale_rate(DemoPlayer *player, gdouble scale) {
  if (!have_pipeline(player))
    return;
  player_log("Scaling Rate by: %3.2f", scale);
  // Scaling builds on the rate the sinks last reported: 1.5 scaled by 1.2 asks for 1.8. A scale of
  // 0 ends in a pause through change_rate.
  if (scale != 1)
    change_rate(player, current_rate(priv_of(player)) * scale, -1);
}

// Whole seconds of a time query, or -1.
gint query_seconds(DemoPlayer *player, bool duration) {
  DemoPlayerPrivate *priv = priv_of(player);
  // Stays silent without media, unlike have_pipeline, so position and duration can be polled at
  // any time.
  if (!priv->pipeline)
    return -1;
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 value = -1;
  const gboolean answered = duration ? pmf_element_query_duration(priv->pipeline, &format, &value)
                                     : pmf_element_query_position(priv->pipeline, &format, &value);
  if (!answered || value < 0)
    return -1;
  // The division cuts off fractions: 59.9 s gives 59.
  return static_cast<gint>(value / PMF_SECOND);
}

gint do_get_position(DemoPlayer *player) {
  return query_seconds(player, false);
}

gint do_get_duration(DemoPlayer *player) {
  return query_seconds(player, true);
}

// Switches "scaletempo" out of (or back into) the audio path, keeping position, rate and
// play state.
void set_disabled(DemoPlayer *player, gboolean disabled) {
  DemoPlayerPrivate *priv = priv_of(player);
  priv->is_disabled = disabled;
  player_log("Scaletempo: %s", disabled ? "disabled" : "enabled");
  if (!priv->pipeline)
    return;
  // Position, rate and state are all read before the pipeline goes to NULL, which discards the
  // position.
  const gint position = demo_player_get_position(player);
  // Kept before the other path's first segment reports its rate.
  const gdouble rate = current_rate(priv);
  const PmfState state = pipeline_state(priv);
  // The audio sink is exchanged while the pipeline is stopped, so no data flows through either
  // path during the swap.
  if (!set_state_and_wait(player, PMF_STATE_NULL, "Unable to disable"))
    return;
  g_object_set(priv->pipeline, "audio-sink",
               disabled ? priv->scalerate_line : priv->scaletempo_line, NULL);
  // At the very start and at rate 1 there is nothing to restore. Otherwise, with position 42 and
  // rate 1.5, the pipeline is paused and sought to second 42 at 1.5.
  if (position > 0 || (rate != 0 && rate != 1)) {
    if (!set_state_and_wait(player, PMF_STATE_PAUSED, "Unable to keep playback position and rate"))
      return;
    // An unknown position of -1 is raised to 0, since change_rate reads a negative second as "stay
    // at the current position".
    change_rate(player, rate, std::max(position, 0));
  }
  pmf_element_set_state(priv->pipeline,
                        state == PMF_STATE_PLAYING ? PMF_STATE_PLAYING : PMF_STATE_PAUSED);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  auto *player = DEMO_PLAYER(object);
  DemoPlayerPrivate *priv = priv_of(player);
  switch (prop_id) {
    case PROP_STRIDE:
    case PROP_OVERLAP:
    case PROP_SEARCH:
      // Forwarded under the same name, so these properties must be called what scaletempo calls
      // its own. The player keeps no copy; get_property reads them back from the element.
      g_object_set_property(G_OBJECT(priv->scaletempo), pspec->name, value);
      break;
    case PROP_DISABLED:
      set_disabled(player, g_value_get_boolean(value));
      break;
    // "rate" has no case here because it is installed as read-only.
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  DemoPlayerPrivate *priv = priv_of(DEMO_PLAYER(object));
  switch (prop_id) {
    case PROP_RATE:
      g_value_set_double(value, current_rate(priv));
      break;
    case PROP_STRIDE:
    case PROP_OVERLAP:
    case PROP_SEARCH:
      g_object_get_property(G_OBJECT(priv->scaletempo), pspec->name, value);
      break;
    case PROP_DISABLED:
      g_value_set_boolean(value, priv->is_disabled);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) {
  DemoPlayerPrivate *priv = priv_of(DEMO_PLAYER(object));
  if (priv->pipeline) {
    // Going to NULL stops the streaming threads first. Their probes use the player's lock and
    // rate, which demo_player_private_delete destroys further down.
    pmf_element_set_state(priv->pipeline, PMF_STATE_NULL);
    pmf_object_unref(priv->pipeline);
  }
  // These references were taken in build_pipeline in addition to the playbin's own; both fields
  // are still null if no file was ever loaded.
  if (priv->scaletempo_line)
    pmf_object_unref(priv->scaletempo_line);
  if (priv->scalerate_line)
    pmf_object_unref(priv->scalerate_line);
  pmf_object_unref(priv->scaletempo);
  demo_player_private_delete(DEMO_PLAYER(object));
  // Chaining up comes last, as the private data belongs to the instance that the parent class
  // finishes off.
  G_OBJECT_CLASS(demo_player_parent_class)->finalize(object);
}

}  // namespace

static void demo_player_class_init(DemoPlayerClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->get_property = get_property;
  gobject_class->set_property = set_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(gobject_class, PROP_RATE,
                                  g_param_spec_double("rate", "Rate", "Current playback rate", -128,
                                                      128, 1.0, G_PARAM_READABLE));
  // GObject clamps values to the declared range before set_property sees them. The default given
  // here is descriptive and is not pushed to scaletempo, because the property lacks a construct
  // flag.
  g_object_class_install_property(
      gobject_class, PROP_STRIDE,
      g_param_spec_uint("stride", "Stride Length", "Length in milliseconds to output each stride",
                        1, 10000, 60, G_PARAM_READWRITE));
  g_object_class_install_property(
      gobject_class, PROP_OVERLAP,
      g_param_spec_double("overlap", "Overlap Length", "Percentage of stride to overlap", 0, 1, 0.2,
                          G_PARAM_READWRITE));
  g_object_class_install_property(
      gobject_class, PROP_SEARCH,
      g_param_spec_uint("search", "Search Length",
                        "Length in milliseconds to search for best overlap position", 0, 10000, 14,
                        G_PARAM_READWRITE));
  g_object_class_install_property(
      gobject_class, PROP_DISABLED,
      g_param_spec_boolean("disabled", "disable scaletempo",
                           "Disable scaletempo and scale bothe tempo and pitch", FALSE,
                           G_PARAM_READWRITE));

  const GType type = G_TYPE_FROM_CLASS(klass);
  // The argument types must match what the emitting calls pass: a string for "error", a gdouble
  // for "rate-changed". The zero class offset means there is no default handler in the class.
  signals[SIGNAL_ERROR] = g_signal_new("error", type, G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr,
                                       nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
  signals[SIGNAL_RATE_CHANGE] = g_signal_new("rate-changed", type, G_SIGNAL_RUN_FIRST, 0, nullptr,
                                             nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_DOUBLE);
  signals[SIGNAL_PLAYING_STARTED] = g_signal_new("playing-started", type, G_SIGNAL_RUN_FIRST, 0,
                                                 nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  signals[SIGNAL_PLAYING_PAUSED] = g_signal_new("playing-paused", type, G_SIGNAL_RUN_FIRST, 0,
                                                nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  signals[SIGNAL_PLAYING_ENDED] = g_signal_new("playing-ended", type, G_SIGNAL_RUN_FIRST, 0,
                                               nullptr, nullptr, nullptr, G_TYPE_NONE, 0);

  // The public functions below dispatch through these slots, so a subclass can replace single
  // operations. Seeking and disabling also ask for position and duration that way.
  klass->scale_rate = do_scale_rate;
  klass->set_rate = do_set_rate;
  klass->load_uri = do_load_uri;
  klass->play = do_play;
  klass->pause = do_pause;
  klass->seek_by = do_seek_by;
  klass->seek_to = do_seek_to;
  klass->get_position = do_get_position;
  klass->get_duration = do_get_duration;
}

static void demo_player_init(DemoPlayer *player) {
  DemoPlayerPrivate *priv = demo_player_private_new(player);
  priv->scaletempo = pmf_element_factory_make("scaletempo", "scaletempo");
  // g_error aborts the program, so the rest of the code can rely on scaletempo being present.
  if (!priv->scaletempo)
    g_error("Unable to make scaletempo element.");
  // Owning a real reference keeps the element alive for the property functions, whether or not it
  // sits in a bin.
  pmf_object_ref_sink(priv->scaletempo);
}

// Like the wrappers below, this logs a critical warning and does nothing when given something
// other than a DemoPlayer.
void demo_player_scale_rate(DemoPlayer *player, gdouble scale) {
  g_return_if_fail(DEMO_IS_PLAYER(player));
  DEMO_PLAYER_GET_CLASS(player)->scale_rate(player, scale);
}

void demo_player_set_rate(DemoPlayer *player, gdouble new_rate) {
  g_return_if_fail(DEMO_IS_PLAYER(player));
  DEMO_PLAYER_GET_CLASS(player)->set_rate(player, new_rate);
}

void demo_player_load_uri(DemoPlayer *player, const gchar *uri) {
  g_return_if_fail(DEMO_IS_PLAYER(player));
  DEMO_PLAYER_GET_CLASS(player)->load_uri(player, uri);
}

void demo_player_play(DemoPlayer *player) {
  g_return_if_fail(DEMO_IS_PLAYER(player));
  DEMO_PLAYER_GET_CLASS(player)->play(player);
}

void demo_player_pause(DemoPlayer *player) {
  g_return_if_fail(DEMO_IS_PLAYER(player));
  DEMO_PLAYER_GET_CLASS(player)->pause(player);
}

void demo_player_seek_by(DemoPlayer *player, gint seconds) {
  g_return_if_fail(DEMO_IS_PLAYER(player));
  DEMO_PLAYER_GET_CLASS(player)->seek_by(player, seconds);
}

void demo_player_seek_to(DemoPlayer *player, gint second) {
  g_return_if_fail(DEMO_IS_PLAYER(player));
  DEMO_PLAYER_GET_CLASS(player)->seek_to(player, second);
}

gint demo_player_get_position(DemoPlayer *player) {
  // A wrong instance yields -1, the same value as an unknown position.
  g_return_val_if_fail(DEMO_IS_PLAYER(player), -1);
  return DEMO_PLAYER_GET_CLASS(player)->get_position(player);
}

gint demo_player_get_duration(DemoPlayer *player) {
  g_return_val_if_fail(DEMO_IS_PLAYER(player), -1);
  return DEMO_PLAYER_GET_CLASS(player)->get_duration(player);
}
