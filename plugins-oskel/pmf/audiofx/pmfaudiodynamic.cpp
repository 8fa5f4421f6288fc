// "audiodynamic": compressor and expander with hard or soft knee.

#include "plugins-oskel/pmf/audiofx/pmfaudiodynamic.h"

#include "plugins-oskel/pmf/audiofx/controlsync.h"
#include "plugins-oskel/pmf/audiofx/dynamics.h"
#include "plugins-oskel/pmf/audiofx/gainformats.h"
#include "plugins-oskel/pmf/audiofx/samples.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>

namespace {

// PROP_0 takes up zero because GObject reserves property id 0, so the first real id is 1. These
// ids tie the specs installed in class_init to the cases in set_property and get_property.
enum { PROP_0, PROP_CHARACTERISTICS, PROP_MODE, PROP_THRESHOLD, PROP_RATIO };

using pmf::audiofx::DynamicKnee;
using pmf::audiofx::DynamicMode;

// Used twice: as the defaults of the param specs in class_init and as the initial field values in
// init, so the two agree.
constexpr gfloat kDefaultThreshold = 0.0f;
constexpr gfloat kDefaultRatio = 1.0f;

// Registers the enum type on the first call and returns the stored id afterwards.
// g_once_init_enter lets one thread do the registration while others wait, since registering the
// same type name twice fails in GObject.
GType mode_get_type() {
  static gsize type = 0;
  // Must be static: g_enum_register_static keeps the pointer rather than copying the table. The
  // all-zero entry ends the table, which GObject walks without being given a length.
  static const GEnumValue values[] = {
      {static_cast<gint>(DynamicMode::kCompressor), "Compressor (default)", "compressor"},
      {static_cast<gint>(DynamicMode::kExpander), "Expander", "expander"},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("PmfAudioDynamicMode", values));
  return type;
}

// Same once-only registration as mode_get_type, for the knee. The numbers come from DynamicKnee,
// which lets transform_ip cast the stored property value straight back to that enum.
GType characteristics_get_type() {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {static_cast<gint>(DynamicKnee::kHard), "Hard Knee (default)", "hard-knee"},
      {static_cast<gint>(DynamicKnee::kSoft), "Soft Knee (smooth)", "soft-knee"},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("PmfAudioDynamicCharacteristics", values));
  return type;
}

}  // namespace

// Declares pmf_audio_dynamic_init and pmf_audio_dynamic_class_init as static functions at global
// scope. That is why the anonymous namespace is closed here and both are defined outside it.
G_DEFINE_TYPE(PmfAudioDynamic, pmf_audio_dynamic, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

// Only accepts or refuses the format and stores nothing; transform_ip reads the negotiated format
// from the base class for each buffer.
gboolean setup(PmfAudioFilter *, PmfRingBufferSpec *format) noexcept {
  return pmf::audiofx::is_s16_or_f32(*format);
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfAudioDynamic *self = PMF_AUDIO_DYNAMIC(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // A size of zero or less means no format has been negotiated, so the bytes cannot be read as
  // samples. The buffer is left untouched and the stream gets an error.
  if (format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  DynamicMode mode;
  DynamicKnee knee;
  double threshold, ratio;
  {
    // Copies all four settings in one locked step, so a buffer is processed with one consistent
    // set even if set_property runs meanwhile. The lock is released before the sample loop, so a
    // long buffer does not hold up property access.
    MutexGuard guard(pmf::object_lock(self));
    mode = static_cast<DynamicMode>(self->mode);
    knee = static_cast<DynamicKnee>(self->characteristics);
    threshold = self->threshold;
    ratio = self->ratio;
  }
  // The threshold is a fraction from 0 to 1, while samples are in the units of their format. The
  // top of the sample range is passed along so that dynamic_sample can relate the two.
  const double full = pmf::audiofx::sample_range(format).high;
  // Captures by value, so the loop works on the copies taken above and not on the shared fields.
  // The sample's index is ignored: the result depends only on the sample and the settings, so
  // nothing carries over between buffers.
  pmf::audiofx::map_samples(
      format, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), [=](double x, std::size_t) {
        return pmf::audiofx::dynamic_sample(x, full, mode, knee, threshold, ratio);
      });
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioDynamic *self = PMF_AUDIO_DYNAMIC(object);
  // Held for the whole switch, pairing with the locked copy in transform_ip. GObject checks values
  // against the param spec before this call, so no range check is repeated here.
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_CHARACTERISTICS:
      self->characteristics = g_value_get_enum(value);
      break;
    case PROP_MODE:
      self->mode = g_value_get_enum(value);
      break;
    case PROP_THRESHOLD:
      self->threshold = g_value_get_float(value);
      break;
    case PROP_RATIO:
      self->ratio = g_value_get_float(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioDynamic *self = PMF_AUDIO_DYNAMIC(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_CHARACTERISTICS:
      g_value_set_enum(value, self->characteristics);
      break;
    case PROP_MODE:
      g_value_set_enum(value, self->mode);
      break;
    case PROP_THRESHOLD:
      g_value_set_float(value, self->threshold);
      break;
    case PROP_RATIO:
      g_value_set_float(value, self->ratio);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_audio_dynamic_class_init(PmfAudioDynamicClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  // G_PARAM_STATIC_STRINGS tells GObject not to copy the names and descriptions, so they must
  // outlive the class; string literals do. Only threshold and ratio get the controllable flag,
  // while the two enums are plain properties.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto controllable = static_cast<GParamFlags>(flags | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_CHARACTERISTICS,
      g_param_spec_enum("characteristics", "Characteristics",
                        "Selects whether the ratio should "
                        "be applied smooth (soft-knee) or hard (hard-knee).",
                        characteristics_get_type(), static_cast<gint>(DynamicKnee::kHard), flags));
  g_object_class_install_property(
      object_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode",
                        "Selects whether the filter should work on loud samples "
                        "(compressor) or quiet samples (expander).",
                        mode_get_type(), static_cast<gint>(DynamicMode::kCompressor), flags));
  g_object_class_install_property(
      object_class, PROP_THRESHOLD,
      g_param_spec_float("threshold", "Threshold", "Threshold until the filter is activated", 0.0f,
                         1.0f, kDefaultThreshold, controllable));
  g_object_class_install_property(
      object_class, PROP_RATIO,
      g_param_spec_float("ratio", "Ratio", "Ratio that should be applied", 0.0f, G_MAXFLOAT,
                         kDefaultRatio, controllable));

  // pmf_caps_from_string hands this function a reference of its own, which is dropped once the pad
  // templates have been added.
  PmfCaps *caps = pmf_caps_from_string(PMF_AUDIOFX_S16_F32_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Dynamic range controller",
                                       "Filter/Effect/Audio", "Compressor and Expander",
                                       "Plumora developers <dev@plumora.invalid>");

  // transform_ip never consults the controllers itself; sync_to_buffer is installed as a separate
  // hook for that, and transform_ip uses whatever values the object then holds.
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->before_transform = pmf::audiofx::sync_to_buffer;
  trans_class->transform_ip = transform_ip;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

// The specs are not construct properties, so GObject does not write their defaults into the
// fields. They are set here and must match the defaults given in class_init.
static void pmf_audio_dynamic_init(PmfAudioDynamic *self) {
  self->mode = static_cast<gint>(DynamicMode::kCompressor);
  self->characteristics = static_cast<gint>(DynamicKnee::kHard);
  self->threshold = kDefaultThreshold;
  self->ratio = kDefaultRatio;
}
