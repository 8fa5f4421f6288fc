// "rgvolume": the gain of the stream's ReplayGain tags applied.

#include "plugins-oskel/pmf/replaygain/pmfrgvolume.h"

#include "plugins-oskel/pmf/replaygain/rgformats.h"
#include "plugins-oskel/pmf/replaygain/rgtags.h"

#include <pmf/cxx/lock.h>

#include <cmath>
#include <new>
#include <optional>

namespace {

// Scales 32-bit float audio in place by one gain in dB, worked out from the stream's tags and the
// element's properties. Tag events and property writes change RgState under the object lock and
// rerun update_gains before letting go of it; the streaming thread copies result_gain under that
// lock once per buffer and scales the samples outside it. Change notifications go out after the
// lock is released, because get_property takes it too. Tag values last until end of stream or
// stop, while the settings stay.
enum {
  PROP_0,
  PROP_ALBUM_MODE,
  PROP_HEADROOM,
  PROP_PRE_AMP,
  PROP_FALLBACK_GAIN,
  PROP_TARGET_GAIN,
  PROP_RESULT_GAIN
};

constexpr double kReferenceLevel = 89.0;

// Guarded by the object lock: the settings, what the tags said (forgotten at end of stream) and
// the gains worked out from them.
struct RgState {
  bool album_mode = true;
  double headroom = 0.0;
  double pre_amp = 0.0;
  double fallback_gain = 0.0;

  // Empty means that no tag gave the value, which differs from a tagged gain of 0 dB: only a
  // missing gain brings in fallback_gain.
  std::optional<double> track_gain, track_peak, album_gain, album_peak, reference_level;

  // Both zeros are what update_gains yields for a fresh state (no tags, all settings 0), so init
  // need not call it.
  double target_gain = 0.0;
  double result_gain = 0.0;
};

}  // namespace

// Has C++ members but lives in memory that GObject allocates, so init runs the constructor and
// finalize the destructor by hand.
struct _PmfRgVolumePrivate {
  pmf::ObjectLocked<RgState> locked;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfRgVolume, pmf_rg_volume, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

PmfRgVolumePrivate *priv_of(gpointer object) {
  return PMF_RG_VOLUME(object)->priv;
}

// Works out the target and result gains. Object lock held.
void update_gains(RgState *state) {
  std::optional<double> gain, peak;
  // Gain and peak are picked together. Without an album peak the track's stands in. With
  // album_mode off, an album gain is ignored even when there is no track gain, and the fallback
  // applies.
  if (state->album_mode && state->album_gain) {
    gain = state->album_gain;
    peak = state->album_peak ? state->album_peak : state->track_peak;
  } else if (state->track_gain) {
    gain = state->track_gain;
    peak = state->track_peak;
  }
  double target = gain ? *gain : state->fallback_gain;
  // Tags made for a reference of 83 dB with a gain of -3 dB give -3 + (89 - 83) = +3 dB. The
  // fallback gain is not relative to any tagged level, so it is not moved; pre_amp is added in
  // both cases.
  if (gain && state->reference_level)
    target += kReferenceLevel - *state->reference_level;
  target += state->pre_amp;
  state->target_gain = target;
  // The loudest sample after the gain stays within the headroom above full scale.
  const double loudest = peak && *peak > 0.0 ? *peak : 1.0;
  // A peak of 0.5 is -6.02 dB, so with no headroom the gain may rise to +6.02 dB; a peak of 2.0
  // forces it down to -6.02 dB. A missing, zero or negative peak counts as 1.0, which keeps the
  // logarithm finite and makes the limit the headroom itself.
  const double limit = state->headroom - 20.0 * std::log10(loudest);
  state->result_gain = std::min(target, limit);
}

// Call without the object lock: a notify handler may read the property back, and get_property
// locks. Both signals are sent even if the values came out the same.
void notify_gains(gpointer object) {
  g_object_notify(G_OBJECT(object), "target-gain");
  g_object_notify(G_OBJECT(object), "result-gain");
}

// Refuses all but 32-bit floats, since transform_ip reads the buffer's bytes as float without
// checking again.
gboolean setup(PmfAudioFilter *, PmfRingBufferSpec *format) noexcept {
  return format->type == PMF_BUFTYPE_FLOAT && format->width == 32;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  double gain;
  {
    // The lock covers the copy only, so a property write never waits for a whole buffer; a gain
    // changed meanwhile takes effect from the next buffer.
    MutexGuard guard(pmf::object_lock(trans));
    gain = priv_of(trans)->locked.get(trans).result_gain;
  }
  // 0 dB is a factor of exactly 1, so the samples can stay as they are.
  if (gain == 0.0)
    return PMF_FLOW_OK;
  // The gain is an amplitude ratio in dB, hence the 20: +20 dB multiplies by 10, -20 dB by 0.1.
  const auto factor = static_cast<float>(std::pow(10.0, gain / 20.0));
  auto *samples = reinterpret_cast<float *>(PMF_BUFFER_DATA(buffer));
  // Counts the samples of all channels together, as they share one factor.
  const std::size_t count = PMF_BUFFER_SIZE(buffer) / sizeof(float);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] *= factor;
  return PMF_FLOW_OK;
}

// The value of the double tag |name| in |tags|, if there.
std::optional<double> tag_value(const PmfTagList *tags, const char *name) {
  double value;
  if (pmf_tag_list_get_double(tags, name, &value))
    return value;
  return std::nullopt;
}

// Takes what the tags say over. Streaming thread.
void take_tags(PmfBaseTransform *trans, const PmfTagList *tags) {
  PmfRgVolumePrivate *priv = priv_of(trans);
  {
    // The fields and the gains change within one hold of the lock, so no reader sees a new gain
    // limited by an old peak.
    MutexGuard guard(pmf::object_lock(trans));
    // A tag missing from this list leaves its field alone, so a gain and a peak that arrive in
    // separate tag events add up.
    for (auto [name, field] :
         {std::pair{PMF_TAG_TRACK_GAIN, &priv->locked.get(trans).track_gain},
          std::pair{PMF_TAG_TRACK_PEAK, &priv->locked.get(trans).track_peak},
          std::pair{PMF_TAG_ALBUM_GAIN, &priv->locked.get(trans).album_gain},
          std::pair{PMF_TAG_ALBUM_PEAK, &priv->locked.get(trans).album_peak},
          std::pair{PMF_TAG_REFERENCE_LEVEL, &priv->locked.get(trans).reference_level}})
      if (std::optional<double> value = tag_value(tags, name))
        *field = value;
    update_gains(&priv->locked.get(trans));
  }
  notify_gains(trans);
}

// Forgets the tags. Any thread.
void forget_tags(gpointer object) {
  PmfRgVolumePrivate *priv = priv_of(object);
  {
    MutexGuard guard(pmf::object_lock(object));
    priv->locked.get(object).track_gain.reset();
    priv->locked.get(object).track_peak.reset();
    priv->locked.get(object).album_gain.reset();
    priv->locked.get(object).album_peak.reset();
    priv->locked.get(object).reference_level.reset();
    // The settings survive, so the target falls back to fallback_gain plus pre_amp.
    update_gains(&priv->locked.get(object));
  }
  notify_gains(object);
}

// Streaming thread (serialized events).
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_TAG) {
    PmfTagList *tags = nullptr;
    pmf_event_parse_tag(event, &tags);
    if (tags)
      take_tags(trans, tags);
  }
  const gboolean result = PMF_BASE_TRANSFORM_CLASS(pmf_rg_volume_parent_class)->event(trans, event);
  // Done after the parent class has handled the event, so the tagged gain still holds during that
  // call.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    forget_tags(trans);
  return result;
}

// Covers a stream stopped before its end, whose tags would otherwise shape the gain of the next
// one.
gboolean stop(PmfBaseTransform *trans) noexcept {
  forget_tags(trans);
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRgVolumePrivate *priv = priv_of(object);
  {
    MutexGuard guard(pmf::object_lock(object));
    switch (prop_id) {
      case PROP_ALBUM_MODE:
        priv->locked.get(object).album_mode = g_value_get_boolean(value);
        break;
      case PROP_HEADROOM:
        priv->locked.get(object).headroom = g_value_get_double(value);
        break;
      case PROP_PRE_AMP:
        priv->locked.get(object).pre_amp = g_value_get_double(value);
        break;
      case PROP_FALLBACK_GAIN:
        priv->locked.get(object).fallback_gain = g_value_get_double(value);
        break;
      default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        // Leaves the function, not just the switch: nothing changed, so nothing is recomputed or
        // notified. The guard unlocks on the way out.
        return;
    }
    // Every setting feeds the gains, so they are recomputed before the lock is released.
    update_gains(&priv->locked.get(object));
  }
  notify_gains(object);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRgVolumePrivate *priv = priv_of(object);
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_ALBUM_MODE:
      g_value_set_boolean(value, priv->locked.get(object).album_mode);
      break;
    case PROP_HEADROOM:
      g_value_set_double(value, priv->locked.get(object).headroom);
      break;
    case PROP_PRE_AMP:
      g_value_set_double(value, priv->locked.get(object).pre_amp);
      break;
    case PROP_FALLBACK_GAIN:
      g_value_set_double(value, priv->locked.get(object).fallback_gain);
      break;
    case PROP_TARGET_GAIN:
      g_value_set_double(value, priv->locked.get(object).target_gain);
      break;
    case PROP_RESULT_GAIN:
      g_value_set_double(value, priv->locked.get(object).result_gain);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Must come before the parent's finalize, while the instance is still whole. GObject frees the
  // memory itself, so only the destructor runs here.
  priv_of(object)->~PmfRgVolumePrivate();
  G_OBJECT_CLASS(pmf_rg_volume_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rg_volume_class_init(PmfRgVolumeClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto read_only = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  // GObject does not apply these defaults to the instance, as the properties are not construct
  // properties. They only describe it, and must be kept equal to the initial values in RgState.
  g_object_class_install_property(
      object_class, PROP_ALBUM_MODE,
      g_param_spec_boolean("album-mode", "Album mode", "Prefer album over track gain", TRUE,
                           flags));
  g_object_class_install_property(
      object_class, PROP_HEADROOM,
      g_param_spec_double("headroom", "Headroom", "Extra headroom [dB]", 0.0, 60.0, 0.0, flags));
  g_object_class_install_property(
      object_class, PROP_PRE_AMP,
      g_param_spec_double("pre-amp", "Pre-amp", "Extra gain [dB]", -60.0, 60.0, 0.0, flags));
  g_object_class_install_property(
      object_class, PROP_FALLBACK_GAIN,
      g_param_spec_double("fallback-gain", "Fallback gain", "Gain for streams without tags [dB]",
                          -60.0, 60.0, 0.0, flags));
  // Tags may carry any double, so the target has no narrower range to declare.
  g_object_class_install_property(
      object_class, PROP_TARGET_GAIN,
      g_param_spec_double("target-gain", "Target-gain", "Gain the tags and settings ask for [dB]",
                          -G_MAXDOUBLE, G_MAXDOUBLE, 0.0, read_only));
  g_object_class_install_property(
      object_class, PROP_RESULT_GAIN,
      g_param_spec_double("result-gain", "Result-gain", "Gain applied, limited by the peak [dB]",
                          -120.0, 120.0, 0.0, read_only));

  PmfCaps *caps = pmf_caps_from_string(PMF_RG_FLOAT_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  // Drops the reference this function got from pmf_caps_from_string.
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "ReplayGain volume",
                                       "Filter/Effect/Audio", "Apply ReplayGain volume adjustment",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_ip = transform_ip;
  trans_class->event = event;
  trans_class->stop = stop;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_rg_volume_init(PmfRgVolume *self) {
  self->priv = static_cast<PmfRgVolumePrivate *>(pmf_rg_volume_get_instance_private(self));
  // Placement new starts the lifetime of the C++ members in the memory GObject set aside; before
  // it, priv must not be used.
  new (self->priv) PmfRgVolumePrivate();
}
