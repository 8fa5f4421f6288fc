/* PmfFlxDec: decodes FLIC animations (FLI, FLC and FLX files) read as a byte stream into
 * 32-bit BGRx frames, one a frame chunk, timed by the file's speed. Factory name "flxdec". */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfFlxDec PmfFlxDec;
typedef struct _PmfFlxDecClass PmfFlxDecClass;
typedef struct _PmfFlxDecPrivate PmfFlxDecPrivate;

#define PMF_TYPE_FLXDEC (pmf_flxdec_get_type())
#define PMF_FLXDEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FLXDEC, PmfFlxDec))
#define PMF_IS_FLXDEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FLXDEC))

struct _PmfFlxDec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfAdapter *adapter; /* streaming thread: the bytes not decoded yet */
  PmfFlxDecPrivate *priv;
};

struct _PmfFlxDecClass {
  PmfElementClass parent_class;
};

GType pmf_flxdec_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_flxdec_debug);

G_END_DECLS
