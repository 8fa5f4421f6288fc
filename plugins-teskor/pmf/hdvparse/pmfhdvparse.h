/* "hdvparse": passes the buffers of an HDV auxiliary stream ("hdv/aux-v" or "hdv/aux-a")
 * through unchanged and reports what their packs tell (timestamps, recording date and time,
 * title time code, interlacing, camera settings) as one "hdv-aux" element message a buffer.
 *
 * Everything runs in the sink pad's streaming thread, through the base transform. */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_HDVPARSE (pmf_hdvparse_get_type())
#define PMF_HDVPARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_HDVPARSE, PmfHDVParse))
#define PMF_IS_HDVPARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_HDVPARSE))

typedef struct _PmfHDVParse PmfHDVParse;
typedef struct _PmfHDVParseClass PmfHDVParseClass;

struct _PmfHDVParse {
  PmfBaseTransform base;
};

struct _PmfHDVParseClass {
  PmfBaseTransformClass parent_class;
};

/* Registers the type once and creates the "hdvparse" debug category with it. */
GType pmf_hdvparse_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_hdvparse_debug);

G_END_DECLS
