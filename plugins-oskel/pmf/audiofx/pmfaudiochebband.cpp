// "audiochebband": Chebyshev band pass and band reject.

#include "plugins-oskel/pmf/audiofx/pmfaudiochebband.h"

#include "plugins-oskel/pmf/audiofx/chebyshev.h"
#include "plugins-oskel/pmf/audiofx/filtermodes.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>

#include <utility>

namespace {

// Turns the band filter's properties into second-order sections. Setting a property stores the raw
// value and asks the parent cascade class for a redesign; the parent calls back into design with
// the sample rate, and design sorts out the limits before calling chebyshev_band. The fields are
// shared between the setters and the streaming thread under the object lock. Running the sections
// over the audio is left to the parent class.
enum {
  PROP_0,
  PROP_MODE,
  PROP_TYPE,
  PROP_LOWER_FREQUENCY,
  PROP_UPPER_FREQUENCY,
  PROP_RIPPLE,
  PROP_POLES
};

}  // namespace

G_DEFINE_TYPE(PmfAudioChebBand, pmf_audio_cheb_band, PMF_TYPE_AUDIO_CASCADE_FILTER)

namespace {

using pmf::MutexGuard;

// Streaming thread, object lock held.
std::vector<pmf::audiofx::Biquad> design(PmfAudioCascadeFilter *filter, gint rate) noexcept {
  // The caller already holds the object lock, so the fields are read directly; taking the lock
  // again here would deadlock if it is not recursive.
  PmfAudioChebBand *self = PMF_AUDIO_CHEB_BAND(filter);
  // Clamping comes before the comparison, because it can make different settings equal: at a rate
  // of 48000, 30000 and 40000 Hz both become 23999.976 Hz. The defaults of 0 and 0 likewise end up
  // as an empty band.
  double lower = pmf::audiofx::clamp_to_nyquist(self->lower_frequency, rate);
  double upper = pmf::audiofx::clamp_to_nyquist(self->upper_frequency, rate);
  // The two frequencies are set one at a time and may be crossed, for a while or for good;
  // swapping gives the same band in either order.
  if (lower > upper)
    std::swap(lower, upper);
  // An empty band has no design: the signal passes.
  if (lower == upper)
    return {};
  // The integer division rounds odd pole counts up: 5 becomes 6 / 2 * 2 = 6, while 4 becomes 5 / 2
  // * 2 = 4. The largest setting, 32, stays 32. The type property's range of 1 to 2 bounds the
  // value that is cast.
  return pmf::audiofx::chebyshev_band(static_cast<pmf::audiofx::ChebyshevType>(self->type),
                                      self->mode == pmf::audiofx::kBandReject,
                                      (self->poles + 1) / 2 * 2, self->ripple, lower, upper, rate);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioChebBand *self = PMF_AUDIO_CHEB_BAND(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_MODE:
      self->mode = g_value_get_enum(value);
      break;
    case PROP_TYPE:
      self->type = g_value_get_int(value);
      break;
    case PROP_LOWER_FREQUENCY:
      self->lower_frequency = g_value_get_float(value);
      break;
    case PROP_UPPER_FREQUENCY:
      self->upper_frequency = g_value_get_float(value);
      break;
    case PROP_RIPPLE:
      self->ripple = g_value_get_float(value);
      break;
    case PROP_POLES:
      self->poles = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      // An unknown id changes nothing, so it leaves before the redesign request.
      return;
  }
  // The guard is still in scope, so the request is made with the object lock held, together with
  // the change it belongs to.
  pmf_audio_cascade_filter_redesign(PMF_AUDIO_CASCADE_FILTER(self));
}

// Values are reported as they were set, not as design uses them: 5 poles read back as 5, and
// crossed or clamped frequencies are unchanged.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioChebBand *self = PMF_AUDIO_CHEB_BAND(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_MODE:
      g_value_set_enum(value, self->mode);
      break;
    case PROP_TYPE:
      g_value_set_int(value, self->type);
      break;
    case PROP_LOWER_FREQUENCY:
      g_value_set_float(value, self->lower_frequency);
      break;
    case PROP_UPPER_FREQUENCY:
      g_value_set_float(value, self->upper_frequency);
      break;
    case PROP_RIPPLE:
      g_value_set_float(value, self->ripple);
      break;
    case PROP_POLES:
      g_value_set_int(value, self->poles);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_audio_cheb_band_class_init(PmfAudioChebBandClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // Only the two frequencies and the ripple get this flag; mode, type and poles use the plain set.
  const auto controllable = static_cast<GParamFlags>(flags | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "Band pass or band reject mode",
                        pmf::audiofx::band_mode_get_type(), pmf::audiofx::kBandPass, flags));
  g_object_class_install_property(
      object_class, PROP_TYPE,
      g_param_spec_int("type", "Type", "Type of the chebychev filter", 1, 2, 1, flags));
  g_object_class_install_property(
      object_class, PROP_LOWER_FREQUENCY,
      g_param_spec_float("lower-frequency", "Lower frequency", "Start frequency of the band (Hz)",
                         0.0f, 100000.0f, 0.0f, controllable));
  g_object_class_install_property(
      object_class, PROP_UPPER_FREQUENCY,
      g_param_spec_float("upper-frequency", "Upper frequency", "Stop frequency of the band (Hz)",
                         0.0f, 100000.0f, 0.0f, controllable));
  g_object_class_install_property(object_class, PROP_RIPPLE,
                                  g_param_spec_float("ripple", "Ripple", "Amount of ripple (dB)",
                                                     0.0f, 200.0f, 0.25f, controllable));
  g_object_class_install_property(
      object_class, PROP_POLES,
      g_param_spec_int("poles", "Poles",
                       "Number of poles to use, will be rounded up to the next even number", 4, 32,
                       4, flags));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "Band pass & band reject filter", "Filter/Effect/Audio",
      "Chebyshev band pass and band reject filter", "Plumora developers <dev@plumora.invalid>");
  // The parent class reaches the Chebyshev design through this hook; no transform function is set
  // here.
  PMF_AUDIO_CASCADE_FILTER_CLASS(klass)->design = design;
}

// These values repeat the param spec defaults, which GObject does not write into the instance for
// properties like these. Both places must change together.
static void pmf_audio_cheb_band_init(PmfAudioChebBand *self) {
  self->mode = pmf::audiofx::kBandPass;
  self->type = 1;
  self->poles = 4;
  self->lower_frequency = 0.0f;
  self->upper_frequency = 0.0f;
  self->ripple = 0.25f;
}
