/* PmfDebugSpy ("debugspy"): passes buffers through untouched and, unless "silent", posts for
 * each an element message "checksum" with the hex digest of its data under "checksum-type"
 * (md5, sha1 or sha256; sha1 by default) in "checksum", its "timestamp", "duration", "offset",
 * "offset_end", "size" and "caps". Streaming thread, apart from the properties (any thread,
 * object lock). */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

#define PMF_TYPE_DEBUG_SPY (pmf_debug_spy_get_type())
#define PMF_DEBUG_SPY(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DEBUG_SPY, PmfDebugSpy))
#define PMF_IS_DEBUG_SPY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DEBUG_SPY))

typedef struct _PmfDebugSpy PmfDebugSpy;
typedef struct _PmfDebugSpyClass PmfDebugSpyClass;

struct _PmfDebugSpy {
  PmfBaseTransform basetransform;

  /*< private >*/
  /* Properties: */
  gboolean silent PMF_GUARDED_BY(pmf::object_lock(this));
  GChecksumType checksum_type PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfDebugSpyClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_debug_spy_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_debug_spy_debug);

G_END_DECLS
