/* PmfDeinterlace: turns interlaced raw video into progressive frames, one frame for each field
 * (so at twice the frame rate), with the line-based method that "method" names. Progressive
 * video passes unchanged. Factory name "deinterlace". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfDeinterlace PmfDeinterlace;
typedef struct _PmfDeinterlaceClass PmfDeinterlaceClass;
typedef struct _PmfDeinterlacePrivate PmfDeinterlacePrivate;

#define PMF_TYPE_DEINTERLACE (pmf_deinterlace_get_type())
#define PMF_DEINTERLACE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DEINTERLACE, PmfDeinterlace))
#define PMF_IS_DEINTERLACE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DEINTERLACE))

/* The methods "method" offers. */
typedef enum {
  PMF_DEINTERLACE_LINEAR,
  PMF_DEINTERLACE_VFIR,
  PMF_DEINTERLACE_SCALER_BOB,
  PMF_DEINTERLACE_WEAVE,
  PMF_DEINTERLACE_WEAVE_BFF
} PmfDeinterlaceMethods;

#define PMF_TYPE_DEINTERLACE_METHODS (pmf_deinterlace_methods_get_type())
GType pmf_deinterlace_methods_get_type(void);

struct _PmfDeinterlace {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad; /* set at init */
  PmfPad *srcpad;  /* set at init */
  PmfDeinterlacePrivate *priv;
};

struct _PmfDeinterlaceClass {
  PmfElementClass parent_class;
};

GType pmf_deinterlace_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_deinterlace_debug);

G_END_DECLS
