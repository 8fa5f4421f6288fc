/* PmfALawDec: G.711 A-law codes into 16-bit linear audio, one code per sample, at the same rate and
 * channel count. Factory name "alawdec". */
#pragma once

#include "plugins-oskel/pmf/law/pmflawcodec.h"

G_BEGIN_DECLS

typedef struct _PmfALawDec PmfALawDec;
typedef struct _PmfALawDecClass PmfALawDecClass;

#define PMF_TYPE_ALAW_DEC (pmf_alaw_dec_get_type())
#define PMF_ALAW_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ALAW_DEC, PmfALawDec))

struct _PmfALawDec {
  PmfLawCodec codec;
};

struct _PmfALawDecClass {
  PmfLawCodecClass parent_class;
};

GType pmf_alaw_dec_get_type(void);

G_END_DECLS
