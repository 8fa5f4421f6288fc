// "identity": passes data on unchanged, reporting, checking, pacing or restamping it.

#include "plugins/elements/pmfidentity.h"

#include "plugins/elements/last_message.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <atomic>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_identity_debug);
#define PMF_CAT_DEFAULT pmf_identity_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum {
  PROP_0,
  PROP_SLEEP_TIME,
  PROP_ERROR_AFTER,
  PROP_DROP_PROBABILITY,
  PROP_DATARATE,
  PROP_SILENT,
  PROP_SINGLE_SEGMENT,
  PROP_LAST_MESSAGE,
  PROP_DUMP,
  PROP_SYNC,
  PROP_CHECK_PERFECT,
  PROP_SIGNAL_HANDOFFS,
  N_PROPERTIES
};
GParamSpec *properties[N_PROPERTIES];

enum { SIGNAL_HANDOFF, N_SIGNALS };
guint signals[N_SIGNALS];

// The properties, as the streaming thread reads them once per buffer.
struct Settings {
  guint sleep_time = 0;  // microseconds
  gint error_after = -1;
  gfloat drop_probability = 0.0f;
  gint datarate = 0;  // bytes per second, 0: timestamps stay
  bool silent = false;
  bool single_segment = false;
  bool dump = false;
  bool sync = false;
  bool check_perfect = false;
  bool signal_handoffs = true;

  // Whether buffers leave with other metadata than they came with.
  bool restamps() const { return single_segment || datarate > 0; }
  // Whether a buffer is only counted: nothing reported, checked, changed or waited for.
  bool only_counts() const {
    return silent && !single_segment && !dump && !sync && !check_perfect && !signal_handoffs &&
           sleep_time == 0 && error_after <= 0 && drop_probability <= 0.0f && datarate <= 0;
  }
};

// What the streaming thread keeps from one buffer to the next; reset at start.
struct StreamState {
  StreamState() = default;
  explicit StreamState(const Settings &taken) { take(taken); }
  void take(const Settings &taken) {
    settings = taken;
    only_counts = taken.only_counts();
  }

  Settings settings;         // as read for the buffer passing now
  bool only_counts = false;  // settings.only_counts(), asked once per change
  guint buffers = 0;         // buffers seen, for "error-after"
  guint64 bytes = 0;         // bytes passed, for "datarate"
  PmfClockTime prev_timestamp = PMF_CLOCK_TIME_NONE;
  PmfClockTime prev_duration = PMF_CLOCK_TIME_NONE;
  guint64 prev_offset_end = PMF_BUFFER_OFFSET_NONE;
  bool segment_sent = false;  // "single-segment": the one segment went downstream
};

}  // namespace

struct _PmfIdentityPrivate {
  // Under the object lock:
  Settings settings;
  // Set (under the object lock) when a property changes, cleared by the streaming thread when
  // it takes the settings again: without a change, a buffer costs no lock.
  std::atomic<bool> settings_changed{true};
  PmfClockID clock_id = nullptr;  // the wait of "sync" in progress
  bool flushing = true;           // no waiting: flushing, or not started

  StreamState stream;  // streaming thread
  pmf::elements::LastMessage last_message;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfIdentity, pmf_identity, PMF_TYPE_BASE_TRANSFORM)
PMF_DEFINE_CXX_PRIVATE(PmfIdentity, pmf_identity, PmfIdentityPrivate)

namespace {

// The element of the base class's calls for every buffer, without the checked cast's call
// into the type system: the base class only calls them on an identity.
PmfIdentity *identity_of(PmfBaseTransform *trans) {
  return reinterpret_cast<PmfIdentity *>(trans);
}

Settings read_settings(PmfIdentity *identity) {
  pmf::MutexGuard guard(pmf::object_lock(identity));
  return identity->priv->settings;
}

void report(PmfIdentity *identity, gchar *text) {
  identity->priv->last_message.set(PMF_ELEMENT_CAST(identity), properties[PROP_LAST_MESSAGE], text);
}

// Reports that |action| was done to |buffer|.
void report_buffer(PmfIdentity *identity, const gchar *action, PmfBuffer *buffer) {
  identity->priv->last_message.set_buffer(PMF_ELEMENT_CAST(identity), properties[PROP_LAST_MESSAGE],
                                          action, PMF_BASE_TRANSFORM_SINK_PAD(identity), buffer);
}

// Logs a buffer that does not follow the one before in time or in offsets.
void check_perfect(PmfIdentity *identity, PmfBuffer *buffer) {
  StreamState &stream = identity->priv->stream;
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  if (PMF_CLOCK_TIME_IS_VALID(stream.prev_timestamp) &&
      PMF_CLOCK_TIME_IS_VALID(stream.prev_duration) && PMF_CLOCK_TIME_IS_VALID(timestamp) &&
      timestamp != stream.prev_timestamp + stream.prev_duration) {
    PMF_WARNING_OBJECT(identity,
                       "buffer not time-contiguous with the one before: expected %" PMF_TIME_FORMAT
                       ", got %" PMF_TIME_FORMAT,
                       PMF_TIME_ARGS(stream.prev_timestamp + stream.prev_duration),
                       PMF_TIME_ARGS(timestamp));
  }
  const guint64 offset = PMF_BUFFER_OFFSET(buffer);
  if (stream.prev_offset_end != PMF_BUFFER_OFFSET_NONE && offset != PMF_BUFFER_OFFSET_NONE &&
      offset != stream.prev_offset_end) {
    PMF_WARNING_OBJECT(
        identity,
        "buffer not data-contiguous with the one before: expected offset %" G_GUINT64_FORMAT
        ", got %" G_GUINT64_FORMAT,
        stream.prev_offset_end, offset);
  }
  stream.prev_timestamp = timestamp;
  stream.prev_duration = PMF_BUFFER_DURATION(buffer);
  stream.prev_offset_end = PMF_BUFFER_OFFSET_END(buffer);
}

// The running time of |buffer| in the input segment; the timestamp itself outside a time
// segment.
PmfClockTime running_time_of(PmfBaseTransform *trans, PmfBuffer *buffer) {
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp) || trans->segment.format != PMF_FORMAT_TIME)
    return timestamp;
  const gint64 running_time =
      pmf_segment_to_running_time(&trans->segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
  return running_time < 0 ? PMF_CLOCK_TIME_NONE : static_cast<PmfClockTime>(running_time);
}

// Waits, while PLAYING, until the clock reaches |running_time|. A buffer that a pause cut
// short goes on (downstream holds it); one cut short by a flush does not.
PmfFlowReturn wait_for(PmfIdentity *identity, PmfClockTime running_time) {
  PmfIdentityPrivate *priv = identity->priv;
  PmfClockID id;
  {
    pmf::MutexGuard guard(pmf::object_lock(identity));
    if (priv->flushing)
      return PMF_FLOW_WRONG_STATE;
    PmfClock *clock = PMF_ELEMENT_CLOCK(identity);
    if (!clock || PMF_STATE(identity) != PMF_STATE_PLAYING)
      return PMF_FLOW_OK;
    const auto base_time = static_cast<PmfClockTime>(PMF_ELEMENT_CAST(identity)->base_time);
    id = pmf_clock_new_single_shot_id(clock, running_time + base_time);
    priv->clock_id = id;
  }
  PMF_LOG_OBJECT(identity, "waiting for running time %" PMF_TIME_FORMAT,
                 PMF_TIME_ARGS(running_time));
  pmf_clock_id_wait(id, nullptr);
  bool flushing;
  {
    pmf::MutexGuard guard(pmf::object_lock(identity));
    priv->clock_id = nullptr;
    flushing = priv->flushing;
  }
  pmf_clock_id_unref(id);
  return flushing ? PMF_FLOW_WRONG_STATE : PMF_FLOW_OK;
}

// Ends a clock wait in progress; with |flushing|, later ones too until it is cleared.
void unschedule(PmfIdentity *identity, bool flushing) {
  pmf::MutexGuard guard(pmf::object_lock(identity));
  if (flushing)
    identity->priv->flushing = true;
  if (identity->priv->clock_id)
    pmf_clock_id_unschedule(identity->priv->clock_id);
}

void set_flushing_off(PmfIdentity *identity) {
  pmf::MutexGuard guard(pmf::object_lock(identity));
  identity->priv->flushing = false;
}

// Takes the settings anew and asks for the mode they need: restamping needs a buffer of our
// own, otherwise buffers pass as they are. Out of line, as the rest of what a buffer may ask
// for: a buffer that asks for nothing then costs only the tests.
[[gnu::noinline]] void take_changed_settings(PmfBaseTransform *trans) {
  PmfIdentityPrivate *priv = identity_of(trans)->priv;
  // Cleared before the read: a change made meanwhile is read now or with the next buffer.
  priv->settings_changed.store(false, std::memory_order_relaxed);
  priv->stream.take(read_settings(identity_of(trans)));
  const gboolean passthrough = !priv->stream.settings.restamps();
  if (pmf_base_transform_is_passthrough(trans) != passthrough)
    pmf_base_transform_set_passthrough(trans, passthrough);
}

void before_transform(PmfBaseTransform *trans, PmfBuffer *) noexcept {
  PmfIdentityPrivate *priv = identity_of(trans)->priv;
  if (priv->settings_changed.load(std::memory_order_acquire)) {
    take_changed_settings(trans);
    return;
  }
  // Restamping makes sure of its own buffers for every buffer, whoever else set the mode.
  if (priv->stream.settings.restamps() && pmf_base_transform_is_passthrough(trans))
    pmf_base_transform_set_passthrough(trans, FALSE);
}

[[gnu::noinline]] PmfFlowReturn act_on(PmfIdentity *identity, PmfBuffer *buffer);

PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfIdentity *identity = identity_of(trans);
  StreamState &stream = identity->priv->stream;
  if (!stream.only_counts)
    return act_on(identity, buffer);
  ++stream.buffers;
  stream.bytes += PMF_BUFFER_SIZE(buffer);
  return PMF_FLOW_OK;
}

// Does to |buffer| what the settings ask beyond counting it.
PmfFlowReturn act_on(PmfIdentity *identity, PmfBuffer *buffer) {
  PmfBaseTransform *trans = PMF_BASE_TRANSFORM_CAST(identity);
  StreamState &stream = identity->priv->stream;
  const Settings &settings = stream.settings;

  if (settings.check_perfect)
    check_perfect(identity, buffer);
  ++stream.buffers;
  if (settings.error_after > 0 && stream.buffers >= static_cast<guint>(settings.error_after)) {
    PMF_ELEMENT_ERROR(identity, CORE, FAILED,
                      ("Failed at buffer %d, as asked.", settings.error_after), (NULL));
    return PMF_FLOW_ERROR;
  }
  if (settings.drop_probability > 0.0f && g_random_double() < settings.drop_probability) {
    if (!settings.silent)
      report_buffer(identity, "dropping", buffer);
    return PMF_BASE_TRANSFORM_FLOW_DROPPED;
  }
  if (settings.dump)
    pmf_util_dump_mem(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  if (!settings.silent)
    report_buffer(identity, "chain", buffer);

  // Of the input timestamp, for the settings that use it.
  const PmfClockTime running_time = settings.single_segment || settings.sync
                                        ? running_time_of(trans, buffer)
                                        : PMF_CLOCK_TIME_NONE;
  if (settings.datarate > 0) {
    PMF_BUFFER_TIMESTAMP(buffer) =
        pmf_util_uint64_scale_int(stream.bytes, PMF_SECOND, settings.datarate);
    PMF_BUFFER_DURATION(buffer) =
        pmf_util_uint64_scale_int(PMF_BUFFER_SIZE(buffer), PMF_SECOND, settings.datarate);
  } else if (settings.single_segment) {
    PMF_BUFFER_TIMESTAMP(buffer) = running_time;
  }
  if (settings.signal_handoffs)
    g_signal_emit(identity, signals[SIGNAL_HANDOFF], 0, buffer);
  if (settings.sync && PMF_CLOCK_TIME_IS_VALID(running_time)) {
    if (PmfFlowReturn ret = wait_for(identity, running_time); ret != PMF_FLOW_OK)
      return ret;
  }
  stream.bytes += PMF_BUFFER_SIZE(buffer);
  if (settings.sleep_time > 0)
    g_usleep(settings.sleep_time);
  return PMF_FLOW_OK;
}

// With "single-segment", the first segment is replaced by one time segment from 0 (again
// after each flush, which starts the running time over) and later ones go no further.
gboolean sink_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  PmfIdentity *identity = PMF_IDENTITY(trans);
  StreamState &stream = identity->priv->stream;
  const Settings settings = read_settings(identity);
  if (!settings.silent)
    report(identity, pmf::elements::describe_event("event", trans->sinkpad, event));

  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      unschedule(identity, true);
      break;
    case PMF_EVENT_FLUSH_STOP:
      set_flushing_off(identity);
      stream.segment_sent = false;
      break;
    default:
      break;
  }
  const gboolean forward = PMF_BASE_TRANSFORM_CLASS(pmf_identity_parent_class)->event(trans, event);
  if (!settings.single_segment || PMF_EVENT_TYPE(event) != PMF_EVENT_NEWSEGMENT)
    return forward;
  if (!stream.segment_sent) {
    stream.segment_sent = true;
    pmf_pad_push_event(trans->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }
  return FALSE;
}

gboolean start(PmfBaseTransform *trans) noexcept {
  PmfIdentity *identity = PMF_IDENTITY(trans);
  identity->priv->stream = StreamState(read_settings(identity));
  set_flushing_off(identity);
  return TRUE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfIdentity *identity = PMF_IDENTITY(element);
  switch (transition) {
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      unschedule(identity, false);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      unschedule(identity, true);
      break;
    default:
      break;
  }
  return PMF_ELEMENT_CLASS(pmf_identity_parent_class)->change_state(element, transition);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfIdentity *identity = PMF_IDENTITY(object);
  pmf::MutexGuard guard(pmf::object_lock(identity));
  Settings &settings = identity->priv->settings;
  identity->priv->settings_changed.store(true, std::memory_order_release);
  switch (prop_id) {
    case PROP_SLEEP_TIME:
      settings.sleep_time = g_value_get_uint(value);
      break;
    case PROP_ERROR_AFTER:
      settings.error_after = g_value_get_int(value);
      break;
    case PROP_DROP_PROBABILITY:
      settings.drop_probability = g_value_get_float(value);
      break;
    case PROP_DATARATE:
      settings.datarate = g_value_get_int(value);
      break;
    case PROP_SILENT:
      settings.silent = g_value_get_boolean(value);
      break;
    case PROP_SINGLE_SEGMENT:
      settings.single_segment = g_value_get_boolean(value);
      break;
    case PROP_DUMP:
      settings.dump = g_value_get_boolean(value);
      break;
    case PROP_SYNC:
      settings.sync = g_value_get_boolean(value);
      break;
    case PROP_CHECK_PERFECT:
      settings.check_perfect = g_value_get_boolean(value);
      break;
    case PROP_SIGNAL_HANDOFFS:
      settings.signal_handoffs = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfIdentity *identity = PMF_IDENTITY(object);
  if (prop_id == PROP_LAST_MESSAGE) {
    g_value_take_string(value, identity->priv->last_message.dup(PMF_ELEMENT_CAST(identity)));
    return;
  }
  const Settings settings = read_settings(identity);
  switch (prop_id) {
    case PROP_SLEEP_TIME:
      g_value_set_uint(value, settings.sleep_time);
      break;
    case PROP_ERROR_AFTER:
      g_value_set_int(value, settings.error_after);
      break;
    case PROP_DROP_PROBABILITY:
      g_value_set_float(value, settings.drop_probability);
      break;
    case PROP_DATARATE:
      g_value_set_int(value, settings.datarate);
      break;
    case PROP_SILENT:
      g_value_set_boolean(value, settings.silent);
      break;
    case PROP_SINGLE_SEGMENT:
      g_value_set_boolean(value, settings.single_segment);
      break;
    case PROP_DUMP:
      g_value_set_boolean(value, settings.dump);
      break;
    case PROP_SYNC:
      g_value_set_boolean(value, settings.sync);
      break;
    case PROP_CHECK_PERFECT:
      g_value_set_boolean(value, settings.check_perfect);
      break;
    case PROP_SIGNAL_HANDOFFS:
      g_value_set_boolean(value, settings.signal_handoffs);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  pmf_identity_private_delete(PMF_IDENTITY(object));
  G_OBJECT_CLASS(pmf_identity_parent_class)->finalize(object);
}

void install_properties(GObjectClass *gobject_class) {
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const Settings defaults;
  properties[PROP_SLEEP_TIME] =
      g_param_spec_uint("sleep-time", "Sleep time", "Microseconds to sleep after each buffer", 0,
                        G_MAXUINT, defaults.sleep_time, flags);
  properties[PROP_ERROR_AFTER] = g_param_spec_int(
      "error-after", "Error after", "Fail the stream with an error at this buffer (-1: never)", -1,
      G_MAXINT, defaults.error_after, flags);
  properties[PROP_DROP_PROBABILITY] = g_param_spec_float(
      "drop-probability", "Drop probability", "The probability that a buffer is dropped", 0.0f,
      1.0f, defaults.drop_probability, flags);
  properties[PROP_DATARATE] =
      g_param_spec_int("datarate", "Data rate",
                       "Restamp buffers as if they flowed at this many bytes per second "
                       "(0: keep their times)",
                       0, G_MAXINT, defaults.datarate, flags);
  properties[PROP_SILENT] = g_param_spec_boolean("silent", "Silent", "Do not update last-message",
                                                 defaults.silent, flags);
  properties[PROP_SINGLE_SEGMENT] = g_param_spec_boolean(
      "single-segment", "Single segment",
      "Send one time segment downstream and give buffers their running time as timestamp",
      defaults.single_segment, flags);
  properties[PROP_LAST_MESSAGE] =
      g_param_spec_string("last-message", "Last message", "What the element last did", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  properties[PROP_DUMP] = g_param_spec_boolean(
      "dump", "Dump", "Dump the contents of buffers on standard output", defaults.dump, flags);
  properties[PROP_SYNC] = g_param_spec_boolean(
      "sync", "Sync", "Hold each buffer until the clock reaches its time", defaults.sync, flags);
  properties[PROP_CHECK_PERFECT] = g_param_spec_boolean(
      "check-perfect", "Check for a perfect stream",
      "Warn about buffers whose timestamps or offsets do not follow the ones before",
      defaults.check_perfect, flags);
  properties[PROP_SIGNAL_HANDOFFS] = g_param_spec_boolean(
      "signal-handoffs", "Signal handoffs", "Emit \"handoff\" before each buffer leaves",
      defaults.signal_handoffs, flags);
  g_object_class_install_properties(gobject_class, N_PROPERTIES, properties);
}

}  // namespace

static void pmf_identity_class_init(PmfIdentityClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  install_properties(gobject_class);

  signals[SIGNAL_HANDOFF] = g_signal_new("handoff", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                                         G_STRUCT_OFFSET(PmfIdentityClass, handoff), nullptr,
                                         nullptr, g_cclosure_marshal_VOID__POINTER, G_TYPE_NONE, 1,
                                         PMF_TYPE_BUFFER | G_SIGNAL_TYPE_STATIC_SCOPE);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Identity", "Generic",
                                       "Passes data on unchanged, and can report, check, pace "
                                       "or restamp it",
                                       "Plumora developers");
  element_class->change_state = change_state;

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->before_transform = before_transform;
  trans_class->transform_ip = transform_ip;
  trans_class->event = sink_event;
  trans_class->start = start;
}

static void pmf_identity_init(PmfIdentity *identity) {
  identity->priv = pmf_identity_private_new(identity);
  pmf_base_transform_set_gap_aware(PMF_BASE_TRANSFORM(identity), TRUE);
}
