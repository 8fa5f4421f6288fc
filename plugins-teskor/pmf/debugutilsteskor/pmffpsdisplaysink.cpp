// "fpsdisplaysink": shows video and the rate at which it is rendered.

#include "plugins-teskor/pmf/debugutilsteskor/pmffpsdisplaysink.h"

#include <pmf/cxx/ref.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(fps_display_sink_debug);
#define PMF_CAT_DEFAULT fps_display_sink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Id 0 is reserved by GObject, so PROP_0 is a placeholder and the real ids start at 1.
enum {
  PROP_0,
  PROP_SYNC,
  PROP_TEXT_OVERLAY,
  PROP_VIDEO_SINK,
  PROP_FPS_UPDATE_INTERVAL,
  PROP_FRAMES_RENDERED,
  PROP_FRAMES_DROPPED,
  PROP_LAST_MESSAGE,
};

constexpr gboolean kDefaultSync = TRUE;
constexpr gboolean kDefaultTextOverlay = TRUE;
// In milliseconds: 500 gives two updates a second. start_updates multiplies it by PMF_MSECOND to
// get clock time.
constexpr gint kDefaultFpsUpdateInterval = 500;

}  // namespace

// Outside the unnamed namespaces because the type function it defines is needed by other files. It
// also declares fps_display_sink_parent_class, used for chaining up below.
G_DEFINE_TYPE(PmfFPSDisplaySink, fps_display_sink, PMF_TYPE_BIN)

namespace {

gint frames_dropped(PmfFPSDisplaySink *self) {
  return g_atomic_int_get(&self->frames_dropped);
}

// Rendered frames are not counted directly: they are the arrivals minus the late ones. 120 arrived
// and 5 reported late give 115. Both counters are atomic, so the clock thread and property readers
// need no lock.
gint frames_rendered(PmfFPSDisplaySink *self) {
  return g_atomic_int_get(&self->frames_arrived) - frames_dropped(self);
}

// Counts the frames reaching the video sink and the late ones it reports. Streaming thread
// (buffers), the thread of the quality-of-service event (events).
gboolean on_video_sink_data(PmfPad *, PmfMiniObject *data, gpointer user_data) noexcept {
  auto *self = static_cast<PmfFPSDisplaySink *>(user_data);
  if (PMF_IS_BUFFER(data)) {
    g_atomic_int_inc(&self->frames_arrived);
  } else if (PMF_IS_EVENT(data) && PMF_EVENT_TYPE(PMF_EVENT_CAST(data)) == PMF_EVENT_QOS) {
    // Only a positive jitter means a late frame. With 0 or a negative value, a frame on time or
    // early, the event leaves the count alone.
    PmfClockTimeDiff jitter = 0;
    pmf_event_parse_qos(PMF_EVENT_CAST(data), nullptr, &jitter, nullptr);
    if (jitter > 0)
      g_atomic_int_inc(&self->frames_dropped);
  }
  // TRUE lets the buffer or event continue; FALSE would make the probe swallow it.
  return TRUE;
}

// Lets callers skip a sink that lacks the property; g_object_set would print a warning for an
// unknown name.
bool has_property(PmfElement *element, const char *name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

// Puts the video sink, and the overlay when wanted and available, behind the sink pad.
// State change (application thread).
bool build(PmfFPSDisplaySink *self) {
  // Takes a snapshot and a reference of its own, then lets the lock go, since the calls below
  // create elements, link pads and may post errors, none of which should run under the object
  // lock.
  pmf::object_lock(self)->lock();
  const bool built = self->built != FALSE;
  const bool use_overlay = self->use_text_overlay != FALSE;
  const gboolean sync = self->sync;
  pmf::ObjectRef<PmfElement> video_sink(pmf::kNewRef, self->video_sink);
  pmf::object_lock(self)->unlock();
  // A later rise from NULL to READY finds the inside still in place and reuses it, including the
  // probe, which would count each frame twice if added again.
  if (built)
    return true;
  if (!video_sink) {
    PmfElement *made = pmf_element_factory_make("autovideosink", "fps-display-video_sink");
    if (made == nullptr) {
      PMF_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN, (nullptr),
                        ("no \"video-sink\" given and no \"autovideosink\" to make one"));
      return false;
    }
    // A fresh element comes with a floating reference. ref_sink turns it into an owned one, which
    // the smart pointer adopts, so both ways of getting a sink leave exactly one reference to
    // release here.
    video_sink = pmf::ObjectRef<PmfElement>(pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(made)));
  }
  // Hands on a "sync" value set before the sink existed; once built is set, set_property forwards
  // changes itself.
  if (has_property(video_sink.get(), "sync"))
    g_object_set(video_sink.get(), "sync", sync, nullptr);
  if (!pmf_bin_add(PMF_BIN(self), video_sink.get())) {
    PMF_ELEMENT_ERROR(self, CORE, STATE_CHANGE, (nullptr), ("could not add the video sink"));
    return false;
  }
  pmf::ObjectRef<PmfPad> target(pmf::kAdopt, pmf_element_get_static_pad(video_sink.get(), "sink"));
  if (!target) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("the video sink has no sink pad"));
    return false;
  }
  // The probe sits on the video sink's own pad, even when an overlay is put in front. It thus sees
  // the buffers that really reach the sink and the quality-of-service events the sink sends
  // upstream.
  const gulong probe = pmf_pad_add_data_probe(target.get(), G_CALLBACK(on_video_sink_data), self);

  PmfElement *overlay = nullptr;
  if (use_overlay) {
    overlay = pmf_element_factory_make("textoverlay", "fps-display-text-overlay");
    // A missing overlay is no failure: the sink works without it, the ghost pad leads straight to
    // the video sink, and the rates appear in "last-message" only.
    if (overlay == nullptr) {
      PMF_WARNING_OBJECT(self, "no \"textoverlay\": the rates are not drawn");
    } else {
      g_object_set(overlay, "font-desc", "Sans 15", nullptr);
      pmf_bin_add(PMF_BIN(self), overlay);
      if (!pmf_element_link_pads(overlay, "src", video_sink.get(), "sink")) {
        PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr),
                          ("could not link the text overlay to the video sink"));
        return false;
      }
      // With an overlay in the chain, the ghost pad has to lead to the overlay's video input
      // instead of the video sink.
      target =
          pmf::ObjectRef<PmfPad>(pmf::kAdopt, pmf_element_get_static_pad(overlay, "video_sink"));
    }
  }
  if (!pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->ghost_pad), target.get())) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("could not point the sink pad inside"));
    return false;
  }
  // Everything is published under one lock and only after linking succeeded, so a property call
  // sees either the unbuilt state or the complete one. The early returns above leave built at
  // FALSE.
  pmf::object_lock(self)->lock();
  // A sink made here is not yet in the field and gets a reference of its own there, which dispose
  // gives back. A sink from the application is normally already there and keeps the reference it
  // has.
  if (self->video_sink != video_sink.get()) {
    if (self->video_sink != nullptr)
      pmf_object_unref(self->video_sink);
    self->video_sink = PMF_ELEMENT(pmf_object_ref(video_sink.get()));
  }
  // Stored without a reference, as the bin holds the overlay; dispose accordingly clears the field
  // without an unref. Null means that no rates are drawn.
  self->text_overlay = overlay;
  self->probe_id = probe;
  self->built = TRUE;
  pmf::object_lock(self)->unlock();
  return true;
}

// Writes the counts and rates into "last-message" and the overlay. Clock thread.
gboolean update(PmfClock *, PmfClockTime time, PmfClockID, gpointer data) noexcept {
  auto *self = static_cast<PmfFPSDisplaySink *>(data);
  // A tick without a valid time offers nothing to measure against, so counts, times and message
  // stay as they were.
  if (!PMF_CLOCK_TIME_IS_VALID(time))
    return FALSE;
  const gint rendered = frames_rendered(self);
  const gint dropped = frames_dropped(self);
  // The first tick after start_updates only records the time and the count, because a rate needs
  // two points.
  if (!PMF_CLOCK_TIME_IS_VALID(self->start_time)) {
    self->start_time = self->last_time = time;
    self->last_rendered = rendered;
    return TRUE;
  }
  const gdouble since_last = static_cast<gdouble>(time - self->last_time) / PMF_SECOND;
  const gdouble since_start = static_cast<gdouble>(time - self->start_time) / PMF_SECOND;
  // Example: 115 rendered now, 100 at the last tick 0.5 s ago and a start 4 s ago give a current
  // rate of 15 / 0.5 = 30.00 and an average of 115 / 4 = 28.75. The tests for 0 avoid a division
  // by zero when two ticks carry the same time.
  const gdouble current = since_last > 0 ? (rendered - self->last_rendered) / since_last : 0.0;
  const gdouble average = since_start > 0 ? rendered / since_start : 0.0;
  self->last_time = time;
  self->last_rendered = rendered;

  gchar *text = g_strdup_printf("rendered: %d, dropped: %d, current: %.2f, average: %.2f", rendered,
                                dropped, current, average);
  pmf::object_lock(self)->lock();
  pmf::ObjectRef<PmfElement> overlay(pmf::kNewRef, self->text_overlay);
  // After the swap, text holds the previous message, which is freed outside the lock. Readers of
  // "last-message" copy it under the lock and so never see a freed string.
  std::swap(self->last_message, text);
  pmf::object_lock(self)->unlock();
  g_free(text);
  if (overlay) {
    pmf::object_lock(self)->lock();
    // text no longer points to the new message, so a copy is taken from the field, under the lock.
    // The overlay's property is then set without the lock, because that runs the code of another
    // element.
    pmf::GCharPtr shown(g_strdup(self->last_message));
    pmf::object_lock(self)->unlock();
    g_object_set(overlay.get(), "text", shown.get(), nullptr);
  }
  // Emitted with the lock released: a handler is likely to read the property, and get_property
  // takes the same lock.
  g_object_notify(G_OBJECT(self), "last-message");
  return TRUE;
}

// Starts the periodic update on the pipeline's clock. State change (application thread).
void start_updates(PmfFPSDisplaySink *self) {
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(PMF_ELEMENT(self)));
  if (!clock) {
    PMF_DEBUG_OBJECT(self, "no clock: no updates");
    return;
  }
  pmf::object_lock(self)->lock();
  const PmfClockTime interval = static_cast<PmfClockTime>(self->fps_update_interval) * PMF_MSECOND;
  pmf::object_lock(self)->unlock();
  // Reset before the periodic wait is armed, because from then on update uses both fields on the
  // clock thread without a lock. The invalid start time is what makes the next tick a starting
  // point.
  self->start_time = PMF_CLOCK_TIME_NONE;
  self->last_time = PMF_CLOCK_TIME_NONE;
  // The first tick only takes the starting point.
  PmfClockID id = pmf_clock_new_periodic_id(clock.get(), pmf_clock_get_time(clock.get()), interval);
  pmf_clock_id_wait_async(id, update, self);
  pmf::object_lock(self)->lock();
  // The swap stores the new id and brings back an earlier one if there was any, which is then
  // cancelled and released. The field therefore owns at most one id.
  std::swap(self->update_id, id);
  pmf::object_lock(self)->unlock();
  if (id != nullptr) {
    pmf_clock_id_unschedule(id);
    pmf_clock_id_unref(id);
  }
}

// Taking the id out of the field under the lock means that just one caller gets to release it. A
// second call finds null and does nothing, so both the state change and dispose can call this.
void stop_updates(PmfFPSDisplaySink *self) {
  pmf::object_lock(self)->lock();
  PmfClockID id = self->update_id;
  self->update_id = nullptr;
  pmf::object_lock(self)->unlock();
  if (id != nullptr) {
    pmf_clock_id_unschedule(id);
    pmf_clock_id_unref(id);
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfFPSDisplaySink *self = PMF_FPS_DISPLAY_SINK(element);
  switch (transition) {
    // Built before the parent runs, so that the new children are in the bin when it takes its
    // children to READY.
    case PMF_STATE_CHANGE_NULL_TO_READY:
      if (!build(self))
        return PMF_STATE_CHANGE_FAILURE;
      break;
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      // Reset before the parent starts the transition, since the first buffers can arrive while it
      // is under way. The counts survive a pause and start over only after a return to READY.
      g_atomic_int_set(&self->frames_arrived, 0);
      g_atomic_int_set(&self->frames_dropped, 0);
      break;
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      stop_updates(self);
      break;
    default:
      break;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(fps_display_sink_parent_class)->change_state(element, transition);
  // Started after the parent has made the change, and not if it failed, so that no updates run for
  // a sink that never got to PLAYING. stop_updates is called before the parent on the way back.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_PLAYING && ret != PMF_STATE_CHANGE_FAILURE)
    start_updates(self);
  return ret;
}

// Each case takes the lock itself instead of holding it around the switch, because some have to
// call into other objects with the lock released.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfFPSDisplaySink *self = PMF_FPS_DISPLAY_SINK(object);
  switch (prop_id) {
    case PROP_SYNC: {
      pmf::object_lock(self)->lock();
      self->sync = g_value_get_boolean(value);
      // Before build the value is just stored, as build applies it. Afterwards the sink is
      // referenced under the lock, so it stays alive while its property is set outside.
      pmf::ObjectRef<PmfElement> video_sink(pmf::kNewRef, self->built ? self->video_sink : nullptr);
      pmf::object_lock(self)->unlock();
      if (video_sink && has_property(video_sink.get(), "sync"))
        g_object_set_property(G_OBJECT(video_sink.get()), "sync", value);
      break;
    }
    case PROP_TEXT_OVERLAY:
      pmf::object_lock(self)->lock();
      if (self->built)
        g_warning("%s: \"text-overlay\" applies before READY only", PMF_OBJECT_NAME(self));
      else
        self->use_text_overlay = g_value_get_boolean(value);
      pmf::object_lock(self)->unlock();
      break;
    case PROP_VIDEO_SINK: {
      // The pointer is borrowed from the value, hence the reference taken below. Null is accepted
      // and makes build fall back to "autovideosink".
      auto *sink = static_cast<PmfElement *>(g_value_get_object(value));
      pmf::object_lock(self)->lock();
      if (self->built) {
        pmf::object_lock(self)->unlock();
        g_warning("%s: \"video-sink\" applies before READY only", PMF_OBJECT_NAME(self));
        break;
      }
      if (sink != nullptr)
        pmf_object_ref_sink(sink);
      // Afterwards sink holds the previous element. It is released outside the lock, because
      // dropping the last reference would run its dispose code.
      std::swap(self->video_sink, sink);
      pmf::object_lock(self)->unlock();
      if (sink != nullptr)
        pmf_object_unref(sink);
      break;
    }
    // A running periodic wait keeps its interval; the new one is read when start_updates runs
    // next.
    case PROP_FPS_UPDATE_INTERVAL:
      pmf::object_lock(self)->lock();
      self->fps_update_interval = g_value_get_int(value);
      pmf::object_lock(self)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfFPSDisplaySink *self = PMF_FPS_DISPLAY_SINK(object);
  // The two counts come from atomics and need no lock, so they are answered before it is taken.
  switch (prop_id) {
    case PROP_FRAMES_RENDERED:
      g_value_set_uint(value, static_cast<guint>(frames_rendered(self)));
      return;
    case PROP_FRAMES_DROPPED:
      g_value_set_uint(value, static_cast<guint>(frames_dropped(self)));
      return;
    default:
      break;
  }
  pmf::object_lock(self)->lock();
  switch (prop_id) {
    case PROP_SYNC:
      g_value_set_boolean(value, self->sync);
      break;
    case PROP_TEXT_OVERLAY:
      g_value_set_boolean(value, self->use_text_overlay);
      break;
    case PROP_VIDEO_SINK:
      g_value_set_object(value, self->video_sink);
      break;
    case PROP_FPS_UPDATE_INTERVAL:
      g_value_set_int(value, self->fps_update_interval);
      break;
    case PROP_LAST_MESSAGE:
      // g_value_set_string copies, and it has to do so under the lock, because update may replace
      // and free the message at any moment.
      g_value_set_string(value, self->last_message);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(self)->unlock();
}

void dispose(GObject *object) noexcept {
  PmfFPSDisplaySink *self = PMF_FPS_DISPLAY_SINK(object);
  // The periodic wait carries a plain pointer to this object, so it is cancelled before the fields
  // it uses are cleared.
  stop_updates(self);
  pmf::object_lock(self)->lock();
  // GObject may run dispose more than once. The fields are emptied as they are taken over, so a
  // second run finds null and 0 and releases nothing twice.
  PmfElement *video_sink = self->video_sink;
  const gulong probe = self->probe_id;
  self->video_sink = nullptr;
  self->text_overlay = nullptr;
  self->probe_id = 0;
  pmf::object_lock(self)->unlock();
  if (video_sink != nullptr) {
    // The sink may outlive the bin: it stops counting for it.
    if (probe != 0) {
      pmf::ObjectRef<PmfPad> pad(pmf::kAdopt, pmf_element_get_static_pad(video_sink, "sink"));
      if (pad)
        pmf_pad_remove_data_probe(pad.get(), static_cast<guint>(probe));
    }
    pmf_object_unref(video_sink);
  }
  G_OBJECT_CLASS(fps_display_sink_parent_class)->dispose(object);
}

// The message is freed here rather than in dispose, so "last-message" can still be read in
// between. It is null if no update has run, which g_free accepts.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_free(PMF_FPS_DISPLAY_SINK(object)->last_message);
  G_OBJECT_CLASS(fps_display_sink_parent_class)->finalize(object);
}

}  // namespace

static void fps_display_sink_class_init(PmfFPSDisplaySinkClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->dispose = dispose;
  object_class->finalize = finalize;

  constexpr auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // The counts and the message are results, so they are readable only, and set_property has no
  // case for them.
  constexpr auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_SYNC,
      g_param_spec_boolean("sync", "Sync",
                           "Sync on the clock (if the internally used sink "
                           "doesn't have this property it will be ignored",
                           kDefaultSync, rw));
  g_object_class_install_property(
      object_class, PROP_TEXT_OVERLAY,
      g_param_spec_boolean("text-overlay", "text-overlay", "Whether to use text-overlay",
                           kDefaultTextOverlay, rw));
  g_object_class_install_property(
      object_class, PROP_VIDEO_SINK,
      g_param_spec_object("video-sink", "video-sink", "Video sink to use", PMF_TYPE_ELEMENT, rw));
  g_object_class_install_property(
      object_class, PROP_FPS_UPDATE_INTERVAL,
      g_param_spec_int("fps-update-interval", "Fps update interval",
                       "Time between consecutive frames per second measures and update "
                       " (in ms). Should be set on NULL state",
                       1, G_MAXINT, kDefaultFpsUpdateInterval, rw));
  g_object_class_install_property(
      object_class, PROP_FRAMES_RENDERED,
      g_param_spec_uint("frames-rendered", "Number of frames rendered", "Number of frames rendered",
                        0, G_MAXUINT, 0, ro));
  g_object_class_install_property(
      object_class, PROP_FRAMES_DROPPED,
      g_param_spec_uint("frames-dropped", "Number of frames dropped",
                        "Number of frames dropped by the sink", 0, G_MAXUINT, 0, ro));
  g_object_class_install_property(
      object_class, PROP_LAST_MESSAGE,
      g_param_spec_string("last-message", "Last Message", "The message describing current status",
                          nullptr, ro));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(
      element_class, "Measure and show framerate on videosink", "Sink/Video",
      "Shows the current frame-rate and drop-rate of the videosink as overlay or text",
      "Plumora developers");
}

// The fields are set without the lock because no other thread can know the instance yet. No child
// is created here: until build runs, the application can still choose its video sink and turn off
// the overlay.
static void fps_display_sink_init(PmfFPSDisplaySink *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->video_sink = nullptr;
  self->text_overlay = nullptr;
  self->built = FALSE;
  self->sync = kDefaultSync;
  self->use_text_overlay = kDefaultTextOverlay;
  self->fps_update_interval = kDefaultFpsUpdateInterval;
  self->last_message = nullptr;
  self->update_id = nullptr;
  self->probe_id = 0;
  self->frames_arrived = 0;
  self->frames_dropped = 0;
  self->start_time = PMF_CLOCK_TIME_NONE;
  self->last_time = PMF_CLOCK_TIME_NONE;
  self->last_rendered = 0;

  // The pad exists from the start, without a target, so the application can link to the bin before
  // anything is inside; build points it at the overlay or the video sink. The template is looked
  // up by name, so class_init has to register "sink".
  self->ghost_pad = pmf_ghost_pad_new_no_target_from_template(
      "sink", pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(self), "sink"));
  pmf_element_add_pad(PMF_ELEMENT(self), self->ghost_pad);
}
