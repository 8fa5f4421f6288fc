/* PmfCapsFilter ("capsfilter"): lets only the caps of its "caps" property through.
 *
 * Negotiation through the element is narrowed to "caps" on both sides; buffers pass
 * unchanged. A buffer that arrives without caps leaves with the negotiated output caps, or
 * with "caps" themselves when they name one format only, so that downstream learns the
 * format of a source that does not say it. Changing "caps" applies from the next
 * negotiation. */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

#define PMF_TYPE_CAPSFILTER (pmf_capsfilter_get_type())
#define PMF_CAPSFILTER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAPSFILTER, PmfCapsFilter))
#define PMF_IS_CAPSFILTER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CAPSFILTER))

typedef struct _PmfCapsFilter PmfCapsFilter;
typedef struct _PmfCapsFilterClass PmfCapsFilterClass;
typedef struct _PmfCapsFilterPrivate PmfCapsFilterPrivate;

struct _PmfCapsFilter {
  PmfBaseTransform trans;

  /*< private >*/
  PmfCapsFilterPrivate *priv;
};

struct _PmfCapsFilterClass {
  PmfBaseTransformClass trans_class;
};

GType pmf_capsfilter_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_capsfilter_debug);

G_END_DECLS
