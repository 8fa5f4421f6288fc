/* PmfIirEqualizerNBands: the equaliser with "num-bands" bands (1 to 64, 10 by default), their
 * layout computed by the base class. Factory name "equalizer-nbands". */
#pragma once

#include "plugins-oskel/pmf/equalizer/pmfiirequalizer.h"

G_BEGIN_DECLS

typedef struct _PmfIirEqualizerNBands PmfIirEqualizerNBands;
typedef struct _PmfIirEqualizerNBandsClass PmfIirEqualizerNBandsClass;

#define PMF_TYPE_IIR_EQUALIZER_NBANDS (pmf_iir_equalizer_nbands_get_type())
#define PMF_IIR_EQUALIZER_NBANDS(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_IIR_EQUALIZER_NBANDS, PmfIirEqualizerNBands))

struct _PmfIirEqualizerNBands {
  PmfIirEqualizer equalizer;
};

struct _PmfIirEqualizerNBandsClass {
  PmfIirEqualizerClass equalizer_class;
};

GType pmf_iir_equalizer_nbands_get_type(void);

G_END_DECLS
