/* PmfVMncDec: decodes the VMware screen-recording video format VMnc ("video/x-vmnc", version
 * 1) into raw RGB frames, one per packet, the cursor drawn on a copy of the screen image.
 * Input with caps is taken as one packet per buffer; input without is split into packets.
 * Factory name "vmncdec". */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_VMNC_DEC (pmf_vmnc_dec_get_type())
#define PMF_VMNC_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VMNC_DEC, PmfVMncDec))

typedef struct _PmfVMncDec PmfVMncDec;
typedef struct _PmfVMncDecClass PmfVMncDecClass;

/* Fields: streaming thread (and the state change, with the pads inactive). */
struct _PmfVMncDec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfCaps *caps;   /* the output caps of the last pixel format, or NULL */
  gboolean parsed; /* each input buffer is one packet */
  PmfAdapter *adapter;
  gint framerate_num;
  gint framerate_denom;
  gpointer decoder; /* pmf::vmnc::Decoder */
};

struct _PmfVMncDecClass {
  PmfElementClass parent_class;
};

GType pmf_vmnc_dec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_vmnc_dec_debug);

G_END_DECLS
