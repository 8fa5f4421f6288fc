/* PmfMuLawDec: G.711 mu-law codes into 16-bit linear audio, one code per sample, at the same rate
 * and channel count. Factory name "mulawdec". */
#pragma once

#include "plugins-oskel/pmf/law/pmflawcodec.h"

G_BEGIN_DECLS

typedef struct _PmfMuLawDec PmfMuLawDec;
typedef struct _PmfMuLawDecClass PmfMuLawDecClass;

#define PMF_TYPE_MU_LAW_DEC (pmf_mu_law_dec_get_type())
#define PMF_MU_LAW_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MU_LAW_DEC, PmfMuLawDec))

struct _PmfMuLawDec {
  PmfLawCodec codec;
};

struct _PmfMuLawDecClass {
  PmfLawCodecClass parent_class;
};

GType pmf_mu_law_dec_get_type(void);

G_END_DECLS
