// "audiowsincband": windowed-sinc band pass and band reject.

#include "plugins-oskel/pmf/audiofx/pmfaudiowsincband.h"

#include "plugins-oskel/pmf/audiofx/filtermodes.h"
#include "plugins-oskel/pmf/audiofx/windowedsinc.h"

#include <pmf/controller/pmfcontroller.h>

#include <new>
#include <utility>

namespace {

// Turns two cut-off frequencies, a mode, a window and a length into an FIR kernel for the parent
// filter. Property writes and the parent's rate_changed call both store their value under the
// instance lock and then run redesign, so the kernel follows the latest settings. Until a positive
// rate has arrived, settings are only stored. The ids below tie the properties installed in
// class_init to the switches in set_property and get_property; GObject reserves id 0.
enum { PROP_0, PROP_LENGTH, PROP_LOWER_FREQUENCY, PROP_UPPER_FREQUENCY, PROP_MODE, PROP_WINDOW };

constexpr gint kDefaultLength = 101;

}  // namespace

// Declares the init and class_init functions as static at global scope, so their definitions below
// must stay outside the unnamed namespace. It also supplies the parent class pointer that finalize
// chains up through.
G_DEFINE_TYPE(PmfAudioWSincBand, pmf_audio_wsincband, PMF_TYPE_AUDIO_FIR_FILTER)

namespace {

// Designs the kernel for the settings and rate and hands it to the FIR filter; nothing before
// the first rate.
void redesign(PmfAudioWSincBand *self) PMF_REQUIRES(self->lock) {
  if (self->rate <= 0)
    return;
  // Setting the lowest bit turns 100 into 101 and leaves 101 alone. An odd count gives the kernel
  // a middle tap, here at index 101 / 2 = 50, and that index is the latency handed over below.
  const gint length = self->length | 1;
  double lower = pmf::audiofx::clamp_to_nyquist(self->lower_frequency, self->rate);
  double upper = pmf::audiofx::clamp_to_nyquist(self->upper_frequency, self->rate);
  // The two properties are set one at a time and in any order, so they can be reversed for a
  // while. Swapping the local copies puts the edges in order for the design and leaves the
  // property values as they were set.
  if (lower > upper)
    std::swap(lower, upper);
  pmf_audio_fir_filter_set_kernel(
      PMF_AUDIO_FIR_FILTER(self),
      pmf::audiofx::windowed_sinc_band(self->mode == pmf::audiofx::kBandReject, lower, upper,
                                       self->rate, length,
                                       static_cast<pmf::audiofx::SincWindow>(self->window)),
      length / 2);
}

// Streaming thread, before the first buffer at |rate|.
void rate_changed(PmfAudioFIRFilter *filter, gint rate) noexcept {
  PmfAudioWSincBand *self = PMF_AUDIO_WSINC_BAND(filter);
  pmf::MutexGuard guard(&self->lock);
  self->rate = rate;
  redesign(self);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioWSincBand *self = PMF_AUDIO_WSINC_BAND(object);
  pmf::MutexGuard guard(&self->lock);
  switch (prop_id) {
    case PROP_LENGTH:
      self->length = g_value_get_int(value);
      break;
    case PROP_LOWER_FREQUENCY:
      self->lower_frequency = g_value_get_float(value);
      break;
    case PROP_UPPER_FREQUENCY:
      self->upper_frequency = g_value_get_float(value);
      break;
    case PROP_MODE:
      self->mode = g_value_get_enum(value);
      break;
    case PROP_WINDOW:
      self->window = g_value_get_enum(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  // Runs before the guard is released; otherwise an older design from one thread could replace a
  // newer one from another. Each write designs anew, so changing both frequencies at a known rate
  // costs two designs.
  redesign(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioWSincBand *self = PMF_AUDIO_WSINC_BAND(object);
  pmf::MutexGuard guard(&self->lock);
  switch (prop_id) {
    case PROP_LENGTH:
      // Gives back the value as it was set: a length of 100 reads as 100 although the kernel has
      // 101 taps.
      g_value_set_int(value, self->length);
      break;
    case PROP_LOWER_FREQUENCY:
      g_value_set_float(value, self->lower_frequency);
      break;
    case PROP_UPPER_FREQUENCY:
      g_value_set_float(value, self->upper_frequency);
      break;
    case PROP_MODE:
      g_value_set_enum(value, self->mode);
      break;
    case PROP_WINDOW:
      g_value_set_enum(value, self->window);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // GObject frees instance memory without running C++ destructors, so the mutex that init built in
  // place is ended by hand.
  PMF_AUDIO_WSINC_BAND(object)->lock.~Mutex();
  G_OBJECT_CLASS(pmf_audio_wsincband_parent_class)->finalize(object);
}

}  // namespace

static void pmf_audio_wsincband_class_init(PmfAudioWSincBandClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_LENGTH,
      g_param_spec_int("length", "Length",
                       "Filter kernel length, will be rounded to the next odd "
                       "number",
                       3, 256000, kDefaultLength, flags));
  // Just the two frequencies are controllable. Their range reaches 100000 Hz whatever the rate is,
  // which is why redesign passes them through clamp_to_nyquist.
  const auto controllable = static_cast<GParamFlags>(flags | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_LOWER_FREQUENCY,
      g_param_spec_float("lower-frequency", "Lower Frequency", "Cut-off lower frequency (Hz)", 0.0f,
                         100000.0f, 0.0f, controllable));
  g_object_class_install_property(
      object_class, PROP_UPPER_FREQUENCY,
      g_param_spec_float("upper-frequency", "Upper Frequency", "Cut-off upper frequency (Hz)", 0.0f,
                         100000.0f, 0.0f, controllable));
  g_object_class_install_property(
      object_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "Band pass or band reject mode",
                        pmf::audiofx::band_mode_get_type(), pmf::audiofx::kBandPass, flags));
  g_object_class_install_property(
      object_class, PROP_WINDOW,
      g_param_spec_enum("window", "Window", "Window function to use",
                        pmf::audiofx::sinc_window_get_type(), 0, flags));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "Band pass & band reject filter", "Filter/Effect/Audio",
      "Band pass and band reject windowed sinc filter", "Plumora developers <dev@plumora.invalid>");
  PMF_AUDIO_FIR_FILTER_CLASS(klass)->rate_changed = rate_changed;
}

// No other thread sees the instance yet: the settings are written without the lock.
static void pmf_audio_wsincband_init(PmfAudioWSincBand *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  new (&self->lock) pmf::Mutex();
  self->mode = pmf::audiofx::kBandPass;
  self->window = 0;
  self->length = kDefaultLength;
  self->lower_frequency = 0.0f;
  self->upper_frequency = 0.0f;
  self->rate = 0;
}
