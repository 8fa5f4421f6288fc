// "rglimiter": a soft knee from -6 dBFS up to full scale.

#include "plugins-oskel/pmf/replaygain/pmfrglimiter.h"

#include "plugins-oskel/pmf/replaygain/rgformats.h"

#include <pmf/cxx/lock.h>

#include <cmath>

namespace {

// Bends float samples above half of full scale along a tanh curve, in place, and leaves quieter
// ones as they are. setup() accepts only 32-bit floats, which lets transform_ip() walk the buffer
// as plain floats, one sample at a time whatever the channel count. The enabled flag is shared by
// the property functions and the streaming thread, which access it under the object lock.
enum { PROP_0, PROP_ENABLED };

constexpr double kKnee = 0.5;  // -6 dBFS

}  // namespace

G_DEFINE_TYPE(PmfRgLimiter, pmf_rg_limiter, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

gboolean setup(PmfAudioFilter *, PmfRingBufferSpec *format) noexcept {
  return format->type == PMF_BUFTYPE_FLOAT && format->width == 32;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfRgLimiter *self = PMF_RG_LIMITER(trans);
  {
    // The lock covers only the flag, not the sample loop, so a change during a buffer takes effect
    // with the next one.
    MutexGuard guard(pmf::object_lock(self));
    if (!self->enabled)
      return PMF_FLOW_OK;
  }
  auto *samples = reinterpret_cast<float *>(PMF_BUFFER_DATA(buffer));
  const std::size_t count = PMF_BUFFER_SIZE(buffer) / sizeof(float);
  for (std::size_t i = 0; i < count; ++i) {
    const double level = std::fabs(static_cast<double>(samples[i]));
    if (level <= kKnee)
      continue;
    // The curve leaves the knee at 0.5 with slope 1, so there is no jump or kink there, and as
    // tanh stays within 1 the result does not exceed full scale. A level of 1.0 becomes 0.5 + 0.5
    // * tanh(1), about 0.881, and 2.0 becomes about 0.998.
    const double limited = kKnee + (1.0 - kKnee) * std::tanh((level - kKnee) / (1.0 - kKnee));
    // The curve works on the magnitude, so the sample's sign is put back here.
    samples[i] = static_cast<float>(std::copysign(limited, static_cast<double>(samples[i])));
  }
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRgLimiter *self = PMF_RG_LIMITER(object);
  switch (prop_id) {
    case PROP_ENABLED: {
      MutexGuard guard(pmf::object_lock(self));
      self->enabled = g_value_get_boolean(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRgLimiter *self = PMF_RG_LIMITER(object);
  switch (prop_id) {
    case PROP_ENABLED: {
      MutexGuard guard(pmf::object_lock(self));
      g_value_set_boolean(value, self->enabled);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_rg_limiter_class_init(PmfRgLimiterClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  g_object_class_install_property(
      object_class, PROP_ENABLED,
      g_param_spec_boolean("enabled", "Enabled", "Enable processing", TRUE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfCaps *caps = pmf_caps_from_string(PMF_RG_FLOAT_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "ReplayGain limiter", "Filter/Effect/Audio",
      "Apply signal compression to raw audio data", "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_ip = transform_ip;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_rg_limiter_init(PmfRgLimiter *self) {
  // Has to match the default in class_init, which GObject does not apply by itself to a property
  // that is not a construct property.
  self->enabled = TRUE;
}
