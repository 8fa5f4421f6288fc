/* PmfPixbufScale: resizes 24-bit RGB video with GdkPixbuf's scaler, the input and output
 * frames wrapped as pixbufs without a copy. Factory name "gdkpixbufscale", registered by
 * pixbufscale_init. */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfPixbufScale PmfPixbufScale;
typedef struct _PmfPixbufScaleClass PmfPixbufScaleClass;

#define PMF_TYPE_PIXBUFSCALE (pmf_pixbufscale_get_type())
#define PMF_PIXBUFSCALE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PIXBUFSCALE, PmfPixbufScale))
#define PMF_IS_PIXBUFSCALE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PIXBUFSCALE))

/* The interpolations "method" offers, numbered as GdkPixbuf's. */
typedef enum {
  PMF_PIXBUFSCALE_NEAREST,
  PMF_PIXBUFSCALE_TILES,
  PMF_PIXBUFSCALE_BILINEAR,
  PMF_PIXBUFSCALE_HYPER
} PmfPixbufScaleMethod;

#define PMF_TYPE_PIXBUFSCALE_METHOD (pmf_pixbufscale_method_get_type())
GType pmf_pixbufscale_method_get_type(void);

struct _PmfPixbufScale {
  PmfBaseTransform element;

  /*< private >*/
  /* Streaming thread (set_caps), read by transform and the navigation handler. */
  int to_width, to_height, from_width, from_height;
  int from_stride, to_stride;
  int from_buf_size, to_buf_size;
  /* Written by the application thread, read by the streaming thread per frame: atomic. */
  gint method;     /* PmfPixbufScaleMethod, as last set */
  gint gdk_method; /* GdkInterpType */
};

struct _PmfPixbufScaleClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_pixbufscale_get_type(void);

/* Registers "gdkpixbufscale" (rank 0) with |plugin| and creates its debug category; FALSE
 * when the registration fails. */
gboolean pixbufscale_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_pixbufscale_debug);

G_END_DECLS
