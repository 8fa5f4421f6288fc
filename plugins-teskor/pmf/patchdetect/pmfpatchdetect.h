/* PmfPatchdetect ("patchdetect"): looks in every I420 frame for a 24-patch colour calibration
 * chart; when it finds one it samples the patches, fits a quadratic colour correction to the
 * reference colours, marks the sampled spots and corrects the frame in place. The correction
 * stays in force for up to 2999 further frames without a chart. Streaming thread only. */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_PATCHDETECT (pmf_patchdetect_get_type())
#define PMF_PATCHDETECT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PATCHDETECT, PmfPatchdetect))
#define PMF_IS_PATCHDETECT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PATCHDETECT))

typedef struct _PmfPatchdetect PmfPatchdetect;
typedef struct _PmfPatchdetectClass PmfPatchdetectClass;

struct _PmfPatchdetect {
  PmfBaseTransform base_patchdetect;

  /*< private >*/
  PmfVideoFormat format; /* streaming thread (set_caps) */
  gint width, height;    /* streaming thread (set_caps) */
  gint t;                /* streaming thread: frames seen */
  gint valid;            /* streaming thread: chartless frames the correction still applies to */
  gdouble by[10], bu[10], bv[10]; /* streaming thread: correction coefficients */
};

struct _PmfPatchdetectClass {
  PmfBaseTransformClass base_patchdetect_class;
};

/* Registers the type once and creates the element's debug category with it. */
GType pmf_patchdetect_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_patchdetect_debug);

G_END_DECLS
