/* PmfXImageSrc: captures the root window of an X display as raw RGB video, a live source.
 * Factory name "ximagesrc".
 *
 * Frames are the whole screen in the display's pixel layout, taken at the negotiated frame
 * rate (25 per second unless downstream asks otherwise) and stamped with the running time of
 * their slot. Each frame is an X image buffer of the X image utilities, in shared memory when
 * the display allows; buffers coming back while the source runs are kept for the next frames.
 *
 * Property: "display-name" (X display name, NULL for the default). */
#pragma once

#include <pmf/base/pmfpushsrc.h>

G_BEGIN_DECLS

typedef struct _PmfXImageSrc PmfXImageSrc;
typedef struct _PmfXImageSrcClass PmfXImageSrcClass;

#define PMF_TYPE_XIMAGE_SRC (pmf_ximage_src_get_type())
#define PMF_XIMAGE_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_XIMAGE_SRC, PmfXImageSrc))
#define PMF_IS_XIMAGE_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_XIMAGE_SRC))

struct _PmfXImageSrc {
  PmfPushSrc parent;
  /*< private >*/
};

struct _PmfXImageSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_ximage_src_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_ximage_src_debug);

G_END_DECLS
