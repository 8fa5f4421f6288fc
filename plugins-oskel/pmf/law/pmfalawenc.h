/* PmfALawEnc: 16-bit linear audio into G.711 A-law codes, one code per sample, at the same rate and
 * channel count. Factory name "alawenc". */
#pragma once

#include "plugins-oskel/pmf/law/pmflawcodec.h"

G_BEGIN_DECLS

typedef struct _PmfALawEnc PmfALawEnc;
typedef struct _PmfALawEncClass PmfALawEncClass;

#define PMF_TYPE_ALAW_ENC (pmf_alaw_enc_get_type())
#define PMF_ALAW_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ALAW_ENC, PmfALawEnc))

struct _PmfALawEnc {
  PmfLawCodec codec;
};

struct _PmfALawEncClass {
  PmfLawCodecClass parent_class;
};

GType pmf_alaw_enc_get_type(void);

G_END_DECLS
