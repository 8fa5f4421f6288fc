// "audiowsinclimit": windowed-sinc low and high pass.

#include "plugins-oskel/pmf/audiofx/pmfaudiowsinclimit.h"

#include "plugins-oskel/pmf/audiofx/filtermodes.h"
#include "plugins-oskel/pmf/audiofx/windowedsinc.h"

#include <pmf/controller/pmfcontroller.h>

#include <new>

namespace {

// Designs low or high pass kernels from a single cut-off and gives them to the parent FIR filter.
// A new rate from the parent and a property write take the same path: lock the instance, store the
// value, call redesign, unlock. Because redesign reads all settings and the rate under that one
// lock, a kernel is built from a consistent set of values. Properties may be set before the rate
// is known; the first rate_changed call then puts them to use.
enum { PROP_0, PROP_LENGTH, PROP_CUTOFF, PROP_MODE, PROP_WINDOW };

constexpr gint kDefaultLength = 101;

}  // namespace

G_DEFINE_TYPE(PmfAudioWSincLimit, pmf_audio_wsinclimit, PMF_TYPE_AUDIO_FIR_FILTER)

namespace {

// Designs the kernel for the settings and rate and hands it to the FIR filter; nothing before
// the first rate.
void redesign(PmfAudioWSincLimit *self) PMF_REQUIRES(self->lock) {
  if (self->rate <= 0)
    return;
  const gint length = self->length | 1;
  // Every mode other than kHighPass designs a low pass. The window is stored as a plain integer
  // and cast, so the values of the registered window enum have to agree with SincWindow, where 0
  // is Hamming and 1 is Blackman.
  pmf_audio_fir_filter_set_kernel(
      PMF_AUDIO_FIR_FILTER(self),
      pmf::audiofx::windowed_sinc_low_high(self->mode == pmf::audiofx::kHighPass,
                                           pmf::audiofx::clamp_to_nyquist(self->cutoff, self->rate),
                                           self->rate, length,
                                           static_cast<pmf::audiofx::SincWindow>(self->window)),
      length / 2);
}

// Streaming thread, before the first buffer at |rate|.
void rate_changed(PmfAudioFIRFilter *filter, gint rate) noexcept {
  PmfAudioWSincLimit *self = PMF_AUDIO_WSINC_LIMIT(filter);
  pmf::MutexGuard guard(&self->lock);
  // Storing and designing under one hold of the lock means a property change on another thread
  // designs either earlier with the old rate or later with the new one.
  self->rate = rate;
  redesign(self);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioWSincLimit *self = PMF_AUDIO_WSINC_LIMIT(object);
  pmf::MutexGuard guard(&self->lock);
  switch (prop_id) {
    case PROP_LENGTH:
      self->length = g_value_get_int(value);
      break;
    case PROP_CUTOFF:
      self->cutoff = g_value_get_float(value);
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
  // An unknown id also gets here, and just repeats the design with unchanged settings.
  redesign(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioWSincLimit *self = PMF_AUDIO_WSINC_LIMIT(object);
  pmf::MutexGuard guard(&self->lock);
  switch (prop_id) {
    case PROP_LENGTH:
      g_value_set_int(value, self->length);
      break;
    case PROP_CUTOFF:
      g_value_set_float(value, self->cutoff);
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
  // Matches the placement new in init, and comes before chaining up so that the subclass part is
  // torn down ahead of its parent's.
  PMF_AUDIO_WSINC_LIMIT(object)->lock.~Mutex();
  G_OBJECT_CLASS(pmf_audio_wsinclimit_parent_class)->finalize(object);
}

}  // namespace

static void pmf_audio_wsinclimit_class_init(PmfAudioWSincLimitClass *klass) {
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
  g_object_class_install_property(
      object_class, PROP_CUTOFF,
      g_param_spec_float("cutoff", "Cutoff", "Cut-off Frequency (Hz)", 0.0f, 100000.0f, 0.0f,
                         static_cast<GParamFlags>(flags | PMF_PARAM_CONTROLLABLE)));
  g_object_class_install_property(
      object_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "Low pass or high pass mode",
                        pmf::audiofx::limit_mode_get_type(), pmf::audiofx::kLowPass, flags));
  // The default of 0 is SincWindow::kHamming, the same value that init stores; the two must be
  // kept in step.
  g_object_class_install_property(
      object_class, PROP_WINDOW,
      g_param_spec_enum("window", "Window", "Window function to use",
                        pmf::audiofx::sinc_window_get_type(), 0, flags));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "Low pass & high pass filter", "Filter/Effect/Audio",
      "Low pass and high pass windowed sinc filter", "Plumora developers <dev@plumora.invalid>");
  // The one way a rate gets in: without this override it would stay 0 and redesign would return
  // early each time.
  PMF_AUDIO_FIR_FILTER_CLASS(klass)->rate_changed = rate_changed;
}

// No other thread sees the instance yet: the settings are written without the lock.
static void pmf_audio_wsinclimit_init(PmfAudioWSincLimit *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject runs no C++ constructor on instance memory, so the mutex has to be built in place
  // before any property call can lock it.
  new (&self->lock) pmf::Mutex();
  self->mode = pmf::audiofx::kLowPass;
  self->window = 0;
  self->length = kDefaultLength;
  self->cutoff = 0.0f;
  // Zero means no rate yet, and keeps redesign from dividing by half of it.
  self->rate = 0;
}
