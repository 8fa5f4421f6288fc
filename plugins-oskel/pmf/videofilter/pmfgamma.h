/* PmfGamma ("gamma"): gamma correction through a table of the 256 sample values,
 * t[v] = round(255 (v / 255)^(1 / gamma)), applied to the luma of YUV formats and to R, G and
 * B of RGB formats; chroma and alpha pass unchanged. At gamma 1 the frames pass untouched. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_GAMMA (pmf_gamma_get_type())
#define PMF_GAMMA(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GAMMA, PmfGamma))
#define PMF_IS_GAMMA(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_GAMMA))

typedef struct _PmfGamma PmfGamma;
typedef struct _PmfGammaClass PmfGammaClass;

struct _PmfGamma {
  PmfVideoFilter videofilter;

  /*< private >*/
  gdouble gamma PMF_GUARDED_BY(pmf::object_lock(this)); /* "gamma" */

  /* The negotiated frames and the table of the gamma it was last built for (0 before the
   * first frame): streaming thread. */
  PmfVideoFormat format;
  gint width, height;
  gdouble table_gamma;
  guint8 table[256];
};

struct _PmfGammaClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_gamma_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_gamma_debug);

G_END_DECLS
