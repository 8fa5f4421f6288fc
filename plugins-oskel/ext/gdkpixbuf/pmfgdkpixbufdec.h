/* PmfGdkPixbuf: still images (whatever the installed GdkPixbuf loaders read) decoded into raw
 * 24-bit RGB or 32-bit RGBA frames. Factory name "gdkpixbufdec".
 *
 * Without a frame rate on its input the element collects every input buffer until end of
 * stream and pushes one frame; with one (packetized mode) each input buffer is a whole image
 * and gives a frame. An image of another size or channel count than the one before sets new
 * caps on the source pad first.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/pmf.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

G_BEGIN_DECLS

typedef struct _PmfGdkPixbuf PmfGdkPixbuf;
typedef struct _PmfGdkPixbufClass PmfGdkPixbufClass;

#define PMF_TYPE_GDK_PIXBUF (pmf_gdk_pixbuf_get_type())
#define PMF_GDK_PIXBUF(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GDK_PIXBUF, PmfGdkPixbuf))
#define PMF_IS_GDK_PIXBUF(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_GDK_PIXBUF))

struct _PmfGdkPixbuf {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  PmfClockTime last_timestamp;    /* of the last input buffer that had one */
  GdkPixbufLoader *pixbuf_loader; /* the image being collected, or NULL */
  gboolean refused; /* the loader announced an image that makes no frame, of this size: */
  gint refused_width, refused_height;
  /* The first bytes of the image being collected, up to a BMP's palette length. */
  guint8 head[50];
  guint head_size;
  /* The geometry of the caps last set on the source pad; image_size 0 until the first. */
  gint width, height, rowstride, channels;
  guint image_size;
  gint framerate_numerator, framerate_denominator;
};

struct _PmfGdkPixbufClass {
  PmfElementClass parent_class;
};

GType pmf_gdk_pixbuf_get_type(void);

/* The module's debug category "gdkpixbuf", created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(gdkpixbuf_debug);

G_END_DECLS
