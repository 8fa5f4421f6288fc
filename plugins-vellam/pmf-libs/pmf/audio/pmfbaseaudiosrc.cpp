// PmfBaseAudioSrc: the type, its properties, the ring buffer through the states, and buffers
// read from the ring buffer with their timestamps.

#include <pmf/audio/pmfbaseaudiosrc.h>

#include <pmf/audio/audioelement_private.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

// Turns the samples a device records into a ring buffer into timestamped buffers of a live push
// source. set_caps acquires the ring buffer for the format and sets the buffer size to one
// segment, and the change to PLAYING lets recording start. create then reads on from next_sample,
// stamps the result through timestamp_of and moves next_sample past it. next_sample, have_ref and
// last_end together form the position in the stream, so reset_stream clears them as one. The
// layout is copied out under the ring buffer's lock before it is used.
PMF_DEBUG_CATEGORY_STATIC(base_audio_src_debug);
#define PMF_CAT_DEFAULT base_audio_src_debug

struct _PmfBaseAudioSrcPrivate {
  // Under the object lock:
  gboolean provide_clock = TRUE;
  // The initial value has to match the default that class_init passes to audio_install_properties,
  // or the property would report a default that new sources do not have.
  PmfBaseAudioSrcSlaveMethod slave_method = PMF_BASE_AUDIO_SRC_SLAVE_SKEW;
  // Streaming thread: the running time of the sample at |ref_sample| when timestamps come
  // from the sample count (skew and none); none before the first buffer.
  bool have_ref = false;
  // ref_sample and ref_running are one point on a line: a sample's running time is ref_running
  // plus the time of (sample - ref_sample) samples. They mean nothing while have_ref is false and
  // are replaced together.
  guint64 ref_sample = 0;
  // Signed, since the first measurement can fall before the base time; only the final timestamp is
  // held at zero.
  gint64 ref_running = 0;
  // Streaming thread: the running time at which the last buffer pushed ended; none before
  // the first buffer.
  PmfClockTime last_end = PMF_CLOCK_TIME_NONE;
};

G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(PmfBaseAudioSrc, pmf_base_audio_src, PMF_TYPE_PUSH_SRC)
PMF_DEFINE_CXX_PRIVATE(PmfBaseAudioSrc, pmf_base_audio_src, PmfBaseAudioSrcPrivate)

namespace {

using pmf::MutexGuard;
using pmf::detail::kDefaultBufferTime;
using pmf::detail::kDefaultLatencyTime;

// Numbered from kPropFirstOwn on, so that the ids stay apart from the shared ones, which
// audio_set_property and audio_get_property get to see first.
enum { PROP_ACTUAL_BUFFER_TIME = pmf::detail::kPropFirstOwn, PROP_ACTUAL_LATENCY_TIME };

// The entry with null names ends the table, as GLib requires of enum value arrays.
constexpr GEnumValue kSlaveMethods[] = {
    {PMF_BASE_AUDIO_SRC_SLAVE_RESAMPLE, "Resampling slaving", "resample"},
    {PMF_BASE_AUDIO_SRC_SLAVE_RETIMESTAMP, "Re-timestamp", "re-timestamp"},
    {PMF_BASE_AUDIO_SRC_SLAVE_SKEW, "Skew", "skew"},
    {PMF_BASE_AUDIO_SRC_SLAVE_NONE, "No slaving", "none"},
    {0, nullptr, nullptr}};

// An unchecked cast for pointers that reach the class's own slots; the public functions test the
// type first.
PmfBaseAudioSrc *audio_src(gpointer object) {
  return PMF_BASE_AUDIO_SRC_CAST(object);
}

// May be null, for instance before the device is opened, so callers test the result. They keep the
// reference in a local while they work, because a state change on another thread can drop
// src->ringbuffer meanwhile.
pmf::ObjectRef<PmfRingBuffer> ring_buffer(PmfBaseAudioSrc *src) {
  return pmf::detail::audio_ring_buffer(src, &src->ringbuffer);
}

// Adapter with a plain element signature, so that the shared audio element code can make the ring
// buffer without knowing this class.
PmfRingBuffer *create_ringbuffer(PmfElement *element) {
  return pmf_base_audio_src_create_ringbuffer(audio_src(element));
}

// Hands the shared helpers pointers to the source's own fields, so what they write lands in the
// source and the bundle must not outlive it. The values are given by position and have to follow
// the order of AudioElement.
pmf::detail::AudioElement shared(PmfBaseAudioSrc *src) {
  return {PMF_ELEMENT_CAST(src),
          &src->ringbuffer,
          &src->buffer_time,
          &src->latency_time,
          &src->priv->provide_clock,
          src->clock,
          false,
          PMF_BASE_SRC_PAD(src),
          create_ringbuffer};
}

// The device time of the audio clock: the samples recorded so far.
PmfClockTime clock_time(PmfClock *, gpointer user_data) noexcept {
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(audio_src(user_data));
  return rb ? pmf::detail::audio_device_time(rb.get(), false) : PMF_CLOCK_TIME_NONE;
}

// A snapshot of the acquired format. All zeros stands for no format, which callers detect by bps
// <= 0 before they divide by it.
struct Layout {
  gint rate = 0;
  gint bps = 0;
  gint segsize = 0;
  gint segtotal = 0;
};

Layout layout_of(PmfRingBuffer *rb) {
  // One lock around the four values makes them belong to the same format; a release or a new
  // acquire can change the spec as soon as the guard ends.
  MutexGuard guard(pmf::object_lock(rb));
  if (!rb->acquired)
    return {};
  return {rb->spec.rate, rb->spec.bytes_per_sample, rb->spec.segsize, rb->spec.segtotal};
}

PmfClockTime samples_to_time(guint64 samples, gint rate) {
  // The scaling helper avoids the overflow of a plain samples * PMF_SECOND, which at 48000 Hz
  // would come after about 107 hours. 480 samples at that rate give 10 ms. The rate is the divisor
  // and must not be zero.
  return pmf_util_uint64_scale(samples, PMF_SECOND, static_cast<guint64>(rate));
}

PmfBaseAudioSrcSlaveMethod slave_method(PmfBaseAudioSrc *src) {
  // Locked because the application may set the property while the source streams; timestamp_of
  // asks again for each buffer.
  MutexGuard guard(pmf::object_lock(src));
  return src->priv->slave_method;
}

// The running time at which the first of |samples| samples from |sample| was recorded.
PmfClockTime timestamp_of(PmfBaseAudioSrc *src, guint64 sample, guint samples, gint rate) {
  // Works in two steps: an estimate of the running time by the slave method, then a floor at the
  // end of the buffer before. It updates the reference and last_end as it goes, so it is to be
  // called once per buffer, in stream order. Without a pipeline clock there is no running time,
  // and the state stays as it was.
  PmfElement *element = PMF_ELEMENT_CAST(src);
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(element));
  if (!clock)
    return PMF_CLOCK_TIME_NONE;
  const auto base_time = static_cast<gint64>(pmf_element_get_base_time(element));
  const PmfClockTime duration = samples_to_time(samples, rate);
  // On the source's own clock the sample count and the pipeline time share one time base, so the
  // property is passed over and the stamp goes through the audio clock.
  const bool own = clock.get() == src->clock;
  const PmfBaseAudioSrcSlaveMethod method =
      own ? PMF_BASE_AUDIO_SRC_SLAVE_RESAMPLE : slave_method(src);
  PmfBaseAudioSrcPrivate *priv = src->priv;
  gint64 running;
  switch (method) {
    case PMF_BASE_AUDIO_SRC_SLAVE_RESAMPLE: {
      // Through the audio clock, calibrated to the master when it is slaved.
      const PmfClockTime internal =
          pmf_audio_clock_adjust(src->clock, samples_to_time(sample, rate));
      PmfClockTime external;
      {
        // The unlocked adjust function leaves the locking to its caller; the lock keeps the
        // calibration from changing halfway through.
        MutexGuard guard(pmf::object_lock(src->clock));
        external = pmf_clock_adjust_unlocked(src->clock, internal);
      }
      // Can be negative for samples recorded before the base time. It stays signed until it is
      // held at zero below, as a direct cast to unsigned would give a huge timestamp.
      running = static_cast<gint64>(external) - base_time;
      break;
    }
    case PMF_BASE_AUDIO_SRC_SLAVE_RETIMESTAMP:
      // The read has just ended, so the clock's time marks the end of the buffer and the duration
      // leads back to its first sample. Clock 5.030 s, base time 5.000 s and a 10 ms buffer give
      // 20 ms.
      running = static_cast<gint64>(pmf_clock_get_time(clock.get())) - base_time -
                static_cast<gint64>(duration);
      break;
    case PMF_BASE_AUDIO_SRC_SLAVE_SKEW:
    case PMF_BASE_AUDIO_SRC_SLAVE_NONE:
    default: {
      // The same estimate as for re-timestamp. Here it sets the first reference and, for skew,
      // serves as the measure of the drift.
      const gint64 measured = static_cast<gint64>(pmf_clock_get_time(clock.get())) - base_time -
                              static_cast<gint64>(duration);
      // The first buffer ties the sample count to the clock. Its running time then equals the
      // measured one, so the drift test below cannot fire for it.
      if (!priv->have_ref) {
        priv->have_ref = true;
        priv->ref_sample = sample;
        priv->ref_running = measured;
      }
      // Counted from the reference each time instead of adding up durations, so rounding errors do
      // not pile up. The unsigned difference cannot wrap, because create only moves forward
      // between resets.
      running =
          priv->ref_running + static_cast<gint64>(samples_to_time(sample - priv->ref_sample, rate));
      // Skew: fallen behind the pipeline clock by more than a buffer's worth, jump ahead to
      // it. Ahead of the clock (the first buffer was read late and the reading then caught
      // up, or the device runs fast) the count goes on: going back to the clock would stamp
      // this buffer before the ones already pushed.
      if (method == PMF_BASE_AUDIO_SRC_SLAVE_SKEW &&
          measured - running > static_cast<gint64>(duration)) {
        PMF_DEBUG_OBJECT(src, "drifted by %" G_GINT64_FORMAT " ns, resyncing", measured - running);
        // Moving both halves of the reference lets later buffers count on from the corrected
        // point. With 10 ms buffers and a count that says 1020 ms, a measured 1025 ms is left
        // alone, while 1031 ms is 11 ms off and becomes the new reference.
        priv->ref_sample = sample;
        priv->ref_running = measured;
        running = measured;
      }
      break;
    }
  }
  // These samples were recorded after those of the buffer before, whatever a recalibrated
  // clock or a late reading makes of them: a source's timestamps never go back.
  PmfClockTime timestamp = running < 0 ? 0 : static_cast<PmfClockTime>(running);
  // With last_end at 30 ms, an estimate of 28 ms becomes 30 ms.
  if (PMF_CLOCK_TIME_IS_VALID(priv->last_end) && timestamp < priv->last_end)
    timestamp = priv->last_end;
  // Taken from the corrected timestamp, so a buffer that was moved forward also moves the floor
  // for the next one.
  priv->last_end = timestamp + duration;
  return timestamp;
}

void reset_stream(PmfBaseAudioSrc *src) {
  // With no next sample, the following create starts at the oldest sample held and flags a
  // discontinuity. The references go too, since they refer to sample numbers of the earlier
  // stream.
  src->next_sample = PMF_CLOCK_TIME_NONE;
  src->priv->have_ref = false;
  src->priv->last_end = PMF_CLOCK_TIME_NONE;
}

// --- base source slots -----------------------------------------------------------------------

gboolean set_caps(PmfBaseSrc *bsrc, PmfCaps *caps) noexcept {
  PmfBaseAudioSrc *src = audio_src(bsrc);
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(src);
  if (!rb)
    return FALSE;
  guint64 buffer_time, latency_time;
  {
    // The lock covers just the copy and is free again when the device is set up.
    MutexGuard guard(pmf::object_lock(src));
    buffer_time = src->buffer_time;
    latency_time = src->latency_time;
  }
  if (!pmf::detail::audio_acquire_caps(PMF_ELEMENT_CAST(src), rb.get(), caps, buffer_time,
                                       latency_time, src->clock))
    return FALSE;
  // pmf_ring_buffer_acquire sets segdone back to 0, so positions counted in the old format no
  // longer apply.
  reset_stream(src);
  // One segment per buffer.
  pmf_base_src_set_blocksize(bsrc, static_cast<guint>(layout_of(rb.get()).segsize));
  // Announced after the acquire because actual_time reads the ring buffer's layout; a listener
  // that asks at once gets the new values.
  g_object_notify(G_OBJECT(src), "actual-buffer-time");
  g_object_notify(G_OBJECT(src), "actual-latency-time");
  // query derives the latency from the segment size, which may just have changed, so the pipeline
  // is told to ask again.
  pmf_element_post_message(PMF_ELEMENT_CAST(src), pmf_message_new_latency(PMF_OBJECT(src)));
  return TRUE;
}

void fixate(PmfBaseSrc *, PmfCaps *caps) noexcept {
  pmf::detail::audio_fixate_caps(caps);
}

// Buffers are stamped with their recording time; the base class does not wait.
void get_times(PmfBaseSrc *, PmfBuffer *, PmfClockTime *start, PmfClockTime *end) noexcept {
  *start = PMF_CLOCK_TIME_NONE;
  *end = PMF_CLOCK_TIME_NONE;
}

// Flushing pauses the device and makes wait_segment give up, so a create blocked in
// pmf_ring_buffer_read comes back with a short count.
gboolean unlock(PmfBaseSrc *bsrc) noexcept {
  if (pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(audio_src(bsrc)))
    pmf_ring_buffer_set_flushing(rb.get(), TRUE);
  return TRUE;
}

// The next read starts recording again once the source plays.
gboolean unlock_stop(PmfBaseSrc *bsrc) noexcept {
  // Clearing the flag also refills the ring buffer with silence, while sample positions run on.
  // The device is restarted by wait_segment, provided may_start is set.
  if (pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(audio_src(bsrc)))
    pmf_ring_buffer_set_flushing(rb.get(), FALSE);
  return TRUE;
}

PmfFlowReturn create(PmfBaseSrc *bsrc, guint64, guint length, PmfBuffer **out) noexcept {
  // The offset argument is ignored, as the position comes from next_sample. That is stored only
  // when the buffer is complete, so a create that gives up leaves it alone and the next call asks
  // for the same samples again.
  PmfBaseAudioSrc *src = audio_src(bsrc);
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(src);
  const Layout layout = rb ? layout_of(rb.get()) : Layout{};
  if (layout.bps <= 0) {
    PMF_ELEMENT_ERROR(src, CORE, NEGOTIATION, (nullptr), ("source not negotiated"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Whole samples only: 4099 bytes at 4 bytes per sample make 1024. A length below one sample
  // falls back to a full segment.
  guint samples = length / static_cast<guint>(layout.bps);
  if (samples == 0)
    samples = static_cast<guint>(layout.segsize / layout.bps);

  // Start with the first sample recorded, while the ring buffer still holds it; when reading
  // fell behind by more than the ring buffer holds, the samples between were overwritten: go
  // on from the oldest one left.
  const guint64 done = pmf_ring_buffer_samples_done(rb.get());
  const guint64 sps = static_cast<guint64>(layout.segsize / layout.bps);
  // One segment less than segtotal, because the device may already be recording over the oldest.
  // With 480 samples per segment, 4 segments and 4800 done, the oldest is 4800 - 1440 = 3360. Up
  // to 1440 done, nothing is lost and the test keeps the unsigned subtraction from wrapping.
  const guint64 oldest =
      done > sps * (layout.segtotal - 1) ? done - sps * (layout.segtotal - 1) : 0;
  guint64 sample = src->next_sample;
  bool discont = false;
  // The unset marker is tested first: being the largest unsigned value, it would never count as
  // smaller than oldest and would be taken for a position.
  if (sample == PMF_CLOCK_TIME_NONE) {
    sample = oldest;
    discont = true;
  } else if (sample < oldest) {
    PMF_DEBUG_OBJECT(src, "dropped %" G_GUINT64_FORMAT " samples, reading too slowly",
                     oldest - sample);
    // Skipping ahead keeps the offsets true to the recording, so the loss shows as a gap and does
    // not shift later samples.
    sample = oldest;
    discont = true;
  }

  // Owned here until the release at the end, so the early return in the loop frees the buffer.
  pmf::MiniObjectRef<PmfBuffer> buffer(
      pmf::kAdopt, pmf_buffer_new_and_alloc(samples * static_cast<guint>(layout.bps)));
  guint8 *data = PMF_BUFFER_DATA(buffer.get());
  guint got = 0;
  while (got < samples) {
    // got counts samples while data is in bytes, hence the factor bps. After an interruption the
    // part already copied is kept and the read goes on behind it.
    got += pmf_ring_buffer_read(rb.get(), sample + got, data + got * layout.bps, samples - got);
    if (got < samples) {
      // Not recording (paused) or flushing: wait for PLAYING, then read on.
      PMF_DEBUG_OBJECT(src, "read interrupted, waiting for PLAYING");
      // A result other than OK, as when the source is shut down, ends the call and is passed on
      // unchanged.
      if (PmfFlowReturn ret = pmf_base_src_wait_playing(bsrc); ret != PMF_FLOW_OK)
        return ret;
    }
  }

  PmfBuffer *buf = buffer.get();
  PMF_BUFFER_OFFSET(buf) = sample;
  PMF_BUFFER_OFFSET_END(buf) = sample + samples;
  // Must come after the read: most methods take the clock's present time for the end of this
  // buffer.
  PMF_BUFFER_TIMESTAMP(buf) = timestamp_of(src, sample, samples, layout.rate);
  PMF_BUFFER_DURATION(buf) = samples_to_time(samples, layout.rate);
  if (discont)
    PMF_BUFFER_FLAG_SET(buf, PMF_BUFFER_FLAG_DISCONT);
  pmf_buffer_set_caps(buf, PMF_PAD_CAPS(PMF_BASE_SRC_PAD(src)));
  src->next_sample = sample + samples;
  *out = buffer.release();
  return PMF_FLOW_OK;
}

// A live source: its latency is one segment, and it can hold a buffer's worth.
gboolean query(PmfBaseSrc *bsrc, PmfQuery *query) noexcept {
  // Other queries are left to the parent class.
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return PMF_BASE_SRC_CLASS(pmf_base_audio_src_parent_class)->query(bsrc, query);
  PmfBaseAudioSrc *src = audio_src(bsrc);
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(src);
  const Layout layout = rb ? layout_of(rb.get()) : Layout{};
  if (layout.bps <= 0 || layout.rate <= 0) {
    PMF_DEBUG_OBJECT(src, "not negotiated: latency unknown");
    return FALSE;
  }
  const guint64 sps = static_cast<guint64>(layout.segsize / layout.bps);
  // A sample can be read only once its segment is complete, hence one segment as the minimum. With
  // 480 samples per segment, 20 segments and 48000 Hz, the minimum is 10 ms and the maximum 200
  // ms.
  const PmfClockTime min = samples_to_time(sps, layout.rate);
  const PmfClockTime max =
      samples_to_time(sps * static_cast<guint64>(layout.segtotal), layout.rate);
  pmf_query_set_latency(query, TRUE, min, max);
  return TRUE;
}

// --- the element -----------------------------------------------------------------------------

PmfClock *provide_clock(PmfElement *element) noexcept {
  return pmf::detail::audio_provide_clock(shared(audio_src(element)));
}

// A source that "resamples" stamps through its own clock, slaved to the pipeline's.
gboolean set_clock(PmfElement *element, PmfClock *clock) noexcept {
  PmfBaseAudioSrc *src = audio_src(element);
  // Only resample needs the audio clock slaved, since the other methods compare with the pipeline
  // clock directly.
  pmf::detail::audio_follow_clock(
      shared(src), clock,
      pmf_base_audio_src_get_slave_method(src) == PMF_BASE_AUDIO_SRC_SLAVE_RESAMPLE);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(pmf_base_audio_src_parent_class);
  // A parent without this slot counts as having accepted the clock.
  return !element_class->set_clock || element_class->set_clock(element, clock);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfBaseAudioSrc *src = audio_src(element);
  // The first helper can veto the change before the parent sees it; the second runs only when the
  // parent has not failed.
  if (!pmf::detail::audio_change_state_before(shared(src), transition))
    return PMF_STATE_CHANGE_FAILURE;
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      reset_stream(src);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING:
      // Recording starts with PLAYING.
      if (pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(src)) {
        // The clock is lined up before new samples can move the count it reads.
        pmf::detail::audio_line_up_clock(shared(src));
        // The permission has to precede the start, which is refused without it. If the start fails
        // here, wait_segment tries again when create next reads.
        pmf_ring_buffer_may_start(rb.get(), TRUE);
        pmf_ring_buffer_start(rb.get());
      }
      break;
    default:
      break;
  }
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_base_audio_src_parent_class)->change_state(element, transition);
  if (ret != PMF_STATE_CHANGE_FAILURE)
    pmf::detail::audio_change_state_after(shared(src), transition);
  return ret;
}

// --- GObject ---------------------------------------------------------------------------------

// The time the acquired layout gives, in µs, or -1 without one.
gint64 actual_time(PmfBaseAudioSrc *src, bool whole_buffer) {
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(src);
  const Layout layout = rb ? layout_of(rb.get()) : Layout{};
  if (layout.bps <= 0 || layout.rate <= 0)
    return -1;
  // Multiplied before the scaling so that rounding happens once: 20 segments of 512 samples at
  // 44100 Hz give 232199 µs, while 20 times the rounded 11609 µs would give 232180.
  guint64 samples = static_cast<guint64>(layout.segsize / layout.bps);
  if (whole_buffer)
    samples *= static_cast<guint64>(layout.segtotal);
  return static_cast<gint64>(
      pmf_util_uint64_scale(samples, G_USEC_PER_SEC, static_cast<guint64>(layout.rate)));
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseAudioSrc *src = audio_src(object);
  if (pmf::detail::audio_set_property(shared(src), prop_id, value))
    return;
  if (prop_id == pmf::detail::kPropSlaveMethod) {
    pmf_base_audio_src_set_slave_method(
        src, static_cast<PmfBaseAudioSrcSlaveMethod>(g_value_get_enum(value)));
    return;
  }
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseAudioSrc *src = audio_src(object);
  if (pmf::detail::audio_get_property(shared(src), prop_id, value))
    return;
  switch (prop_id) {
    case pmf::detail::kPropSlaveMethod:
      g_value_set_enum(value, pmf_base_audio_src_get_slave_method(src));
      break;
    case PROP_ACTUAL_BUFFER_TIME:
      g_value_set_int64(value, actual_time(src, true));
      break;
    case PROP_ACTUAL_LATENCY_TIME:
      g_value_set_int64(value, actual_time(src, false));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void dispose(GObject *object) noexcept {
  PmfBaseAudioSrc *src = audio_src(object);
  // GObject may run dispose more than once, so the clock and the private data, which must be
  // released exactly once, wait for finalize.
  pmf::detail::audio_drop_ring_buffer(src, &src->ringbuffer);
  G_OBJECT_CLASS(pmf_base_audio_src_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  PmfBaseAudioSrc *src = audio_src(object);
  // Others may still hold the clock, and its time function has this source as user data. It is cut
  // off before the source's memory goes.
  pmf_audio_clock_invalidate(src->clock);
  pmf_object_unref(src->clock);
  pmf_base_audio_src_private_delete(src);
  G_OBJECT_CLASS(pmf_base_audio_src_parent_class)->finalize(object);
}

}  // namespace

GType pmf_base_audio_src_slave_method_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfBaseAudioSrcSlaveMethod", kSlaveMethods);
}

static void pmf_base_audio_src_class_init(PmfBaseAudioSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;

  pmf::detail::audio_install_properties(gobject_class, PMF_TYPE_BASE_AUDIO_SRC_SLAVE_METHOD,
                                        PMF_BASE_AUDIO_SRC_SLAVE_SKEW);
  const auto read_only = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  // The range starts at -1 because actual_time returns that while no format is acquired.
  g_object_class_install_property(
      gobject_class, PROP_ACTUAL_BUFFER_TIME,
      g_param_spec_int64("actual-buffer-time", "Actual Buffer Time",
                         "Actual configured size of audio buffer in microseconds", -1, G_MAXINT64,
                         -1, read_only));
  g_object_class_install_property(
      gobject_class, PROP_ACTUAL_LATENCY_TIME,
      g_param_spec_int64("actual-latency-time", "Actual Latency Time",
                         "Actual configured audio latency in microseconds", -1, G_MAXINT64, -1,
                         read_only));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  element_class->provide_clock = provide_clock;
  element_class->set_clock = set_clock;

  PmfBaseSrcClass *src_class = PMF_BASE_SRC_CLASS(klass);
  src_class->set_caps = set_caps;
  src_class->fixate = fixate;
  src_class->get_times = get_times;
  src_class->unlock = unlock;
  src_class->unlock_stop = unlock_stop;
  src_class->create = create;
  src_class->query = query;
  PMF_DEBUG_CATEGORY_INIT(base_audio_src_debug, "baseaudiosrc", 0, "base class of audio sources");
}

static void pmf_base_audio_src_init(PmfBaseAudioSrc *src) {
  src->priv = pmf_base_audio_src_private_new(src);
  src->buffer_time = kDefaultBufferTime;
  src->latency_time = kDefaultLatencyTime;
  src->next_sample = PMF_CLOCK_TIME_NONE;
  // Made once for the life of the source and not per device opening, so a pipeline that picked it
  // keeps a valid clock; without a ring buffer clock_time reports no time.
  src->clock = pmf_audio_clock_new("PmfAudioSrcClock", clock_time, src);
  // A live source produces nothing in PAUSED, which is why create waits for PLAYING when a read is
  // cut short.
  pmf_base_src_set_live(PMF_BASE_SRC_CAST(src), TRUE);
  pmf_base_src_set_format(PMF_BASE_SRC_CAST(src), PMF_FORMAT_TIME);
}

PmfRingBuffer *pmf_base_audio_src_create_ringbuffer(PmfBaseAudioSrc *src) {
  g_return_val_if_fail(PMF_IS_BASE_AUDIO_SRC(src), nullptr);
  PmfBaseAudioSrcClass *klass = PMF_BASE_AUDIO_SRC_GET_CLASS(src);
  if (!klass->create_ringbuffer)
    return nullptr;
  // The subclass hands over its reference and the source keeps it; the caller only borrows the
  // pointer.
  return pmf::detail::audio_adopt_ring_buffer(src, &src->ringbuffer, klass->create_ringbuffer(src));
}

void pmf_base_audio_src_set_provide_clock(PmfBaseAudioSrc *src, gboolean provide) {
  g_return_if_fail(PMF_IS_BASE_AUDIO_SRC(src));
  pmf::detail::locked_set(src, &src->priv->provide_clock, provide);
}

gboolean pmf_base_audio_src_get_provide_clock(PmfBaseAudioSrc *src) {
  g_return_val_if_fail(PMF_IS_BASE_AUDIO_SRC(src), FALSE);
  return pmf::detail::locked_get(src, &src->priv->provide_clock);
}

void pmf_base_audio_src_set_slave_method(PmfBaseAudioSrc *src, PmfBaseAudioSrcSlaveMethod method) {
  g_return_if_fail(PMF_IS_BASE_AUDIO_SRC(src));
  pmf::detail::locked_set(src, &src->priv->slave_method, method);
}

PmfBaseAudioSrcSlaveMethod pmf_base_audio_src_get_slave_method(PmfBaseAudioSrc *src) {
  g_return_val_if_fail(PMF_IS_BASE_AUDIO_SRC(src), PMF_BASE_AUDIO_SRC_SLAVE_NONE);
  return pmf::detail::locked_get(src, &src->priv->slave_method);
}
