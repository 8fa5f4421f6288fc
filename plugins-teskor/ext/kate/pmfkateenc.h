/* PmfKateEnc: text buffers ("text/plain", or "text/x-pango-markup" written as Kate's simple
 * markup) into a Kate stream. Each buffer becomes one event from its timestamp to its end (2 s
 * when it has no duration); empty buffers make none. The header packets go first, flagged as
 * headers and carried in the caps' "streamheader", with "language" and "category" in the
 * identification header and the tags of the tag setter and of upstream tag events in the
 * comment header; the end packet closes the stream at end of stream. Data packets carry their
 * granule position as end offset. Factory name "kateenc".
 *
 * Streaming thread, apart from the properties (object lock) and state changes while no data
 * flows. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_KATE_ENC (pmf_kate_enc_get_type())
#define PMF_KATE_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_KATE_ENC, PmfKateEnc))

typedef struct _PmfKateEnc PmfKateEnc;
typedef struct _PmfKateEncClass PmfKateEncClass;

struct _PmfKateEnc {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
};

struct _PmfKateEncClass {
  PmfElementClass parent_class;
};

GType pmf_kate_enc_get_type(void);

G_END_DECLS
