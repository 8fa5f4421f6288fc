/* "ivfparse": reads an IVF stream (a 32-byte file header, then frames each preceded by a
 * 12-byte frame header) and pushes one "video/x-vp8" buffer per frame, stamped from the
 * header's time base, after the caps and a time segment.
 *
 * Push mode only; everything runs in the sink pad's streaming thread. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_IVF_PARSE (pmf_ivf_parse_get_type())
#define PMF_IVF_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_IVF_PARSE, PmfIvfParse))
#define PMF_IS_IVF_PARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_IVF_PARSE))

typedef enum {
  PMF_IVF_PARSE_START = 0, /* waiting for the file header */
  PMF_IVF_PARSE_DATA = 1   /* reading frames */
} PmfIvfParseState;

typedef struct _PmfIvfParse PmfIvfParse;
typedef struct _PmfIvfParseClass PmfIvfParseClass;

struct _PmfIvfParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfAdapter *adapter; /* input bytes; created on the first buffer */
  PmfIvfParseState state;
  guint32 rate_num; /* time-base denominator of the header ("rate") */
  guint32 rate_den; /* time-base numerator of the header ("scale") */
};

struct _PmfIvfParseClass {
  PmfElementClass parent_class;
};

GType pmf_ivf_parse_get_type(void);

G_END_DECLS

namespace pmf::ivfparse {

// The "ivfparse" category, created by the module's init or on first use.
PmfDebugCategory *debug_category();

}  // namespace pmf::ivfparse
