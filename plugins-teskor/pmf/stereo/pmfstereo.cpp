// "stereo": the stereo image widened or narrowed.
#include "plugins-teskor/pmf/stereo/pmfstereo.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_stereo_debug);
// Scales the difference between the two channels of 16-bit audio in place. For each buffer
// transform_ip first lets the controller update the properties for the buffer's timestamp, then
// copies both settings under the object lock and works through the frames without it. set_property
// and get_property take the same lock, so a change made from another thread takes effect with a
// later buffer. The stored factor is ten times the property, and both accessors convert.
#define PMF_CAT_DEFAULT pmf_stereo_debug

namespace {

#define STEREO_CAPS                                                                        \
  "audio/x-raw-int, depth = (int) 16,  width = (int) 16,  endianness = (int) BYTE_ORDER, " \
  "rate = (int) [ 1, MAX ], channels = (int) 2,  signed = (boolean) TRUE"

enum { PROP_0, PROP_ACTIVE, PROP_STEREO };

constexpr gboolean kDefaultActive = TRUE;
constexpr float kDefaultStereo = 0.1f;
// The property's value times this is the factor.
constexpr float kFactorScale = 10.0f;

}  // namespace

G_DEFINE_TYPE(PmfStereo, pmf_stereo, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

// Clamps before the cast, because converting a double outside the range of gint16 is undefined.
// Fractions are cut towards zero.
gint16 clip(double sample) {
  if (sample < -32768.0)
    return -32768;
  if (sample > 32767.0)
    return 32767;
  return static_cast<gint16>(sample);
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  if (!pmf_buffer_is_writable(buffer))
    return PMF_FLOW_OK;
  // Must come before the lock is taken: syncing sets the controlled properties through
  // set_property, which takes the object lock itself. It also has to precede the copies below, or
  // the buffer would use the previous values.
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    pmf_object_sync_values(G_OBJECT(trans), PMF_BUFFER_TIMESTAMP(buffer));
  PmfStereo *self = PMF_STEREO(trans);
  bool active;
  double factor;
  {
    MutexGuard guard(pmf::object_lock(self));
    active = self->active;
    factor = self->stereo;
  }
  if (!active)
    return PMF_FLOW_OK;
  auto *samples = reinterpret_cast<gint16 *>(PMF_BUFFER_DATA(buffer));
  // A frame is two 16-bit samples, 4 bytes; bytes short of a full frame at the end are left alone.
  const std::size_t frames = PMF_BUFFER_SIZE(buffer) / 4;
  for (std::size_t i = 0; i < frames; ++i) {
    const int left = samples[2 * i];
    const int right = samples[2 * i + 1];
    // Both samples are read before either is written. With left 1000, right 600 and factor 10, the
    // mean is 800 and the results are 2800 and -1200; factor 1 gives back 1000 and 600, factor 0
    // gives 800 twice. The sum is taken in int, as it can exceed 16 bits.
    const int avg = (left + right) / 2;
    samples[2 * i] = clip((left - avg) * factor + avg);
    samples[2 * i + 1] = clip((right - avg) * factor + avg);
  }
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfStereo *self = PMF_STEREO(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_ACTIVE:
      self->active = g_value_get_boolean(value);
      break;
    case PROP_STEREO:
      self->stereo = g_value_get_float(value) * kFactorScale;
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfStereo *self = PMF_STEREO(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_ACTIVE:
      g_value_set_boolean(value, self->active);
      break;
    case PROP_STEREO:
      g_value_set_float(value, self->stereo / kFactorScale);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_stereo_class_init(PmfStereoClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_ACTIVE,
      g_param_spec_boolean("active", "active", "active", kDefaultActive, flags));
  g_object_class_install_property(
      object_class, PROP_STEREO,
      g_param_spec_float("stereo", "stereo", "stereo", 0.0f, 1.0f, kDefaultStereo, flags));

  PmfCaps *caps = pmf_caps_from_string(STEREO_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Stereo effect",
                                       "Filter/Effect/Audio",
                                       "Muck with the stereo signal to enhance its 'stereo-ness'",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_TRANSFORM_CLASS(klass)->transform_ip = transform_ip;
}

// No lock is needed, as nothing else can hold the instance yet. The default is scaled as in
// set_property: 0.1 times 10 gives factor 1, which changes nothing.
static void pmf_stereo_init(PmfStereo *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->active = kDefaultActive;
  self->stereo = kDefaultStereo * kFactorScale;
}
