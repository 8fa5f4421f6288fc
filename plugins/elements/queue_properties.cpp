/*
 * Connects the GObject properties and signals of the queue elements to QueueCore and
 * BufferingSettings. The install functions register specs under fixed ids at class set-up; the get
 * and set functions later take such an id, move one value between the GValue and the settings, and
 * return false for an id they do not handle, so that the caller can try its own. Queue settings
 * are changed through QueueCore::change_settings, while buffering settings are accessed directly
 * by reference, with no locking here.
 */
#include "plugins/elements/queue_properties.h"

namespace pmf::elements {

namespace {

// G_PARAM_STATIC_STRINGS makes GObject keep the pointers to name, nick and blurb instead of
// copying them, so specs with these flags need string literals or other text that is never freed.
constexpr GParamFlags kReadable =
    static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
constexpr GParamFlags kReadWrite =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

// The class takes over the floating reference of |pspec|, so callers pass a new spec and do not
// free it.
void install(GObjectClass *klass, guint id, GParamSpec *pspec) {
  g_object_class_install_property(klass, id, pspec);
}

}  // namespace

GParamSpec *max_size_buffers_spec(guint default_value) {
  return g_param_spec_uint("max-size-buffers", "Max. size (buffers)",
                           "Max. number of buffers in the queue (0=disable)", 0, G_MAXUINT,
                           default_value, kReadWrite);
}

GParamSpec *max_size_bytes_spec(guint default_value) {
  return g_param_spec_uint("max-size-bytes", "Max. size (kB)",
                           "Max. amount of data in the queue (bytes, 0=disable)", 0, G_MAXUINT,
                           default_value, kReadWrite);
}

// Nanoseconds need the 64-bit spec: a guint would end at about 4.29 seconds.
GParamSpec *max_size_time_spec(guint64 default_value) {
  return g_param_spec_uint64("max-size-time", "Max. size (ns)",
                             "Max. amount of data in the queue (in ns, 0=disable)", 0, G_MAXUINT64,
                             default_value, kReadWrite);
}

// The order of the three ids is a contract with get_buffering_property and set_buffering_property,
// which tell the properties apart by their offset from |first_id|. The element must leave all
// three ids free for them.
void install_buffering_properties(GObjectClass *klass, guint first_id) {
  install(klass, first_id,
          g_param_spec_boolean("use-buffering", "Use buffering",
                               "Post buffering messages based on low-/high-percent thresholds",
                               FALSE, kReadWrite));
  install(klass, first_id + 1,
          g_param_spec_int("low-percent", "Low percent", "Low threshold for buffering to start", 0,
                           100, 10, kReadWrite));
  install(klass, first_id + 2,
          g_param_spec_int("high-percent", "High percent", "High threshold for buffering to finish",
                           0, 100, 99, kReadWrite));
}

bool get_buffering_property(const BufferingSettings &settings, guint first_id, guint prop_id,
                            GValue *value) {
  // The subtraction is unsigned, so an id below |first_id| wraps to a huge number and ends in the
  // default case: with |first_id| 11, id 13 gives 2 (high-percent) and id 9 gives 4294967294.
  switch (prop_id - first_id) {
    case 0:
      g_value_set_boolean(value, settings.enabled);
      return true;
    case 1:
      g_value_set_int(value, settings.low_percent);
      return true;
    case 2:
      g_value_set_int(value, settings.high_percent);
      return true;
    default:
      return false;
  }
}

// Only stores the value: locking |settings| and acting on the new thresholds are left to the
// caller. The offsets work as in get_buffering_property.
bool set_buffering_property(BufferingSettings &settings, guint first_id, guint prop_id,
                            const GValue *value) {
  switch (prop_id - first_id) {
    case 0:
      settings.enabled = g_value_get_boolean(value);
      return true;
    case 1:
      settings.low_percent = g_value_get_int(value);
      return true;
    case 2:
      settings.high_percent = g_value_get_int(value);
      return true;
    default:
      return false;
  }
}

// |max| only sets the defaults that the specs advertise. Without G_PARAM_CONSTRUCT GObject does
// not apply them to new objects, so an element's initial QueueSettings has to hold the same
// values.
void install_queue_properties(GObjectClass *klass, const Level &max) {
  // The three current levels are read-only: GObject itself rejects writes to them, and
  // set_queue_property has no case for them.
  install(klass, kPropCurrentLevelBuffers,
          g_param_spec_uint("current-level-buffers", "Current level (buffers)",
                            "Current number of buffers in the queue", 0, G_MAXUINT, 0, kReadable));
  install(
      klass, kPropCurrentLevelBytes,
      g_param_spec_uint("current-level-bytes", "Current level (kB)",
                        "Current amount of data in the queue (bytes)", 0, G_MAXUINT, 0, kReadable));
  install(klass, kPropCurrentLevelTime,
          g_param_spec_uint64("current-level-time", "Current level (ns)",
                              "Current amount of data in the queue (in ns)", 0, G_MAXUINT64, 0,
                              kReadable));
  install(klass, kPropMaxSizeBuffers, max_size_buffers_spec(max.buffers));
  install(klass, kPropMaxSizeBytes, max_size_bytes_spec(max.bytes));
  install(klass, kPropMaxSizeTime, max_size_time_spec(max.time));
  // The default of 0 leaves the minimum thresholds off until an application sets one.
  install(klass, kPropMinThresholdBuffers,
          g_param_spec_uint("min-threshold-buffers", "Min. threshold (buffers)",
                            "Min. number of buffers in the queue to allow reading (0=disable)", 0,
                            G_MAXUINT, 0, kReadWrite));
  install(klass, kPropMinThresholdBytes,
          g_param_spec_uint("min-threshold-bytes", "Min. threshold (kB)",
                            "Min. amount of data in the queue to allow reading (bytes, 0=disable)",
                            0, G_MAXUINT, 0, kReadWrite));
  install(
      klass, kPropMinThresholdTime,
      g_param_spec_uint64("min-threshold-time", "Min. threshold (ns)",
                          "Min. amount of data in the queue to allow reading (in ns, 0=disable)", 0,
                          G_MAXUINT64, 0, kReadWrite));
  install(klass, kPropLeaky,
          g_param_spec_enum("leaky", "Leaky", "Where the queue leaks, if at all",
                            PMF_TYPE_QUEUE_LEAKY, PMF_QUEUE_NO_LEAK, kReadWrite));
}

// Call once for each type, as GObject does not accept a second signal of the same name on it. The
// returned ids are what emitting the signals needs, so they have to be kept.
QueueCore::Signals install_queue_signals(GType type) {
  QueueCore::Signals signals;
  // No class handlers: the signals only tell applications.
  signals.underrun = g_signal_new("underrun", type, G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr,
                                  nullptr, G_TYPE_NONE, 0);
  signals.overrun = g_signal_new("overrun", type, G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr, nullptr,
                                 G_TYPE_NONE, 0);
  return signals;
}

bool get_queue_property(QueueCore &core, guint prop_id, GValue *value) {
  // The levels are handled in a switch of their own, so that reading one does not fetch the
  // settings as well.
  switch (prop_id) {
    case kPropCurrentLevelBuffers:
      g_value_set_uint(value, core.level().buffers);
      return true;
    case kPropCurrentLevelBytes:
      g_value_set_uint(value, core.level().bytes);
      return true;
    case kPropCurrentLevelTime:
      g_value_set_uint64(value, core.level().time);
      return true;
    default:
      break;
  }
  // One copy serves the whole switch below. An id that is not shared also gets this far, and then
  // returns false.
  const QueueSettings settings = core.settings();
  switch (prop_id) {
    case kPropMaxSizeBuffers:
      g_value_set_uint(value, settings.max.buffers);
      return true;
    case kPropMaxSizeBytes:
      g_value_set_uint(value, settings.max.bytes);
      return true;
    case kPropMaxSizeTime:
      g_value_set_uint64(value, settings.max.time);
      return true;
    case kPropMinThresholdBuffers:
      g_value_set_uint(value, settings.min_threshold.buffers);
      return true;
    case kPropMinThresholdBytes:
      g_value_set_uint(value, settings.min_threshold.bytes);
      return true;
    case kPropMinThresholdTime:
      g_value_set_uint64(value, settings.min_threshold.time);
      return true;
    case kPropLeaky:
      // The numbers of Leaky have to match those registered for PMF_TYPE_QUEUE_LEAKY, since the
      // value is cast here and cast back in set_queue_property.
      g_value_set_enum(value, static_cast<gint>(settings.leaky));
      return true;
    default:
      return false;
  }
}

// Each case changes a single field through change_settings and leaves the others as they are. The
// lambdas hold only the pointer |value|, which belongs to the caller, so they must not be kept and
// run after this function returns.
bool set_queue_property(QueueCore &core, guint prop_id, const GValue *value) {
  switch (prop_id) {
    case kPropMaxSizeBuffers:
      core.change_settings([value](QueueSettings &s) { s.max.buffers = g_value_get_uint(value); });
      return true;
    case kPropMaxSizeBytes:
      core.change_settings([value](QueueSettings &s) { s.max.bytes = g_value_get_uint(value); });
      return true;
    case kPropMaxSizeTime:
      core.change_settings([value](QueueSettings &s) { s.max.time = g_value_get_uint64(value); });
      return true;
    case kPropMinThresholdBuffers:
      core.change_settings(
          [value](QueueSettings &s) { s.min_threshold.buffers = g_value_get_uint(value); });
      return true;
    case kPropMinThresholdBytes:
      core.change_settings(
          [value](QueueSettings &s) { s.min_threshold.bytes = g_value_get_uint(value); });
      return true;
    case kPropMinThresholdTime:
      core.change_settings(
          [value](QueueSettings &s) { s.min_threshold.time = g_value_get_uint64(value); });
      return true;
    case kPropLeaky:
      core.change_settings(
          [value](QueueSettings &s) { s.leaky = static_cast<Leaky>(g_value_get_enum(value)); });
      return true;
    // The current-level ids end here too, since they cannot be set.
    default:
      return false;
  }
}

}  // namespace pmf::elements
