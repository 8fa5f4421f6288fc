/* PmfIirEqualizer: the base of the IIR equalisers. It owns the bands, child objects named
 * "band0" upwards with "freq" and "bandwidth" (Hz) and "gain" (dB, -24 to +12), offered
 * through the child-proxy interface, and filters 16-bit or float interleaved audio through
 * one peaking biquad per band. While every gain is 0 buffers pass untouched. Gains, also
 * set while playing or by a controller, apply from the next buffer. */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

typedef struct _PmfIirEqualizer PmfIirEqualizer;
typedef struct _PmfIirEqualizerClass PmfIirEqualizerClass;
typedef struct _PmfIirEqualizerBand PmfIirEqualizerBand;
typedef struct _PmfIirEqualizerBandClass PmfIirEqualizerBandClass;
typedef struct _PmfIirEqualizerPrivate PmfIirEqualizerPrivate;

#define PMF_TYPE_IIR_EQUALIZER (pmf_iir_equalizer_get_type())
#define PMF_IIR_EQUALIZER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_IIR_EQUALIZER, PmfIirEqualizer))
#define PMF_IS_IIR_EQUALIZER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_IIR_EQUALIZER))

#define PMF_TYPE_IIR_EQUALIZER_BAND (pmf_iir_equalizer_band_get_type())
#define PMF_IIR_EQUALIZER_BAND(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_IIR_EQUALIZER_BAND, PmfIirEqualizerBand))

struct _PmfIirEqualizerBand {
  PmfObject object;

  /*< private >*/
  /* Guarded by the equaliser's bands_lock. */
  gdouble freq;
  gdouble width;
  gdouble gain;
};

struct _PmfIirEqualizerBandClass {
  PmfObjectClass parent_class;
};

struct _PmfIirEqualizer {
  PmfAudioFilter audiofilter;

  /*< private >*/
  /* Guards the bands, their settings and the filter state between the streaming thread and
   * the threads that set band properties or the band count. */
  pmf::Mutex bands_lock;
  /* freq_band_count of them, each a reference */
  PmfIirEqualizerBand **bands PMF_GUARDED_BY(bands_lock);
  guint freq_band_count PMF_GUARDED_BY(bands_lock);
  /* a band or the format changed since the last buffer */
  gboolean need_new_coefficients PMF_GUARDED_BY(bands_lock);

  /* The filters and their history. */
  PmfIirEqualizerPrivate *priv PMF_PT_GUARDED_BY(bands_lock);
};

struct _PmfIirEqualizerClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_iir_equalizer_get_type(void);
GType pmf_iir_equalizer_band_get_type(void);

/* Rebuilds the bands for |new_count| (1 or more): centres spread geometrically over 20 Hz to
 * 20 kHz, each band as wide as its share of that range; bands kept keep their gains, new ones
 * start at 0 dB. Leaves freq_band_count equal to |new_count|. */
void pmf_iir_equalizer_compute_frequencies(PmfIirEqualizer *equ, guint new_count);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_equalizer_debug);

G_END_DECLS
