/* PmfShapeWipe: a shape wipe over the frames of "video_sink" (AYUV or a 32-bit RGBA order):
 * each pixel's alpha is weighed by the gray level of the mask frame of "mask_sink" (GRAY8 or
 * GRAY16, the video's size) at "position" with a soft "border"; the result leaves on "src".
 * Video waits for the first mask (a flush lets it go); the last mask stays in use.
 * "position" is controllable and follows the stream time of each frame. Factory name
 * "shapewipe". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfShapeWipe PmfShapeWipe;
typedef struct _PmfShapeWipeClass PmfShapeWipeClass;
typedef struct _PmfShapeWipePrivate PmfShapeWipePrivate;

#define PMF_TYPE_SHAPE_WIPE (pmf_shape_wipe_get_type())
#define PMF_SHAPE_WIPE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SHAPE_WIPE, PmfShapeWipe))

struct _PmfShapeWipe {
  PmfElement element;

  /*< private >*/
  PmfShapeWipePrivate *priv;
};

struct _PmfShapeWipeClass {
  PmfElementClass parent_class;
};

GType pmf_shape_wipe_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_shape_wipe_debug);

G_END_DECLS
