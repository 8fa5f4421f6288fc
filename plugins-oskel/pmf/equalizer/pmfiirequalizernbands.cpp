// "equalizer-nbands": the IIR equaliser with a chosen number of bands.
#include "plugins-oskel/pmf/equalizer/pmfiirequalizernbands.h"

#include <pmf/cxx/lock.h>

namespace {

// Exposes the band count of the equaliser as a property and leaves the layout and the filtering to
// the base class. Writing the property rebuilds the bands at once, also during playback, and
// reading it returns the count in use.
enum { PROP_0, PROP_NUM_BANDS };

constexpr guint kDefaultBands = 10;
constexpr guint kMaxBands = 64;

}  // namespace

G_DEFINE_TYPE(PmfIirEqualizerNBands, pmf_iir_equalizer_nbands, PMF_TYPE_IIR_EQUALIZER)

namespace {

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_NUM_BANDS:
      // The property's range of 1 to 64 is enforced by GObject before this call, which meets the
      // base function's minimum of 1.
      pmf_iir_equalizer_compute_frequencies(PMF_IIR_EQUALIZER(object), g_value_get_uint(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfIirEqualizer *equ = PMF_IIR_EQUALIZER(object);
  switch (prop_id) {
    case PROP_NUM_BANDS: {
      // Another thread may be changing the count, so it is read under the lock.
      pmf::MutexGuard guard(&equ->bands_lock);
      g_value_set_uint(value, equ->freq_band_count);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_iir_equalizer_nbands_class_init(PmfIirEqualizerNBandsClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  // As a construct property it is set on every new object, after the instance init.
  g_object_class_install_property(
      object_class, PROP_NUM_BANDS,
      g_param_spec_uint("num-bands", "num-bands", "number of different bands to use", 1, kMaxBands,
                        kDefaultBands,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT |
                                                 G_PARAM_STATIC_STRINGS)));
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "N Band Equalizer",
                                       "Filter/Effect/Audio", "Direct Form IIR equalizer",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_iir_equalizer_nbands_init(PmfIirEqualizerNBands *self) {
  // Gives the object its bands before the construct property arrives; a value of 10 then adds and
  // drops none.
  pmf_iir_equalizer_compute_frequencies(PMF_IIR_EQUALIZER(self), kDefaultBands);
}
