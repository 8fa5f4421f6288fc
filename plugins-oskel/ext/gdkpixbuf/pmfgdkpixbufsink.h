/* PmfGdkPixbufSink: a video sink for 24-bit RGB and 32-bit RGBA frames that hands each frame
 * to the application as a GdkPixbuf. Factory name "gdkpixbufsink".
 *
 * The preroll frame is posted as an element message "preroll-pixbuf", each rendered frame as
 * "pixbuf"; both carry the field "pixbuf" (a GdkPixbuf sharing the frame's memory and keeping
 * the frame alive until the pixbuf goes; read it, never write it). "qos" and "max-lateness"
 * are the base sink's, with a video sink's defaults (on, 20 ms).
 *
 * Caps are set and frames arrive in the streaming thread. */
#pragma once

#include <pmf/video/pmfvideosink.h>

G_BEGIN_DECLS

typedef struct _PmfGdkPixbufSink PmfGdkPixbufSink;
typedef struct _PmfGdkPixbufSinkClass PmfGdkPixbufSinkClass;

#define PMF_TYPE_GDK_PIXBUF_SINK (pmf_gdk_pixbuf_sink_get_type())
#define PMF_GDK_PIXBUF_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GDK_PIXBUF_SINK, PmfGdkPixbufSink))
#define PMF_IS_GDK_PIXBUF_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_GDK_PIXBUF_SINK))

struct _PmfGdkPixbufSink {
  PmfVideoSink element;

  /*< private >*/
  /* The negotiated layout, streaming thread; frame_size 0 until caps are set. */
  gint rowstride;
  gboolean has_alpha;
  guint frame_size;
};

struct _PmfGdkPixbufSinkClass {
  PmfVideoSinkClass parent_class;
};

GType pmf_gdk_pixbuf_sink_get_type(void);

G_END_DECLS
