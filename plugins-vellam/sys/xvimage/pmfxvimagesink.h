/* PmfXvImageSink: shows raw video (I420, YV12, YUY2 and UYVY, as the port lists them) through
 * an XVideo image port of the display "display" (NULL: $DISPLAY), in the window the
 * application gives through PmfXOverlay or else in a window of its own, scaled to the window
 * (keeping the picture's shape with "force-aspect-ratio"). Without a display, an XVideo
 * extension or an image adaptor whose port it can grab, going to READY fails with a resource
 * error saying which. Factory name "xvimagesink". */
#pragma once

#include <pmf/video/pmfvideosink.h>

G_BEGIN_DECLS

typedef struct _PmfXvImageSink PmfXvImageSink;
typedef struct _PmfXvImageSinkClass PmfXvImageSinkClass;
typedef struct _PmfXvImageSinkPrivate PmfXvImageSinkPrivate;

#define PMF_TYPE_XV_IMAGE_SINK (pmf_xv_image_sink_get_type())
#define PMF_XV_IMAGE_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_XV_IMAGE_SINK, PmfXvImageSink))

struct _PmfXvImageSink {
  PmfVideoSink element;

  /*< private >*/
  PmfXvImageSinkPrivate *priv;
};

struct _PmfXvImageSinkClass {
  PmfVideoSinkClass parent_class;
};

GType pmf_xv_image_sink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_xv_image_sink_debug);

G_END_DECLS
