/* PmfScaletempo: plays 32-bit float audio faster or slower at its pitch, following the rate
 * of the segments it receives: a segment of rate r scales the tempo by r (WSOLA with
 * "stride", "overlap" and "search") and leaves with rate 1 and applied rate r; at rate 1 the
 * samples pass unchanged. "rate" reads the scale in use. Factory name "scaletempo". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfScaletempo PmfScaletempo;
typedef struct _PmfScaletempoClass PmfScaletempoClass;
typedef struct _PmfScaletempoPrivate PmfScaletempoPrivate;

#define PMF_TYPE_SCALETEMPO (pmf_scaletempo_get_type())
#define PMF_SCALETEMPO(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SCALETEMPO, PmfScaletempo))
#define PMF_IS_SCALETEMPO(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SCALETEMPO))

struct _PmfScaletempo {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfScaletempoPrivate *priv;
};

struct _PmfScaletempoClass {
  PmfElementClass parent_class;
};

GType pmf_scaletempo_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_scaletempo_debug);

G_END_DECLS
