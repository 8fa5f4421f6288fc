// "audiocheblimit": Chebyshev low and high pass.

#include "plugins-oskel/pmf/audiofx/pmfaudiocheblimit.h"

#include "plugins-oskel/pmf/audiofx/chebyshev.h"
#include "plugins-oskel/pmf/audiofx/filtermodes.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>

namespace {

// Designs a low or high pass from a single cutoff frequency. The property functions keep the raw
// settings under the object lock, and each accepted change asks the parent cascade class for a
// redesign. The parent then calls design with the sample rate and receives the second-order
// sections to run. Clamping and rounding happen only in design, so a stored setting remains valid
// when the rate changes.
enum { PROP_0, PROP_MODE, PROP_TYPE, PROP_CUTOFF, PROP_RIPPLE, PROP_POLES };

}  // namespace

G_DEFINE_TYPE(PmfAudioChebLimit, pmf_audio_cheb_limit, PMF_TYPE_AUDIO_CASCADE_FILTER)

namespace {

using pmf::MutexGuard;

// Streaming thread, object lock held.
std::vector<pmf::audiofx::Biquad> design(PmfAudioCascadeFilter *filter, gint rate) noexcept {
  // The lock is held by the caller, so all settings of one design come from the same moment.
  PmfAudioChebLimit *self = PMF_AUDIO_CHEB_LIMIT(filter);
  // The pole count is rounded up to even, so 3 becomes 4 / 2 * 2 = 4. The cutoff is kept inside
  // the range the design can handle: at a rate of 48000, the default of 0 becomes 0.024 Hz and
  // 100000 becomes 23999.976 Hz.
  return pmf::audiofx::chebyshev_low_high(static_cast<pmf::audiofx::ChebyshevType>(self->type),
                                          self->mode == pmf::audiofx::kHighPass,
                                          (self->poles + 1) / 2 * 2, self->ripple,
                                          pmf::audiofx::clamp_to_nyquist(self->cutoff, rate), rate);
}

// The value is stored first and the redesign is requested last, both under one lock, so a design
// that runs under the same lock sees the new value.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioChebLimit *self = PMF_AUDIO_CHEB_LIMIT(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_MODE:
      self->mode = g_value_get_enum(value);
      break;
    case PROP_TYPE:
      self->type = g_value_get_int(value);
      break;
    case PROP_CUTOFF:
      self->cutoff = g_value_get_float(value);
      break;
    case PROP_RIPPLE:
      self->ripple = g_value_get_float(value);
      break;
    case PROP_POLES:
      self->poles = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      // Returning here, unlike the breaks above, skips the redesign, as no setting has changed.
      return;
  }
  pmf_audio_cascade_filter_redesign(PMF_AUDIO_CASCADE_FILTER(self));
}

// Gives back the raw settings: a cutoff above half the sample rate reads as it was set, although
// design uses the clamped one.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioChebLimit *self = PMF_AUDIO_CHEB_LIMIT(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_MODE:
      g_value_set_enum(value, self->mode);
      break;
    case PROP_TYPE:
      g_value_set_int(value, self->type);
      break;
    case PROP_CUTOFF:
      g_value_set_float(value, self->cutoff);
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

static void pmf_audio_cheb_limit_class_init(PmfAudioChebLimitClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // Adds the controller flag to the common ones; cutoff and ripple carry it, while mode, type and
  // poles do not.
  const auto controllable = static_cast<GParamFlags>(flags | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "Low pass or high pass mode",
                        pmf::audiofx::limit_mode_get_type(), pmf::audiofx::kLowPass, flags));
  g_object_class_install_property(
      object_class, PROP_TYPE,
      g_param_spec_int("type", "Type", "Type of the chebychev filter", 1, 2, 1, flags));
  // The upper bound is fixed because the sample rate is unknown when the class is set up; the
  // limit that depends on the rate is applied in design.
  g_object_class_install_property(object_class, PROP_CUTOFF,
                                  g_param_spec_float("cutoff", "Cutoff", "Cut off frequency (Hz)",
                                                     0.0f, 100000.0f, 0.0f, controllable));
  g_object_class_install_property(object_class, PROP_RIPPLE,
                                  g_param_spec_float("ripple", "Ripple", "Amount of ripple (dB)",
                                                     0.0f, 200.0f, 0.25f, controllable));
  // The minimum is 2 poles, the smallest even count, which a single second-order section can hold.
  g_object_class_install_property(
      object_class, PROP_POLES,
      g_param_spec_int("poles", "Poles",
                       "Number of poles to use, will be rounded up to the next even number", 2, 32,
                       4, flags));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "Low pass & high pass filter", "Filter/Effect/Audio",
      "Chebyshev low pass and high pass filter", "Plumora developers <dev@plumora.invalid>");
  // This is the one hook the element fills in; the parent class calls it when it needs sections
  // for a rate.
  PMF_AUDIO_CASCADE_FILTER_CLASS(klass)->design = design;
}

// The fields start at the same values as the param spec defaults, since GObject leaves setting
// them to the instance. A default changed in class_init has to be changed here too.
static void pmf_audio_cheb_limit_init(PmfAudioChebLimit *self) {
  self->mode = pmf::audiofx::kLowPass;
  self->type = 1;
  self->poles = 4;
  self->cutoff = 0.0f;
  self->ripple = 0.25f;
}
