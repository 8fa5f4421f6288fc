/* PmfAutoConvert: a bin around one element made from a list of factories ("factories"): the
 * first whose sink caps accept the incoming caps. Data and events pass through it, and it is
 * swapped when new caps need another one; with "initial-identity" the data passes unchanged
 * until caps arrive. Its sink pad answers caps queries with the union of the factories' sink
 * caps. Factory name "autoconvert". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_AUTO_CONVERT (pmf_auto_convert_get_type())
#define PMF_AUTO_CONVERT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUTO_CONVERT, PmfAutoConvert))
#define PMF_IS_AUTO_CONVERT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUTO_CONVERT))

typedef struct _PmfAutoConvert PmfAutoConvert;
typedef struct _PmfAutoConvertClass PmfAutoConvertClass;
typedef struct _PmfAutoConvertPrivate PmfAutoConvertPrivate;

struct _PmfAutoConvert {
  PmfBin bin;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfAutoConvertPrivate *priv;
};

struct _PmfAutoConvertClass {
  PmfBinClass parent_class;
};

GType pmf_auto_convert_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_auto_convert_debug);

G_END_DECLS
