// "pulsesink": plays audio on a PulseAudio sound server.
#include "plugins-oskel/ext/pulseaudio/pmfpulsesink.h"

#include <pmf/cxx/lock.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/propertyprobe.h>

#include <algorithm>

#include "plugins-oskel/ext/pulseaudio/pulseconnection.h"
#include "plugins-oskel/ext/pulseaudio/pulsemixerctrl.h"
#include "plugins-oskel/ext/pulseaudio/pulseproperties.h"
#include "plugins-oskel/ext/pulseaudio/pulseutil.h"

// Plays audio through a PulseAudio stream: change_state starts the main loop, sink_open connects
// the context on it, sink_prepare connects a corked stream, and sink_write feeds that stream as
// the server grants room. The threads share the context, the stream and the flags paused, in_write
// and draining under the main loop's lock. Writes and drains sleep on the loop's condition, so a
// change that should end their wait must be followed by a signal. Teardown runs the other way
// round: stream, context, main loop.
#define PMF_CAT_DEFAULT pmf_pulse_debug

namespace {

using pmf::pulseaudio::MainLoopLock;
using pmf::pulseaudio::MainLoopMutex;

// Every format of the sample-format table.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(
        "audio/x-raw-int, endianness = (int) { LITTLE_ENDIAN, BIG_ENDIAN }, signed = (boolean) "
        "TRUE, width = (int) 16, depth = (int) 16, rate = (int) [ 1, MAX ], channels = (int) [ 1, "
        "32 ];audio/x-raw-float, endianness = (int) { LITTLE_ENDIAN, BIG_ENDIAN }, width = (int) "
        "32, rate = (int) [ 1, MAX ], channels = (int) [ 1, 32 ];audio/x-raw-int, endianness = "
        "(int) { LITTLE_ENDIAN, BIG_ENDIAN }, signed = (boolean) TRUE, width = (int) 32, depth = "
        "(int) 32, rate = (int) [ 1, MAX ], channels = (int) [ 1, 32 ];audio/x-raw-int, "
        "endianness = (int) { LITTLE_ENDIAN, BIG_ENDIAN }, signed = (boolean) TRUE, width = (int) "
        "24, depth = (int) 24, rate = (int) [ 1, MAX ], channels = (int) [ 1, 32 ];"
        "audio/x-raw-int, endianness = (int) { LITTLE_ENDIAN, BIG_ENDIAN }, signed = (boolean) "
        "TRUE, width = (int) 32, depth = (int) 24, rate = (int) [ 1, MAX ], channels = (int) [ 1, "
        "32 ];audio/x-raw-int, signed = (boolean) FALSE, width = (int) 8, depth = (int) 8, rate = "
        "(int) [ 1, MAX ], channels = (int) [ 1, 32 ];audio/x-alaw, rate = (int) [ 1, MAX], "
        "channels = (int) [ 1, 32 ];audio/x-mulaw, rate = (int) [ 1, MAX], channels = (int) [ 1, "
        "32 ]"));

// Flags of the playback stream: start corked, interpolate timing, automatic timing updates,
// adjust latency.
constexpr pa_stream_flags_t kPlaybackFlags =
    pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);

}  // namespace

// The macro declares pmf_pulsesink_parent_class, which the functions below chain up through, so it
// has to stand before them.
G_DEFINE_TYPE_WITH_CODE(PmfPulseSink, pmf_pulsesink, PMF_TYPE_AUDIO_SINK,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE,
                                              pmf_pulse_implements_interface_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_PROPERTY_PROBE,
                                                  pmf_pulseprobe_interface_init))

namespace {

PmfPulseSink *as_sink(gpointer object) {
  return reinterpret_cast<PmfPulseSink *>(object);
}

// Bundles the element's settings and probe for the helpers that the module's devices share. The
// settings are passed by address, so the result must not outlive the element.
pmf::pulseaudio::PropertyFields fields_of(PmfPulseSink *self) {
  return {&self->settings, self->probe};
}

bool is_dead(PmfPulseSink *self) PMF_REQUIRES(MainLoopMutex::of(self->mainloop)) {
  return pmf::pulseaudio::connection_dead(PMF_ELEMENT(self), self->context, self->stream, true);
}

// Main-loop thread: the server takes more data.
void stream_request_cb(pa_stream *, size_t length, void *userdata) noexcept {
  PmfPulseSink *self = as_sink(userdata);
  pmf::pulseaudio::assert_in_mainloop(self->mainloop);
  PMF_LOG_OBJECT(self, "got request for length %lu", gulong(length));
  // The length is not kept, as the woken writer asks for the writable size itself. A request
  // outside a wait is not lost either: sink_write looks at the room before it sleeps, with the
  // same lock held.
  if (self->in_write)
    pa_threaded_mainloop_signal(self->mainloop, 0);
}

// Lives on drain_stream's stack. drain_done fills it in the main-loop thread, and the waiting
// thread reads it after waking.
struct DrainResult {
  pa_threaded_mainloop *mainloop;
  bool done = false;
};

void drain_done(pa_stream *, int, void *userdata) noexcept {
  auto *result = static_cast<DrainResult *>(userdata);
  result->done = true;
  pa_threaded_mainloop_signal(result->mainloop, 0);
}

// --- the stream, main loop's lock held -------------------------------------------------------

void destroy_stream(PmfPulseSink *self) PMF_REQUIRES(MainLoopMutex::of(self->mainloop)) {
  pmf::pulseaudio::free_stream(&self->stream);
  // The description goes with the stream, since the next stream may play on another device.
  // Resetting the pointer lets this run again with nothing left to free.
  g_free(self->device_description);
  self->device_description = nullptr;
}

void set_corked(PmfPulseSink *self, bool corked) PMF_REQUIRES(MainLoopMutex::of(self->mainloop)) {
  // The field takes the state that the helper returns, not the one asked for.
  self->corked = pmf::pulseaudio::set_corked(PMF_ELEMENT(self), self->context, self->stream,
                                             self->corked, corked);
}

// Makes the release of a waiting write or drain: |paused| is set and the waiter woken.
void release_waiters(PmfElement *element) noexcept {
  PmfPulseSink *self = as_sink(element);
  pmf::pulseaudio::assert_held_by_caller(self->mainloop);
  // Stays set until the change to PLAYING or the end of a flush clears it. Until then sink_write
  // returns early with what it has written, and drain_stream does not start.
  self->paused = TRUE;
  pa_threaded_mainloop_signal(self->mainloop, 0);
}

// --- the audio sink's device, ring buffer's lock held ----------------------------------------

gboolean sink_open(PmfAudioSink *base) noexcept {
  PmfPulseSink *self = as_sink(base);
  // Relies on the main loop that change_state started before it called the parent class.
  return pmf::pulseaudio::open_device(PMF_ELEMENT(self), self->mainloop, fields_of(self),
                                      &self->context);
}

gboolean sink_close(PmfAudioSink *asink) noexcept {
  PmfPulseSink *self = as_sink(asink);
  // The lock below needs a main loop, and without one there is no stream or context to free.
  if (!self->mainloop)
    return TRUE;
  MainLoopLock lock(self->mainloop);
  // The stream belongs to the context and so goes first.
  destroy_stream(self);
  pmf::pulseaudio::free_context(&self->context);
  return TRUE;
}

gboolean sink_prepare(PmfAudioSink *asink, PmfRingBufferSpec *spec) noexcept {
  PmfPulseSink *self = as_sink(asink);
  // Filled into the element, not a local, because sink_delay needs the rate later.
  if (!pmf_pulse_fill_sample_spec(spec, &self->sample_spec)) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Invalid sample specification."), (NULL));
    return FALSE;
  }
  pa_channel_map map;
  const pa_channel_map *m = pmf_pulse_pmf_to_channel_map(&map, spec);
  // A map taken from the spec wins. The fallbacks cover one and two channels only; with six
  // channels and no positions in the spec, m stays NULL.
  if (!m && spec->channels == 1)
    m = pa_channel_map_init_mono(&map);
  else if (!m && spec->channels == 2)
    m = pa_channel_map_init_stereo(&map);
  // Otherwise the server chooses the positions.

  pmf::pulseaudio::ConnectionSettings settings(G_OBJECT(self), fields_of(self));
  // settings is declared before this guard and outlives it, so its property list and device name
  // stay valid until the stream is connected.
  MainLoopLock lock(self->mainloop);
  if (!self->context) {
    PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Bad context"), (NULL));
    return FALSE;
  }
  // Drops a stream left from an earlier prepare, whose pointer the assignment below would
  // overwrite.
  destroy_stream(self);
  self->stream = settings.proplist
                     ? pa_stream_new_with_proplist(self->context, "Playback Stream",
                                                   &self->sample_spec, m, settings.proplist)
                     : pa_stream_new(self->context, "Playback Stream", &self->sample_spec, m);
  if (!self->stream) {
    PMF_ELEMENT_ERROR(
        self, RESOURCE, FAILED,
        ("Failed to create stream: %s", pmf::pulseaudio::context_error(self->context)), (NULL));
    return FALSE;
  }
  // The callbacks are set before the stream connects, so no state change or request is missed. The
  // wait for readiness below needs the state callback to wake it.
  pa_stream_set_state_callback(self->stream, pmf::pulseaudio::signal_on_stream_state,
                               self->mainloop);
  pa_stream_set_write_callback(self->stream, stream_request_cb, self);
  pa_stream_set_underflow_callback(self->stream, pmf::pulseaudio::log_underflow, self);
  pa_stream_set_overflow_callback(self->stream, pmf::pulseaudio::log_overflow, self);
  pa_stream_set_latency_update_callback(self->stream, pmf::pulseaudio::log_latency_update, self);

  // The server holds as much as the ring buffer. It starts, and after an underrun starts
  // again, only once it holds its default pre-buffer: without one it would play on through an
  // underrun and skip the samples written late.
  pa_buffer_attr wanted;
  // The value -1, the largest guint32, leaves a size to the server's default. fragsize matters
  // only to recording streams.
  wanted.maxlength = guint32(-1);
  // With 20 segments of 1764 bytes, 10 ms each for 16-bit stereo at 44100 Hz, the target is 35280
  // bytes or 200 ms, and the server asks for at least 1764 bytes at a time.
  wanted.tlength = guint32(spec->segsize) * guint32(spec->segtotal);
  wanted.prebuf = guint32(-1);
  wanted.minreq = guint32(spec->segsize);
  wanted.fragsize = guint32(-1);
  PMF_INFO_OBJECT(self, "tlength:   %d", gint(wanted.tlength));
  PMF_INFO_OBJECT(self, "minreq:    %d", gint(wanted.minreq));

  // The two null pointers leave the volume to the server and tie the stream to no other one.
  bool ready = pa_stream_connect_playback(self->stream, settings.device, &wanted, kPlaybackFlags,
                                          nullptr, nullptr) >= 0;
  if (ready) {
    // Matches the start-corked flag the stream was connected with. Nothing plays until the change
    // to PLAYING uncorks it.
    self->corked = TRUE;
    ready = pmf::pulseaudio::wait_stream_ready(self->mainloop, self->stream);
  }
  // Reached by a refused connect as well as by a stream that failed during the wait. The error
  // text is taken before the stream is destroyed.
  if (!ready) {
    PMF_ELEMENT_ERROR(
        self, RESOURCE, FAILED,
        ("Failed to connect stream: %s", pmf::pulseaudio::context_error(self->context)), (NULL));
    destroy_stream(self);
    return FALSE;
  }
  // The server may grant other sizes than those wanted. They are only logged, and the spec keeps
  // its own.
  const pa_buffer_attr *actual = pa_stream_get_buffer_attr(self->stream);
  PMF_INFO_OBJECT(self, "tlength:   %d (wanted: %d)", gint(actual->tlength), gint(wanted.tlength));
  PMF_INFO_OBJECT(self, "minreq:    %d (wanted %d)", gint(actual->minreq), gint(wanted.minreq));
  return TRUE;
}

gboolean sink_unprepare(PmfAudioSink *asink) noexcept {
  PmfPulseSink *self = as_sink(asink);
  MainLoopLock lock(self->mainloop);
  // The context stays connected for another prepare; sink_close frees it.
  destroy_stream(self);
  return TRUE;
}

// Writer thread: writes as much of |data| as the server takes, waiting while it takes none.
gint sink_write(PmfAudioSink *asink, gpointer data, guint length) noexcept {
  PmfPulseSink *self = as_sink(asink);
  MainLoopLock lock(self->mainloop);
  const auto *in = static_cast<const guint8 *>(data);
  guint written = 0;
  // Each pass tests everything again, because the wait below gives up the lock: meanwhile the
  // element may have paused, the connection may have died or the room may have changed.
  while (written < length) {
    // Ends with a short count, possibly 0, which unlike -1 does not report an error.
    if (self->paused) {
      PMF_DEBUG_OBJECT(self, "we are paused");
      break;
    }
    if (is_dead(self))
      return -1;
    const size_t writable = pa_stream_writable_size(self->stream);
    // The failure value has to be caught before it is used as a size: as the largest size_t it
    // would pass for unlimited room.
    if (writable == size_t(-1)) {
      PMF_ELEMENT_ERROR(
          self, RESOURCE, FAILED,
          ("pa_stream_writable_size() failed: %s", pmf::pulseaudio::context_error(self->context)),
          (NULL));
      return -1;
    }
    // While the server plays out the end of the stream, the silence after it waits: the
    // drain would never end otherwise.
    if (writable == 0 || self->draining) {
      PMF_LOG_OBJECT(self, "waiting for room");
      // Tells stream_request_cb that a signal is wanted. The wait releases the main loop's lock
      // while asleep and holds it again on return. As other events signal the same condition,
      // waking does not prove that there is room, hence the continue.
      self->in_write = TRUE;
      pa_threaded_mainloop_wait(self->mainloop);
      self->in_write = FALSE;
      continue;
    }
    // With 4096 bytes to write and room for 1500, this pass writes 1500 and the later ones the
    // remaining 2596.
    const size_t n = std::min<size_t>(writable, length - written);
    // Without a free callback PulseAudio copies the data, so the caller may reuse its buffer after
    // the return. Offset 0 with relative seeking appends at the current write position.
    if (pa_stream_write(self->stream, in + written, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      PMF_ELEMENT_ERROR(
          self, RESOURCE, FAILED,
          ("pa_stream_write() failed: %s", pmf::pulseaudio::context_error(self->context)), (NULL));
      return -1;
    }
    written += guint(n);
  }
  return gint(written);
}

guint sink_delay(PmfAudioSink *asink) noexcept {
  PmfPulseSink *self = as_sink(asink);
  if (!self->mainloop)
    return 0;
  MainLoopLock lock(self->mainloop);
  // Before prepare there is no stream, which counts like a dead server: nothing is queued, so the
  // delay is 0.
  if (!self->stream || is_dead(self)) {
    PMF_DEBUG_OBJECT(self, "the server is dead");
    return 0;
  }
  // The rate turns the latency from time into frames: 20 ms at 48000 Hz make 960 frames.
  return pmf::pulseaudio::latency_frames(PMF_OBJECT(self), self->stream, self->sample_spec.rate);
}

void sink_reset(PmfAudioSink *asink) noexcept {
  PmfPulseSink *self = as_sink(asink);
  if (!self->mainloop)
    return;
  MainLoopLock lock(self->mainloop);
  PMF_DEBUG_OBJECT(self, "reset");
  if (!self->stream) {
    // There is nothing to flush, but a waiting thread still has to be let go.
    release_waiters(PMF_ELEMENT(self));
    return;
  }
  // The helper is given release_waiters so that a write or a drain asleep in another thread ends
  // with the flush.
  pmf::pulseaudio::flush_stream(PMF_ELEMENT(self), self->mainloop, self->context, self->stream,
                                release_waiters);
}

// Streaming thread, at the end of the stream once the ring buffer played out: waits until the
// server played what it holds, or until the element pauses.
void drain_stream(PmfPulseSink *self) {
  if (!self->mainloop)
    return;
  MainLoopLock lock(self->mainloop);
  // A paused element is not drained: a corked stream plays nothing out, so the wait would not end
  // by itself.
  if (!self->stream || self->paused || is_dead(self))
    return;
  PMF_DEBUG_OBJECT(self, "draining");
  DrainResult result{self->mainloop};
  pa_operation *o = pa_stream_drain(self->stream, drain_done, &result);
  // Set before the wait below gives up the lock, so that the writer thread finds it and holds its
  // data back.
  self->draining = o != nullptr;
  if (!o) {
    PMF_ELEMENT_ERROR(
        self, RESOURCE, FAILED,
        ("pa_stream_drain() failed: %s", pmf::pulseaudio::context_error(self->context)), (NULL));
    return;
  }
  // The predicate says whether to go on waiting. A pause, a flush or a dead connection turns it
  // false and ends the wait before the server has played everything.
  const bool completed = pmf::pulseaudio::wait_operation(self->mainloop, o, [self] {
    pmf::pulseaudio::assert_held_by_caller(self->mainloop);
    return !self->paused && !is_dead(self);
  });
  self->draining = FALSE;
  // Wakes a writer held back by the drain. The lock is still held here, so the writer looks again
  // only after draining is cleared.
  pa_threaded_mainloop_signal(self->mainloop, 0);
  PMF_DEBUG_OBJECT(self, "drain %s", completed && result.done ? "done" : "given up");
}

gboolean sink_event(PmfBaseSink *bsink, PmfEvent *event) noexcept {
  PmfPulseSink *self = as_sink(bsink);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP && self->mainloop) {
    // The flush reset the device; writes go on with the next start.
    MainLoopLock lock(self->mainloop);
    self->paused = FALSE;
  }
  // The parent class comes before the drain, since the ring buffer has to play out first;
  // otherwise the server would not yet hold the last samples.
  const gboolean handled = PMF_BASE_SINK_CLASS(pmf_pulsesink_parent_class)->event(bsink, event);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    drain_stream(self);
  return handled;
}

// --- the element -------------------------------------------------------------------------------

void free_mainloop(PmfPulseSink *self) {
  // The lambda runs with the main loop's lock held and removes the stream before its context and
  // loop go. finalize calls this again after a change to NULL, when nothing may be left.
  pmf::pulseaudio::close_stream_connection(&self->mainloop, &self->context, [self] {
    pmf::pulseaudio::assert_held_by_caller(self->mainloop);
    destroy_stream(self);
  });
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfPulseSink *self = as_sink(element);
  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY:
      if (!self->mainloop) {
        // Has to happen before the parent class's part of the change, because sink_open connects
        // on this loop.
        self->mainloop = pmf::pulseaudio::start_mainloop();
        if (!self->mainloop) {
          PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Failed to create main loop"), (NULL));
          return PMF_STATE_CHANGE_FAILURE;
        }
      }
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING: {
      MainLoopLock lock(self->mainloop);
      PMF_DEBUG_OBJECT(self, "playing");
      // Cleared before the parent class goes to PLAYING; a write that still found it set would
      // return short.
      self->paused = FALSE;
      if (self->stream)
        set_corked(self, false);
      break;
    }
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED: {
      // Before the base class pauses: a write or a drain waiting for a corked stream would
      // hold it up.
      MainLoopLock lock(self->mainloop);
      PMF_DEBUG_OBJECT(self, "corking");
      if (self->stream)
        set_corked(self, true);
      // Outside the test for a stream, so paused is set in either case.
      release_waiters(element);
      break;
    }
    default:
      break;
  }

  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_pulsesink_parent_class)->change_state(element, transition);

  // Comes after the parent class, whose closing of the device still takes this loop's lock.
  if ((transition == PMF_STATE_CHANGE_NULL_TO_READY && ret == PMF_STATE_CHANGE_FAILURE) ||
      transition == PMF_STATE_CHANGE_READY_TO_NULL) {
    // Nothing of a failed start stays behind, no thread either.
    free_mainloop(self);
  }
  return ret;
}

gchar *device_name(PmfPulseSink *self) {
  // The description is kept in the element until destroy_stream clears it. The caller owns the
  // returned string, which get_property gives to the value.
  return pmf::pulseaudio::device_description(PMF_ELEMENT(self), &self->mainloop, &self->context,
                                             fields_of(self), true, &self->device_description);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (!pmf::pulseaudio::set_shared_property(object, fields_of(as_sink(object)), prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfPulseSink *self = as_sink(object);
  if (pmf::pulseaudio::get_shared_property(object, fields_of(self), prop_id, value))
    return;
  // Handled here and not by the shared getter, because it needs the sink's own connection.
  if (prop_id == pmf::pulseaudio::kPropDeviceName)
    g_value_take_string(value, device_name(self));
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void finalize(GObject *object) noexcept {
  PmfPulseSink *self = as_sink(object);
  // The main loop goes first, so that no callback holding this element as its user data runs while
  // the rest is freed.
  free_mainloop(self);
  // Covers a description that was fetched but not freed with a stream; after destroy_stream the
  // pointer is NULL and this does nothing.
  g_free(self->device_description);
  pmf::pulseaudio::free_shared_properties(fields_of(self));
  G_OBJECT_CLASS(pmf_pulsesink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_pulsesink_class_init(PmfPulseSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  pmf::pulseaudio::install_shared_properties(gobject_class,
                                             "The PulseAudio sink device to connect to");

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "PulseAudio Audio Sink", "Sink/Audio",
                                       "Plays audio to a PulseAudio server", "Plumora developers");

  PMF_BASE_SINK_CLASS(klass)->event = sink_event;

  PmfAudioSinkClass *audiosink_class = PMF_AUDIO_SINK_CLASS(klass);
  // sink_write may sleep in one thread while sink_reset or sink_delay runs in another. That works
  // because its wait gives up the main loop's lock.
  audiosink_class->open = sink_open;
  audiosink_class->prepare = sink_prepare;
  audiosink_class->unprepare = sink_unprepare;
  audiosink_class->close = sink_close;
  audiosink_class->write = sink_write;
  audiosink_class->delay = sink_delay;
  audiosink_class->reset = sink_reset;
}

static void pmf_pulsesink_init(PmfPulseSink *self) {
  pmf::pulseaudio::init_shared_settings(&self->settings);
  pa_sample_spec_init(&self->sample_spec);
  // Asks for sinks only, unlike the mixer element, which passes TRUE for sources too.
  self->probe = pmf_pulseprobe_new(G_OBJECT(self), G_OBJECT_GET_CLASS(self),
                                   pmf::pulseaudio::kPropDevice, nullptr, TRUE, FALSE);
}
