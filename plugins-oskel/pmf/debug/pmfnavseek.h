/* PmfNavSeek ("navseek"): passes data through and turns key presses of the left and right
 * arrow keys arriving as navigation events into flushing seeks sent upstream, "seek-offset"
 * seconds before or after the position upstream reports (not before the start). The
 * navigation events go on upstream. Events arrive in whatever thread sends them upstream; the
 * property is read under the object lock. */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

#define PMF_TYPE_NAVSEEK (pmf_navseek_get_type())
#define PMF_NAVSEEK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_NAVSEEK, PmfNavSeek))
#define PMF_IS_NAVSEEK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_NAVSEEK))

typedef struct _PmfNavSeek PmfNavSeek;
typedef struct _PmfNavSeekClass PmfNavSeekClass;

struct _PmfNavSeek {
  PmfBaseTransform basetransform;

  /*< private >*/
  gdouble seek_offset; /* "seek-offset" in seconds, under the object lock */
};

struct _PmfNavSeekClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_navseek_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_navseek_debug);

G_END_DECLS
