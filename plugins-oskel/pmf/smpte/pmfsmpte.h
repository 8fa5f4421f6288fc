/* PmfSMPTE: the SMPTE wipes. Frames of "sink1" and "sink2" (I420 of one size) are taken in
 * pairs and mixed through the transition mask of wipe "type": over "duration" the second
 * stream takes the picture over, first where the mask is lowest, with a soft edge of "border"
 * mask values. Factory name "smpte". */
#pragma once

#include <pmf/base/pmfcollectpads.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/smpte/pmfmask.h"

G_BEGIN_DECLS

typedef struct _PmfSMPTE PmfSMPTE;
typedef struct _PmfSMPTEClass PmfSMPTEClass;

#define PMF_TYPE_SMPTE (pmf_smpte_get_type())
#define PMF_SMPTE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SMPTE, PmfSMPTE))
#define PMF_IS_SMPTE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SMPTE))

struct _PmfSMPTE {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad1; /* set at instance set-up, constant after */
  PmfPad *sinkpad2; /* set at instance set-up, constant after */
  PmfPad *srcpad;   /* set at instance set-up, constant after */
  PmfCollectPads *collect;
  PmfCollectData *data1; /* the collect pads' record of "sink1" */
  PmfCollectData *data2; /* the collect pads' record of "sink2" */

  /* Properties: */
  gint type PMF_GUARDED_BY(pmf::object_lock(this));
  gint border PMF_GUARDED_BY(pmf::object_lock(this));
  gint depth PMF_GUARDED_BY(pmf::object_lock(this));
  guint64 duration PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean invert PMF_GUARDED_BY(pmf::object_lock(this));

  /* Under the collect pads' stream lock: */
  gint width, height; /* of the negotiated frames, 0 before */
  gint fps_n, fps_d;
  gint position;  /* frames mixed since the start */
  PmfMask *mask;  /* drawn for the properties and size below, or NULL */
  gint mask_type; /* what |mask| was drawn for */
  gint mask_depth;
  gboolean mask_invert;
  gboolean send_segment; /* a time segment is still to go out */
};

struct _PmfSMPTEClass {
  PmfElementClass parent_class;
};

GType pmf_smpte_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_smpte_debug);

G_END_DECLS
