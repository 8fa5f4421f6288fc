// "audioamplify": audio multiplied by a factor, with a choice of what overflows do.

#include "plugins-oskel/pmf/audiofx/pmfaudioamplify.h"

#include "plugins-oskel/pmf/audiofx/clipping.h"
#include "plugins-oskel/pmf/audiofx/controlsync.h"
#include "plugins-oskel/pmf/audiofx/gainformats.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>

namespace {

// Scales samples by a factor and passes each product through the chosen clipping method. The
// property functions write and read two fields under the object lock; transform_ip copies them
// once per buffer and then works on the samples without the lock. setup admits the sample formats,
// and class_init connects these functions to the base classes.
enum { PROP_0, PROP_AMPLIFICATION, PROP_CLIPPING_METHOD };

constexpr gfloat kDefaultAmplification = 1.0f;

// The enum values are the ClippingMethod constants themselves, which is what lets transform_ip
// cast the stored integer straight back. A new method needs an entry here to be selectable through
// the property.
GType clipping_method_get_type() {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {static_cast<gint>(pmf::audiofx::ClippingMethod::kClip), "Normal clipping (default)", "clip"},
      {static_cast<gint>(pmf::audiofx::ClippingMethod::kWrapNegative),
       "Push overdriven values back from the opposite side", "wrap-negative"},
      {static_cast<gint>(pmf::audiofx::ClippingMethod::kWrapPositive),
       "Push overdriven values back from the same side", "wrap-positive"},
      {static_cast<gint>(pmf::audiofx::ClippingMethod::kNone), "No clipping", "none"},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("PmfAudioAmplifyClippingMethod", values));
  return type;
}

}  // namespace

// The macro declares the class_init and init functions as static at global scope, so their
// definitions below stand outside the anonymous namespace.
G_DEFINE_TYPE(PmfAudioAmplify, pmf_audio_amplify, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

// Returning FALSE refuses the format; only those accepted by is_s16_or_f32 go on to streaming.
gboolean setup(PmfAudioFilter *, PmfRingBufferSpec *format) noexcept {
  return pmf::audiofx::is_s16_or_f32(*format);
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfAudioAmplify *self = PMF_AUDIO_AMPLIFY(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // A sample size of 0 means that no format has been set yet, so the buffer cannot be divided into
  // samples.
  if (format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  double amplification;
  pmf::audiofx::ClippingMethod method;
  {
    // The lock covers just the copy: both values come from the same moment, the whole buffer uses
    // them, and a property change never waits for the sample loop.
    MutexGuard guard(pmf::object_lock(self));
    amplification = self->amplification;
    method = static_cast<pmf::audiofx::ClippingMethod>(self->clipping_method);
  }
  const pmf::audiofx::SampleRange range = pmf::audiofx::sample_range(format);
  const bool integers = format.type == PMF_BUFTYPE_LINEAR;
  // The buffer is changed in place. The product is formed in double, so it can pass full scale
  // before apply_clipping brings it to the range of the format.
  pmf::audiofx::map_samples(
      format, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), [=](double x, std::size_t) {
        return pmf::audiofx::apply_clipping(x * amplification, method, range, integers);
      });
  return PMF_FLOW_OK;
}

// A new value is picked up by the next buffer that takes its copy in transform_ip; a buffer
// already being processed keeps the old one.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioAmplify *self = PMF_AUDIO_AMPLIFY(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_AMPLIFICATION:
      self->amplification = g_value_get_float(value);
      break;
    case PROP_CLIPPING_METHOD:
      self->clipping_method = g_value_get_enum(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioAmplify *self = PMF_AUDIO_AMPLIFY(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_AMPLIFICATION:
      g_value_set_float(value, self->amplification);
      break;
    case PROP_CLIPPING_METHOD:
      g_value_set_enum(value, self->clipping_method);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_audio_amplify_class_init(PmfAudioAmplifyClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  // The range includes negative factors, which also flip the polarity: -1 inverts the signal at
  // the same level. 0 silences it.
  g_object_class_install_property(
      object_class, PROP_AMPLIFICATION,
      g_param_spec_float("amplification", "Amplification", "Factor of amplification", -G_MAXFLOAT,
                         G_MAXFLOAT, kDefaultAmplification,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                  PMF_PARAM_CONTROLLABLE)));
  g_object_class_install_property(
      object_class, PROP_CLIPPING_METHOD,
      g_param_spec_enum("clipping-method", "Clipping method",
                        "Selects how to handle values higher than the maximum",
                        clipping_method_get_type(),
                        static_cast<gint>(pmf::audiofx::ClippingMethod::kClip),
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  // The reference from pmf_caps_from_string belongs to this function, so it is released once the
  // templates have been added.
  PmfCaps *caps = pmf_caps_from_string(PMF_AUDIOFX_S16_F32_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "Audio amplifier", "Filter/Effect/Audio",
      "Amplifies an audio stream by a given factor", "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  // The hook is called ahead of transform_ip, so controlled values can be in place before the
  // amplification is copied for that buffer.
  trans_class->before_transform = pmf::audiofx::sync_to_buffer;
  trans_class->transform_ip = transform_ip;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

// GObject does not apply a param spec's default to the instance unless the property is a construct
// one, so the fields are set here and must agree with the defaults in class_init.
static void pmf_audio_amplify_init(PmfAudioAmplify *self) {
  self->amplification = kDefaultAmplification;
  self->clipping_method = static_cast<gint>(pmf::audiofx::ClippingMethod::kClip);
}
