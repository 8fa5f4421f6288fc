/* PmfGSMDec: decodes GSM 06.10 full-rate frames, plain ("audio/x-gsm", 33 bytes each) or
 * packed in pairs as WAV files hold them ("audio/ms-gsm", 33 then 32 bytes), into 160
 * samples each, stamped with running timestamps and sample offsets. Factory name "gsmdec". */
#pragma once

#include <gsm.h>
#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfdecoder.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_GSMDEC (pmf_gsmdec_get_type())
#define PMF_GSMDEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GSMDEC, PmfGSMDec))
#define PMF_IS_GSMDEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_GSMDEC))

typedef struct _PmfGSMDec PmfGSMDec;
typedef struct _PmfGSMDecClass PmfGSMDecClass;

/* All fields belong to the streaming thread. */
struct _PmfGSMDec {
  PmfDecoder decoder;

  /*< private >*/
  gsm state;
  gint use_wav49;      /* 1 for "audio/ms-gsm", 0 for "audio/x-gsm" */
  gint64 next_of;      /* sample offset of the next output */
  guint64 next_ts;     /* clock time of the next output */
  PmfAdapter *adapter; /* input bytes not decoded yet */
  gint rate;
  guint64 duration;      /* clock time of 160 samples at |rate| */
  gboolean wav49_second; /* WAV49: the next frame is the 32-byte second of its pair */
};

struct _PmfGSMDecClass {
  PmfDecoderClass parent_class;
};

GType pmf_gsmdec_get_type(void);

/* The element's debug category, created at class set-up. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_gsmdec_debug);

G_END_DECLS
