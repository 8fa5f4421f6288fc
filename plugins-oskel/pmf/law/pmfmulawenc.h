/* PmfMuLawEnc: 16-bit linear audio into G.711 mu-law codes, one code per sample, at the same rate
 * and channel count. Factory name "mulawenc". */
#pragma once

#include "plugins-oskel/pmf/law/pmflawcodec.h"

G_BEGIN_DECLS

typedef struct _PmfMuLawEnc PmfMuLawEnc;
typedef struct _PmfMuLawEncClass PmfMuLawEncClass;

#define PMF_TYPE_MU_LAW_ENC (pmf_mu_law_enc_get_type())
#define PMF_MU_LAW_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MU_LAW_ENC, PmfMuLawEnc))

struct _PmfMuLawEnc {
  PmfLawCodec codec;
};

struct _PmfMuLawEncClass {
  PmfLawCodecClass parent_class;
};

GType pmf_mu_law_enc_get_type(void);

G_END_DECLS
