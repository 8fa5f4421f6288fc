// Helpers shared by the audio sink and source base classes.

#include <pmf/audio/audioelement_private.h>

#include <pmf/cxx/lock.h>

// Carries out what audio sinks and sources do alike: hold the ring buffer, take on a format,
// follow state changes, and deal with the clock and shared properties. The owner's object lock
// guards the slot with the ring buffer; work on it is done outside that lock, on a reference taken
// under it. On the way up the device is opened, and a format arrives through audio_acquire_caps.
// On the way down audio_change_state_before unblocks waiting threads, then
// audio_change_state_after releases the format and at last drops the ring buffer.
PMF_DEBUG_CATEGORY_STATIC(audio_element_debug);
#define PMF_CAT_DEFAULT audio_element_debug

namespace pmf::detail {

ObjectRef<PmfRingBuffer> audio_ring_buffer(gpointer owner, PmfRingBuffer *const *slot) {
  // The reference is taken under the lock, so audio_drop_ring_buffer in another thread cannot free
  // the object between the read and the ref.
  MutexGuard guard(pmf::object_lock(owner));
  return ObjectRef<PmfRingBuffer>(kNewRef, *slot);
}

PmfRingBuffer *audio_adopt_ring_buffer(gpointer owner, PmfRingBuffer **slot, PmfRingBuffer *rb) {
  if (!rb)
    return nullptr;
  // Own exactly one plain reference, then let the owner, as the parent, hold its own.
  if (g_object_is_floating(rb))
    pmf_object_ref_sink(rb);
  pmf_object_set_parent(PMF_OBJECT(rb), PMF_OBJECT(owner));
  PmfRingBuffer *old;
  {
    MutexGuard guard(pmf::object_lock(owner));
    old = *slot;
    *slot = rb;
  }
  // Unparenting may dispose of the old ring buffer, so it waits until the owner's lock is
  // released.
  if (old)
    pmf_object_unparent(PMF_OBJECT(old));
  // This gives up the reference sunk above, or the caller's own when none was floating; the
  // pointer returned is then kept alive by the parent's reference.
  pmf_object_unref(rb);
  return rb;
}

void audio_drop_ring_buffer(gpointer owner, PmfRingBuffer **slot) {
  PmfRingBuffer *rb;
  {
    MutexGuard guard(pmf::object_lock(owner));
    rb = *slot;
    *slot = nullptr;
  }
  if (!rb)
    return;
  // The slot is empty by now, so no new user finds the ring buffer. Release comes before close:
  // for the device ring buffer it joins the thread that still calls the device.
  pmf_ring_buffer_release(rb);
  pmf_ring_buffer_close_device(rb);
  pmf_object_unparent(PMF_OBJECT(rb));
}

bool audio_acquire_caps(PmfElement *element, PmfRingBuffer *rb, PmfCaps *caps, guint64 buffer_time,
                        guint64 latency_time, PmfClock *clock) {
  PmfRingBufferSpec spec{};
  spec.buffer_time = buffer_time;
  spec.latency_time = latency_time;
  // Parsing comes before the release, so caps that cannot be parsed leave the current format in
  // place.
  if (!pmf_ring_buffer_parse_caps(&spec, caps)) {
    GCharPtr text(pmf_caps_to_string(caps));
    PMF_ELEMENT_ERROR(element, STREAM, FORMAT, (nullptr),
                      ("cannot parse audio format %s", text.get()));
    return false;
  }
  PMF_DEBUG_OBJECT(element, "new format %" PMF_PTR_FORMAT, caps);
  pmf_ring_buffer_release(rb);
  pmf_audio_clock_reset(PMF_AUDIO_CLOCK_CAST(clock), 0);
  const bool acquired = pmf_ring_buffer_acquire(rb, &spec);
  pmf_ring_buffer_spec_clear(&spec);
  if (!acquired)
    PMF_DEBUG_OBJECT(element, "the device could not take the format");
  return acquired;
}

PmfClockTime audio_device_time(PmfRingBuffer *rb, bool playback) {
  gint rate;
  {
    MutexGuard guard(pmf::object_lock(rb));
    if (!rb->acquired || rb->spec.rate <= 0)
      return PMF_CLOCK_TIME_NONE;
    rate = rb->spec.rate;
  }
  const guint64 done = pmf_ring_buffer_samples_done(rb);
  const guint delay = pmf_ring_buffer_delay(rb);
  guint64 samples;
  // With 48000 frames done, a delay of 4800 and a rate of 48000, playback is at 43200 frames or
  // 0.9 s, as frames still in the device are not heard yet; recording is at 52800 or 1.1 s, as the
  // device already holds frames not yet read. A playback delay beyond done gives 0 instead of
  // wrapping.
  if (playback)
    samples = done > delay ? done - delay : 0;
  else
    samples = done + delay;
  return pmf_util_uint64_scale(samples, PMF_SECOND, static_cast<guint64>(rate));
}

void audio_fixate_caps(PmfCaps *caps) {
  // Works in place on the first structure, so the caps must be writable.
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  if (s == nullptr)
    return;
  pmf_structure_fixate_field_nearest_int(s, "rate", 44100);
  pmf_structure_fixate_field_nearest_int(s, "channels", 2);
  pmf_structure_fixate_field_nearest_int(s, "width", 16);
  // Depth follows the width just chosen, so caps fixed at width 32 get the depth nearest 32. This
  // is why width has to be settled first.
  if (pmf_structure_has_field(s, "depth")) {
    gint width = 16;
    pmf_structure_get_int(s, "width", &width);
    pmf_structure_fixate_field_nearest_int(s, "depth", width);
  }
  if (pmf_structure_has_field(s, "signed"))
    pmf_structure_fixate_field_boolean(s, "signed", TRUE);
  if (pmf_structure_has_field(s, "endianness"))
    pmf_structure_fixate_field_nearest_int(s, "endianness", G_BYTE_ORDER);
}

bool audio_change_state_before(const AudioElement &e, PmfStateChange transition) {
  ObjectRef<PmfRingBuffer> rb = audio_ring_buffer(e.element, e.ringbuffer);
  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY:
      // create runs when the slot is empty; if opening then fails, the ring buffer is not dropped
      // here.
      if (!rb)
        rb = ObjectRef<PmfRingBuffer>(kNewRef, e.create(e.element));
      if (!rb || !pmf_ring_buffer_open_device(rb.get())) {
        PMF_DEBUG_OBJECT(e.element, "could not open the device");
        return false;
      }
      break;
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      if (rb) {
        pmf_ring_buffer_set_flushing(rb.get(), FALSE);
        pmf_ring_buffer_may_start(rb.get(), FALSE);
      }
      pmf_element_post_message(e.element,
                               pmf_message_new_clock_provide(PMF_OBJECT(e.element), e.clock, TRUE));
      break;
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      if (rb) {
        // Permission to start goes first; the other way round, a thread committing data could
        // start the device again after the pause.
        pmf_ring_buffer_may_start(rb.get(), FALSE);
        pmf_ring_buffer_pause(rb.get());
      }
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      // A commit or read waiting for the device returns; the clock goes with the format.
      if (rb)
        pmf_ring_buffer_set_flushing(rb.get(), TRUE);
      pmf_element_post_message(e.element,
                               pmf_message_new_clock_lost(PMF_OBJECT(e.element), e.clock));
      break;
    default:
      break;
  }
  return true;
}

void audio_change_state_after(const AudioElement &e, PmfStateChange transition) {
  switch (transition) {
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      // audio_change_state_before has already set flushing, so threads blocked on the device are
      // let go before the format is released.
      if (ObjectRef<PmfRingBuffer> rb = audio_ring_buffer(e.element, e.ringbuffer))
        pmf_ring_buffer_release(rb.get());
      // The pad forgets the caps too, so that the next stream sets them again: in the same
      // caps they would not be set, and the ring buffer would stay without a format.
      pmf_pad_set_caps(e.pad, nullptr);
      pmf_clock_set_master(e.clock, nullptr);
      break;
    case PMF_STATE_CHANGE_READY_TO_NULL:
      audio_drop_ring_buffer(e.element, e.ringbuffer);
      break;
    default:
      break;
  }
}

PmfClock *audio_provide_clock(const AudioElement &e) {
  if (!locked_get(e.element, e.provide_clock))
    return nullptr;
  ObjectRef<PmfRingBuffer> rb = audio_ring_buffer(e.element, e.ringbuffer);
  // Before a format is acquired there is no sample rate to derive time from, so the request is
  // declined rather than answered with a clock that stands still.
  if (!rb || !pmf_ring_buffer_is_acquired(rb.get())) {
    PMF_DEBUG_OBJECT(e.element, "no format yet: no clock to provide");
    return nullptr;
  }
  return PMF_CLOCK_CAST(pmf_object_ref(e.clock));
}

void audio_follow_clock(const AudioElement &e, PmfClock *clock, bool resample) {
  // Null, the element's own clock and resample being off all clear the master; a clock cannot be
  // slaved to itself.
  const bool foreign = clock && clock != e.clock;
  pmf_clock_set_master(e.clock, foreign && resample ? clock : nullptr);
}

void audio_line_up_clock(const AudioElement &e) {
  ObjectRef<PmfClock> pipeline(kAdopt, pmf_element_get_clock(e.element));
  if (!pipeline || pipeline.get() == e.clock)
    return;
  const PmfClockTime internal = pmf_audio_clock_get_time(e.clock);
  const PmfClockTime external = pmf_clock_get_time(pipeline.get());
  PMF_DEBUG_OBJECT(e.element, "lining up %" PMF_TIME_FORMAT " with %" PMF_TIME_FORMAT,
                   PMF_TIME_ARGS(internal), PMF_TIME_ARGS(external));
  // At a rate of 1 to 1 the clock reads external plus what has passed since internal: lined up at
  // 2 s against 10 s, a device time of 3 s reads 11 s.
  pmf_clock_set_calibration(e.clock, internal, external, 1, 1);
}

bool audio_set_property(const AudioElement &e, guint prop_id, const GValue *value) {
  switch (prop_id) {
    case kPropBufferTime:
      locked_set(e.element, e.buffer_time, static_cast<guint64>(g_value_get_int64(value)));
      return true;
    case kPropLatencyTime:
      locked_set(e.element, e.latency_time, static_cast<guint64>(g_value_get_int64(value)));
      return true;
    case kPropProvideClock:
      locked_set(e.element, e.provide_clock, g_value_get_boolean(value));
      return true;
    default:
      // slave-method is installed along with the others but not handled here; false tells the
      // caller so.
      return false;
  }
}

bool audio_get_property(const AudioElement &e, guint prop_id, GValue *value) {
  switch (prop_id) {
    case kPropBufferTime:
      g_value_set_int64(value, static_cast<gint64>(locked_get(e.element, e.buffer_time)));
      return true;
    case kPropLatencyTime:
      g_value_set_int64(value, static_cast<gint64>(locked_get(e.element, e.latency_time)));
      return true;
    case kPropProvideClock:
      g_value_set_boolean(value, locked_get(e.element, e.provide_clock));
      return true;
    default:
      return false;
  }
}

void audio_install_properties(GObjectClass *klass, GType slave_type, gint slave_default) {
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      klass, kPropBufferTime,
      g_param_spec_int64("buffer-time", "Buffer Time", "Size of audio buffer in microseconds", 1,
                         G_MAXINT64, kDefaultBufferTime, flags));
  g_object_class_install_property(
      klass, kPropLatencyTime,
      g_param_spec_int64("latency-time", "Latency Time", "Audio latency in microseconds", 1,
                         G_MAXINT64, kDefaultLatencyTime, flags));
  g_object_class_install_property(
      klass, kPropProvideClock,
      g_param_spec_boolean("provide-clock", "Provide Clock",
                           "Provide a clock to be used as the global pipeline clock", TRUE, flags));
  g_object_class_install_property(
      klass, kPropSlaveMethod,
      g_param_spec_enum("slave-method", "Slave Method",
                        "Algorithm to use to match the rate of the masterclock", slave_type,
                        slave_default, flags));
  // The category is set up here, so a class has to install these properties before the helpers
  // above log anything.
  PMF_DEBUG_CATEGORY_INIT(audio_element_debug, "audioelement", 0, "audio element helpers");
}

}  // namespace pmf::detail
