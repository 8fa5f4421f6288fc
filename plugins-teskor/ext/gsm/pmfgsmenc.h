/* PmfGSMEnc: encodes 8000 Hz mono 16-bit audio into GSM 06.10 full-rate frames
 * ("audio/x-gsm"), one 33-byte frame per 160 samples, stamped 20 ms apart from the first input
 * timestamp after start, a flush or a discontinuity. Factory name "gsmenc". */
#pragma once

#include <gsm.h>
#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfencoder.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_GSMENC (pmf_gsmenc_get_type())
#define PMF_GSMENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GSMENC, PmfGSMEnc))
#define PMF_IS_GSMENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_GSMENC))

typedef struct _PmfGSMEnc PmfGSMEnc;
typedef struct _PmfGSMEncClass PmfGSMEncClass;

/* All fields belong to the streaming thread (the state change to PAUSED sets
 * |need_time_base| while no data flows). */
struct _PmfGSMEnc {
  PmfEncoder encoder;

  /*< private >*/
  PmfAdapter *adapter; /* input bytes not encoded yet */
  gsm state;
  guint64 next_ts; /* clock time of the next frame */
  /* the next input buffer's timestamp (0 when it has none) becomes |next_ts| */
  gboolean need_time_base;
};

struct _PmfGSMEncClass {
  PmfEncoderClass parent_class;
};

GType pmf_gsmenc_get_type(void);

/* The element's debug category, created at class set-up. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_gsmenc_debug);

G_END_DECLS
