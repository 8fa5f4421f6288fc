/* PmfGaussianBlur ("gaussianblur"): the luma of AYUV video blurred by a Gaussian of "sigma", or
 * sharpened for a negative sigma (gaussblur_process.h); alpha and chroma pass unchanged. At
 * sigma 0 the frames pass untouched. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_GAUSSIAN_BLUR (pmf_gaussian_blur_get_type())
#define PMF_GAUSSIAN_BLUR(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GAUSSIAN_BLUR, PmfGaussianBlur))

typedef struct _PmfGaussianBlur PmfGaussianBlur;
typedef struct _PmfGaussianBlurClass PmfGaussianBlurClass;
typedef struct _PmfGaussianBlurPrivate PmfGaussianBlurPrivate;

struct _PmfGaussianBlur {
  PmfVideoFilter videofilter;

  /*< private >*/
  gdouble sigma PMF_GUARDED_BY(pmf::object_lock(this)); /* "sigma" */

  /* The negotiated frames: streaming thread. */
  PmfVideoFormat format;
  gint width, height;

  PmfGaussianBlurPrivate *priv;
};

struct _PmfGaussianBlurClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_gaussian_blur_get_type(void);

/* Registers "gaussianblur" at rank 0 with |plugin|; whether that succeeded. */
gboolean pmf_gauss_blur_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_gaussian_blur_debug);

G_END_DECLS
