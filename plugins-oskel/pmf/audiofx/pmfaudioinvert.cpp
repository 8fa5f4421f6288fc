// "audioinvert": audio mirrored around zero by a degree.

#include "plugins-oskel/pmf/audiofx/pmfaudioinvert.h"

#include "plugins-oskel/pmf/audiofx/controlsync.h"
#include "plugins-oskel/pmf/audiofx/gainformats.h"
#include "plugins-oskel/pmf/audiofx/samples.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>

namespace {

// Scales each sample by a factor between 1 and -1 derived from the degree property. Application
// threads write the degree under the object lock; transform_ip copies it once per buffer and then
// works without the lock. There is no history between samples, so nothing needs resetting on a
// flush or a stop.
enum { PROP_0, PROP_DEGREE };

constexpr gfloat kDefaultDegree = 0.0f;

}  // namespace

G_DEFINE_TYPE(PmfAudioInvert, pmf_audio_invert, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

// Formats other than 16-bit integer and 32-bit float are refused here, so transform_ip does not
// check the sample type again.
gboolean setup(PmfAudioFilter *, PmfRingBufferSpec *format) noexcept {
  return pmf::audiofx::is_s16_or_f32(*format);
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfAudioInvert *self = PMF_AUDIO_INVERT(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // Also protects against running on a format that setup has not filled in yet.
  if (format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  double degree;
  {
    // The lock covers just the copy, so a property write never waits for a whole buffer, and one
    // buffer gets one degree throughout.
    MutexGuard guard(pmf::object_lock(self));
    degree = self->degree;
  }
  // Degree 0.25 gives a factor of 0.5, so 1000 becomes 500; degree 0.75 gives -0.5, so 1000
  // becomes -500.
  const double factor = 1.0 - 2.0 * degree;
  pmf::audiofx::map_samples(format, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer),
                            [factor](double x, std::size_t) { return x * factor; });
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioInvert *self = PMF_AUDIO_INVERT(object);
  switch (prop_id) {
    case PROP_DEGREE: {
      MutexGuard guard(pmf::object_lock(self));
      // No range check here: the param spec limits the value to 0 .. 1, which keeps the factor
      // within -1 .. 1.
      self->degree = g_value_get_float(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioInvert *self = PMF_AUDIO_INVERT(object);
  switch (prop_id) {
    case PROP_DEGREE: {
      MutexGuard guard(pmf::object_lock(self));
      g_value_set_float(value, self->degree);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_audio_invert_class_init(PmfAudioInvertClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  g_object_class_install_property(
      object_class, PROP_DEGREE,
      g_param_spec_float("degree", "Degree", "Degree of inversion", 0.0f, 1.0f, kDefaultDegree,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                  PMF_PARAM_CONTROLLABLE)));

  PmfCaps *caps = pmf_caps_from_string(PMF_AUDIOFX_S16_F32_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "Audio inversion", "Filter/Effect/Audio",
      "Swaps upper and lower half of audio samples", "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  // Runs ahead of transform_ip for a buffer, so a degree written there already counts for that
  // buffer.
  trans_class->before_transform = pmf::audiofx::sync_to_buffer;
  trans_class->transform_ip = transform_ip;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_audio_invert_init(PmfAudioInvert *self) {
  // GObject does not write a plain property's default into the instance, so this must agree with
  // the default in the param spec.
  self->degree = kDefaultDegree;
}
