/* PmfFunnel: merges the streams of its request sink pads "sink%d" into its source pad.
 * Factory name "funnel".
 *
 * Downstream sees one time segment from 0: each buffer's timestamp becomes its running time in
 * the segment of the pad it came in on, and buffers outside that segment are dropped. End of
 * stream goes out once every sink pad has received it; flushing events pass at once. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfFunnel PmfFunnel;
typedef struct _PmfFunnelClass PmfFunnelClass;
typedef struct _PmfFunnelPrivate PmfFunnelPrivate;

#define PMF_TYPE_FUNNEL (pmf_funnel_get_type())
#define PMF_FUNNEL(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FUNNEL, PmfFunnel))
#define PMF_IS_FUNNEL(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FUNNEL))

struct _PmfFunnel {
  PmfElement element;

  /*< private >*/
  PmfFunnelPrivate *priv;
};

struct _PmfFunnelClass {
  PmfElementClass parent_class;
};

GType pmf_funnel_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_funnel_debug);

G_END_DECLS
