/* "cogscale": resizes raw video through one chain of cog virtual frames: 2:1 reductions while
 * the picture is at least twice the target size in a direction, then resampling to the exact
 * size with 1, 2 or 4 taps chosen by "quality". Negotiates the output size respecting pixel
 * aspect ratios and rescales the pointer coordinates of navigation events going upstream.
 *
 * Threads: "quality" is set by the application and read per frame under the object lock; the
 * sizes are written by set_caps and read by the streaming thread (frames are never in flight
 * during a caps change). */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_COG_SCALE (pmf_cog_scale_get_type())
#define PMF_COG_SCALE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_COG_SCALE, PmfCogScale))
#define PMF_IS_COG_SCALE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_COG_SCALE))

typedef struct _PmfCogScale PmfCogScale;
typedef struct _PmfCogScaleClass PmfCogScaleClass;

struct _PmfCogScale {
  PmfBaseTransform element;

  /*< private >*/
  int quality; /* guarded by the object lock */

  /* Written by set_caps, read by the streaming thread. */
  PmfVideoFormat format;
  guint src_size;
  guint dest_size;
  int to_width;
  int to_height;
  int from_width;
  int from_height;
};

struct _PmfCogScaleClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_cog_scale_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_cog_scale_debug);

G_END_DECLS
