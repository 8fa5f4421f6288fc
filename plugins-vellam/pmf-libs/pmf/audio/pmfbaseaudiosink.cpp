// PmfBaseAudioSink: the type, its properties, the ring buffer through the states, caps,
// events, latency and the clock it provides.

#include <pmf/audio/audioelement_private.h>
#include <pmf/audio/pmfbaseaudiosink_private.h>
#include <pmf/audio/pmfringbuffer_private.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

PMF_DEBUG_CATEGORY(pmf_base_audio_sink_debug);
#define PMF_CAT_DEFAULT pmf_base_audio_sink_debug

G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(PmfBaseAudioSink, pmf_base_audio_sink, PMF_TYPE_BASE_SINK)
PMF_DEFINE_CXX_PRIVATE(PmfBaseAudioSink, pmf_base_audio_sink, PmfBaseAudioSinkPrivate)

namespace {

using pmf::MutexGuard;

using pmf::detail::kDefaultBufferTime;
using pmf::detail::kDefaultLatencyTime;
constexpr gint64 kDefaultDriftTolerance = 40000;  // µs

enum { PROP_CAN_ACTIVATE_PULL = pmf::detail::kPropFirstOwn, PROP_DRIFT_TOLERANCE };

constexpr GEnumValue kSlaveMethods[] = {
    {PMF_BASE_AUDIO_SINK_SLAVE_RESAMPLE, "Resampling slaving", "resample"},
    {PMF_BASE_AUDIO_SINK_SLAVE_SKEW, "Skew slaving", "skew"},
    {PMF_BASE_AUDIO_SINK_SLAVE_NONE, "No slaving", "none"},
    {0, nullptr, nullptr}};

PmfBaseAudioSink *audio_sink(gpointer object) {
  return PMF_BASE_AUDIO_SINK_CAST(object);
}

pmf::ObjectRef<PmfRingBuffer> ring_buffer(PmfBaseAudioSink *sink) {
  return pmf::detail::audio_ring_buffer(sink, &sink->ringbuffer);
}

PmfRingBuffer *create_ringbuffer(PmfElement *element) {
  return pmf_base_audio_sink_create_ringbuffer(audio_sink(element));
}

pmf::detail::AudioElement shared(PmfBaseAudioSink *sink) {
  return {PMF_ELEMENT_CAST(sink),
          &sink->ringbuffer,
          &sink->buffer_time,
          &sink->latency_time,
          &sink->priv->provide_clock,
          sink->provided_clock,
          true,
          PMF_BASE_SINK_PAD(sink),
          create_ringbuffer};
}

// The device time of the audio clock: the samples heard so far.
PmfClockTime clock_time(PmfClock *, gpointer user_data) noexcept {
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(audio_sink(user_data));
  return rb ? pmf::detail::audio_device_time(rb.get(), true) : PMF_CLOCK_TIME_NONE;
}

bool own_clock_selected(PmfBaseAudioSink *sink) {
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(PMF_ELEMENT_CAST(sink)));
  return clock && clock.get() == sink->provided_clock;
}

// --- pull mode -------------------------------------------------------------------------------

using Pull = PmfBaseAudioSinkPrivate::Pull;

void post_pulled_eos(PmfBaseAudioSink *sink) {
  PMF_DEBUG_OBJECT(sink, "played to the end of the pulled stream");
  sink->priv->pull = Pull::kEnded;
  pmf_element_post_message(PMF_ELEMENT_CAST(sink), pmf_message_new_eos(PMF_OBJECT(sink)));
}

// Fills the segment the device is about to play from upstream; silence after the end. The
// end of the stream is posted once the segment with the last samples has been played: when
// the device asks for the one after it.
void pull_segment(PmfRingBuffer *, guint8 *data, guint len, gpointer user_data) noexcept {
  PmfBaseAudioSink *sink = audio_sink(user_data);
  PmfBaseAudioSinkPrivate *priv = sink->priv;
  if (priv->pull == Pull::kLastSegment)
    post_pulled_eos(sink);
  if (priv->pull != Pull::kPulling)
    return;
  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret = pmf_pad_pull_range(PMF_BASE_SINK_PAD(sink), priv->pull_offset, len, &buffer);
  guint size = 0;
  if (ret == PMF_FLOW_OK && buffer) {
    size = MIN(len, PMF_BUFFER_SIZE(buffer));
    memcpy(data, PMF_BUFFER_DATA(buffer), size);
    priv->pull_offset += size;
    pmf_buffer_unref(buffer);
    if (size == len)
      return;
    ret = PMF_FLOW_UNEXPECTED;
  }
  if (ret == PMF_FLOW_UNEXPECTED) {
    if (size > 0)
      priv->pull = Pull::kLastSegment;
    else
      post_pulled_eos(sink);
    return;
  }
  priv->pull = Pull::kEnded;
  if (ret != PMF_FLOW_WRONG_STATE) {
    PMF_ELEMENT_ERROR(sink, STREAM, FAILED, (nullptr),
                      ("pulling from upstream failed: %s", pmf_flow_get_name(ret)));
  }
}

gboolean activate_pull(PmfBaseSink *bsink, gboolean active) noexcept {
  PmfBaseAudioSink *sink = audio_sink(bsink);
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(sink);
  if (!rb)
    return FALSE;
  if (active) {
    sink->priv->pull_offset = 0;
    sink->priv->pull = Pull::kPulling;
    pmf_ring_buffer_set_callback(rb.get(), pull_segment, sink);
    return TRUE;
  }
  pmf_ring_buffer_set_callback(rb.get(), nullptr, nullptr);
  return pmf_ring_buffer_release(rb.get());
}

// --- caps and events -------------------------------------------------------------------------

gboolean set_caps(PmfBaseSink *bsink, PmfCaps *caps) noexcept {
  PmfBaseAudioSink *sink = audio_sink(bsink);
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(sink);
  if (!rb)
    return FALSE;
  guint64 buffer_time, latency_time;
  {
    MutexGuard guard(pmf::object_lock(sink));
    buffer_time = sink->buffer_time;
    latency_time = sink->latency_time;
  }
  if (!pmf::detail::audio_acquire_caps(PMF_ELEMENT_CAST(sink), rb.get(), caps, buffer_time,
                                       latency_time, sink->provided_clock))
    return FALSE;
  pmf::detail::base_audio_sink_reset_sync(sink);
  // The latency of the new layout is the pipeline's to tell.
  sink->priv->preroll_latency = 0;
  // The buffer's length is part of the latency now.
  pmf_element_post_message(PMF_ELEMENT_CAST(sink), pmf_message_new_latency(PMF_OBJECT(sink)));
  return TRUE;
}

// Buffers are placed in the ring buffer by their time; the base class does not wait.
void get_times(PmfBaseSink *, PmfBuffer *, PmfClockTime *start, PmfClockTime *end) noexcept {
  *start = PMF_CLOCK_TIME_NONE;
  *end = PMF_CLOCK_TIME_NONE;
}

// Waits until the last committed sample has been heard. Preroll lock held.
void drain(PmfBaseAudioSink *sink) {
  PmfBaseSink *bsink = PMF_BASE_SINK_CAST(sink);
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(sink);
  if (!rb || sink->next_sample == PMF_CLOCK_TIME_NONE)
    return;
  if (bsink->need_preroll && pmf_base_sink_wait_preroll(bsink) != PMF_FLOW_OK)
    return;
  // What is in the ring buffer is all there is: play it even when it is not full.
  pmf_ring_buffer_start(rb.get());
  PMF_DEBUG_OBJECT(sink, "draining to sample %" G_GUINT64_FORMAT, sink->next_sample);
  while (!pmf::detail::ring_buffer_wait_processed(rb.get(), sink->next_sample)) {
    if (pmf::detail::base_audio_sink_wait_playing(bsink) != PMF_FLOW_OK)
      return;
    pmf_ring_buffer_start(rb.get());
  }
  // The device may still hold the last samples.
  const PmfClockTime end =
      pmf::detail::base_audio_sink_sample_running_time(sink, sink->next_sample);
  if (PMF_CLOCK_TIME_IS_VALID(end) && pmf_ring_buffer_delay(rb.get()) > 0)
    pmf_base_sink_wait_eos(bsink, end, nullptr);
}

gboolean event(PmfBaseSink *bsink, PmfEvent *event) noexcept {
  PmfBaseAudioSink *sink = audio_sink(bsink);
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(sink);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      if (rb)
        pmf_ring_buffer_set_flushing(rb.get(), TRUE);
      break;
    case PMF_EVENT_FLUSH_STOP:
      pmf::detail::base_audio_sink_reset_sync(sink);
      if (rb)
        pmf_ring_buffer_set_flushing(rb.get(), FALSE);
      break;
    case PMF_EVENT_EOS:
      drain(sink);
      break;
    default:
      break;
  }
  return TRUE;
}

// The latency the sink reports: that of a live stream grows by what the ring buffer and the
// device behind it hold.
bool own_latency(PmfBaseAudioSink *sink, gboolean *live, gboolean *us_live, PmfClockTime *min,
                 PmfClockTime *max) {
  PmfBaseSink *bsink = PMF_BASE_SINK_CAST(sink);
  if (!pmf_base_sink_query_latency(bsink, live, us_live, min, max))
    return false;
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(sink);
  if (*live && *us_live && rb) {
    const auto device_segments =
        static_cast<guint64>(pmf::detail::ring_buffer_device_segments(rb.get()));
    PmfClockTime buffered = 0;
    {
      MutexGuard guard(pmf::object_lock(rb.get()));
      if (rb->acquired && rb->spec.rate > 0)
        buffered =
            pmf_util_uint64_scale(static_cast<guint64>(rb->samples_per_seg) *
                                      (static_cast<guint64>(rb->spec.segtotal) + device_segments),
                                  PMF_SECOND, static_cast<guint64>(rb->spec.rate));
    }
    *min += buffered;
    if (PMF_CLOCK_TIME_IS_VALID(*max))
      *max += buffered;
  }
  PMF_DEBUG_OBJECT(sink, "latency: live %d, upstream live %d, min %" PMF_TIME_FORMAT, *live,
                   *us_live, PMF_TIME_ARGS(*min));
  return true;
}

gboolean query(PmfBaseSink *bsink, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return PMF_BASE_SINK_CLASS(pmf_base_audio_sink_parent_class)->query(bsink, query);
  gboolean live, us_live;
  PmfClockTime min, max;
  if (!own_latency(audio_sink(bsink), &live, &us_live, &min, &max))
    return FALSE;
  pmf_query_set_latency(query, live, min, max);
  return TRUE;
}

void fixate(PmfBaseSink *, PmfCaps *caps) noexcept {
  pmf::detail::audio_fixate_caps(caps);
}

// --- the element -----------------------------------------------------------------------------

PmfClock *provide_clock(PmfElement *element) noexcept {
  return pmf::detail::audio_provide_clock(shared(audio_sink(element)));
}

// A sink that resamples follows a foreign clock through its own, slaved to it.
gboolean set_clock(PmfElement *element, PmfClock *clock) noexcept {
  PmfBaseAudioSink *sink = audio_sink(element);
  pmf::detail::audio_follow_clock(
      shared(sink), clock,
      pmf_base_audio_sink_get_slave_method(sink) == PMF_BASE_AUDIO_SINK_SLAVE_RESAMPLE);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(pmf_base_audio_sink_parent_class);
  return !element_class->set_clock || element_class->set_clock(element, clock);
}

// A pulled stream has nothing to preroll: the device pulls what it plays, once it plays. The
// sink changes state at once then, as without "async", until the stream ends.
void begin_stream(PmfBaseAudioSink *sink) {
  PmfBaseSink *bsink = PMF_BASE_SINK_CAST(sink);
  PmfBaseAudioSinkPrivate *priv = sink->priv;
  priv->pulled = bsink->can_activate_pull && pmf_pad_check_pull_range(bsink->sinkpad);
  if (!priv->pulled)
    return;
  priv->async_setting = pmf_base_sink_is_async_enabled(bsink);
  pmf_base_sink_set_async_enabled(bsink, FALSE);
}

void end_stream(PmfBaseAudioSink *sink) {
  PmfBaseAudioSinkPrivate *priv = sink->priv;
  if (!priv->pulled)
    return;
  priv->pulled = false;
  pmf_base_sink_set_async_enabled(PMF_BASE_SINK_CAST(sink), priv->async_setting);
}

// The sink plays: the ring buffer may start. On its own clock the sink starts playing once
// the ring buffer is full (or at the end of the stream), and its clock with it. Following
// another clock, it has to play now to keep up with it.
void begin_playing(PmfBaseAudioSink *sink) {
  pmf::ObjectRef<PmfRingBuffer> rb = ring_buffer(sink);
  if (!rb)
    return;
  pmf_ring_buffer_may_start(rb.get(), TRUE);
  if (!own_clock_selected(sink) || sink->element.pad_mode == PMF_ACTIVATE_PULL) {
    pmf::detail::audio_line_up_clock(shared(sink));
    pmf_ring_buffer_start(rb.get());
  }
}

// A sink that was asked for PLAYING while it prerolled (a live pipeline) plays as soon as
// it has prerolled: the base class commits that state without a state change of its own.
// Streaming thread, preroll lock held.
PmfStateChangeReturn async_play(PmfBaseSink *bsink) noexcept {
  PmfBaseAudioSink *sink = audio_sink(bsink);
  // The pipeline learns the latency of a live stream only now that the sink has prerolled,
  // and tells it while the first buffers are rendered: until then they keep at least the
  // sink's own.
  gboolean live, us_live;
  PmfClockTime min, max;
  if (own_latency(sink, &live, &us_live, &min, &max) && live && us_live)
    sink->priv->preroll_latency = min;
  begin_playing(sink);
  return PMF_STATE_CHANGE_SUCCESS;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfBaseAudioSink *sink = audio_sink(element);
  if (!pmf::detail::audio_change_state_before(shared(sink), transition))
    return PMF_STATE_CHANGE_FAILURE;
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      pmf::detail::base_audio_sink_reset_sync(sink);
      sink->priv->preroll_latency = 0;
      begin_stream(sink);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING:
      begin_playing(sink);
      break;
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      sink->priv->none_synced = false;
      break;
    default:
      break;
  }
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_base_audio_sink_parent_class)->change_state(element, transition);
  if (ret != PMF_STATE_CHANGE_FAILURE)
    pmf::detail::audio_change_state_after(shared(sink), transition);
  if ((transition == PMF_STATE_CHANGE_READY_TO_PAUSED && ret == PMF_STATE_CHANGE_FAILURE) ||
      (transition == PMF_STATE_CHANGE_PAUSED_TO_READY && ret != PMF_STATE_CHANGE_FAILURE))
    end_stream(sink);
  return ret;
}

// --- GObject ---------------------------------------------------------------------------------

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseAudioSink *sink = audio_sink(object);
  if (pmf::detail::audio_set_property(shared(sink), prop_id, value))
    return;
  switch (prop_id) {
    case pmf::detail::kPropSlaveMethod:
      pmf_base_audio_sink_set_slave_method(
          sink, static_cast<PmfBaseAudioSinkSlaveMethod>(g_value_get_enum(value)));
      break;
    case PROP_CAN_ACTIVATE_PULL:
      sink->element.can_activate_pull = g_value_get_boolean(value);
      break;
    case PROP_DRIFT_TOLERANCE:
      pmf::detail::locked_set(sink, &sink->priv->drift_tolerance, g_value_get_int64(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseAudioSink *sink = audio_sink(object);
  if (pmf::detail::audio_get_property(shared(sink), prop_id, value))
    return;
  switch (prop_id) {
    case pmf::detail::kPropSlaveMethod:
      g_value_set_enum(value, pmf_base_audio_sink_get_slave_method(sink));
      break;
    case PROP_CAN_ACTIVATE_PULL:
      g_value_set_boolean(value, sink->element.can_activate_pull);
      break;
    case PROP_DRIFT_TOLERANCE:
      g_value_set_int64(value, pmf::detail::locked_get(sink, &sink->priv->drift_tolerance));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void dispose(GObject *object) noexcept {
  PmfBaseAudioSink *sink = audio_sink(object);
  pmf::detail::audio_drop_ring_buffer(sink, &sink->ringbuffer);
  G_OBJECT_CLASS(pmf_base_audio_sink_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  PmfBaseAudioSink *sink = audio_sink(object);
  pmf_audio_clock_invalidate(sink->provided_clock);
  pmf_object_unref(sink->provided_clock);
  pmf_base_audio_sink_private_delete(sink);
  G_OBJECT_CLASS(pmf_base_audio_sink_parent_class)->finalize(object);
}

}  // namespace

GType pmf_base_audio_sink_slave_method_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfBaseAudioSinkSlaveMethod", kSlaveMethods);
}

static void pmf_base_audio_sink_class_init(PmfBaseAudioSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;

  pmf::detail::audio_install_properties(gobject_class, PMF_TYPE_BASE_AUDIO_SINK_SLAVE_METHOD,
                                        PMF_BASE_AUDIO_SINK_SLAVE_SKEW);
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_CAN_ACTIVATE_PULL,
      g_param_spec_boolean("can-activate-pull", "Allow Pull Scheduling",
                           "Allow pull-based scheduling", FALSE, flags));
  g_object_class_install_property(
      gobject_class, PROP_DRIFT_TOLERANCE,
      g_param_spec_int64("drift-tolerance", "Drift Tolerance",
                         "Tolerance for timestamp and clock drift in microseconds", 1, G_MAXINT64,
                         kDefaultDriftTolerance, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  element_class->provide_clock = provide_clock;
  element_class->set_clock = set_clock;

  PmfBaseSinkClass *sink_class = PMF_BASE_SINK_CLASS(klass);
  sink_class->set_caps = set_caps;
  sink_class->get_times = get_times;
  sink_class->event = event;
  sink_class->render = pmf::detail::base_audio_sink_render;
  sink_class->activate_pull = activate_pull;
  sink_class->async_play = async_play;
  sink_class->fixate = fixate;
  sink_class->query = query;
  PMF_DEBUG_CATEGORY_INIT(pmf_base_audio_sink_debug, "baseaudiosink", 0,
                          "base class of audio sinks");
}

static void pmf_base_audio_sink_init(PmfBaseAudioSink *sink) {
  sink->priv = pmf_base_audio_sink_private_new(sink);
  sink->buffer_time = kDefaultBufferTime;
  sink->latency_time = kDefaultLatencyTime;
  sink->next_sample = PMF_CLOCK_TIME_NONE;
  sink->provided_clock = pmf_audio_clock_new("PmfAudioSinkClock", clock_time, sink);
  sink->element.can_activate_pull = FALSE;
}

PmfRingBuffer *pmf_base_audio_sink_create_ringbuffer(PmfBaseAudioSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_AUDIO_SINK(sink), nullptr);
  PmfBaseAudioSinkClass *klass = PMF_BASE_AUDIO_SINK_GET_CLASS(sink);
  if (!klass->create_ringbuffer)
    return nullptr;
  return pmf::detail::audio_adopt_ring_buffer(sink, &sink->ringbuffer,
                                              klass->create_ringbuffer(sink));
}

void pmf_base_audio_sink_set_provide_clock(PmfBaseAudioSink *sink, gboolean provide) {
  g_return_if_fail(PMF_IS_BASE_AUDIO_SINK(sink));
  pmf::detail::locked_set(sink, &sink->priv->provide_clock, provide);
}

gboolean pmf_base_audio_sink_get_provide_clock(PmfBaseAudioSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_AUDIO_SINK(sink), FALSE);
  return pmf::detail::locked_get(sink, &sink->priv->provide_clock);
}

void pmf_base_audio_sink_set_slave_method(PmfBaseAudioSink *sink,
                                          PmfBaseAudioSinkSlaveMethod method) {
  g_return_if_fail(PMF_IS_BASE_AUDIO_SINK(sink));
  pmf::detail::locked_set(sink, &sink->priv->slave_method, method);
}

PmfBaseAudioSinkSlaveMethod pmf_base_audio_sink_get_slave_method(PmfBaseAudioSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_AUDIO_SINK(sink), PMF_BASE_AUDIO_SINK_SLAVE_NONE);
  return pmf::detail::locked_get(sink, &sink->priv->slave_method);
}
