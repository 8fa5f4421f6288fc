/* X display contexts and X image buffers, shared by the X screen-capture source and the X
 * image sink: a display opened and described (screen, visual, depth, pixel layout, pixel
 * aspect ratio, whether MIT shared memory works), and framework buffers whose data is an X
 * image, in shared memory when the display allows, handed back to their owner when their last
 * reference goes. */
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfXContext PmfXContext;
typedef struct _PmfXImageSrcBuffer PmfXImageSrcBuffer;
typedef struct _PmfXImageSrcBufferClass PmfXImageSrcBufferClass;

/* One opened display and what the owner needs to know of it. The owner serialises every use
 * of |disp|. */
struct _PmfXContext {
  Display *disp;
  Screen *screen;
  gint screen_num;
  Visual *visual;
  Window root;
  gulong white, black;
  gint depth;
  gint bpp;        /* bits per pixel of the pixmap format of |depth| */
  gint endianness; /* 1234 or 4321, as offered in caps */
  gint width, height;
  gint widthmm, heightmm;
  guint32 r_mask_output, g_mask_output, b_mask_output; /* masks as offered in caps */
  GValue *par;                                         /* a fraction: the pixel aspect ratio */
  gboolean use_xshm;
  PmfCaps *caps; /* left NULL here; the owner may keep its caps in it */
};

/* Called with the owner and the buffer when the buffer's last reference goes: the owner
 * either keeps the image for reuse (taking a new reference on the buffer) or destroys it. */
typedef void (*BufferReturnFunc)(PmfElement *parent, PmfXImageSrcBuffer *buf);

struct _PmfXImageSrcBuffer {
  PmfBuffer buffer; /* data and size are the image's */

  PmfElement *parent; /* the owner, a reference released when the image is destroyed */
  XImage *ximage;
  XShmSegmentInfo SHMInfo; /* shmid -1 and shmaddr all ones when not in shared memory */
  gint width, height;      /* -1: the image must not be reused */
  size_t size;             /* bytes per line x height */
  BufferReturnFunc return_func;
};

struct _PmfXImageSrcBufferClass {
  PmfBufferClass parent_class;
};

#define PMF_TYPE_XIMAGESRC_BUFFER (pmf_ximagesrc_buffer_get_type())
#define PMF_IS_XIMAGESRC_BUFFER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_XIMAGESRC_BUFFER))
#define PMF_XIMAGESRC_BUFFER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_XIMAGESRC_BUFFER, PmfXImageSrcBuffer))

/* The buffer type "PmfXImageSrcBuffer", registered on first use. */
GType pmf_ximagesrc_buffer_get_type(void);

/* A new context for |display_name| (NULL: the default display), or NULL when the display
 * cannot be opened or lists no pixmap formats. |parent| names the log lines. */
PmfXContext *ximageutil_xcontext_get(PmfElement *parent, const gchar *display_name);
/* Releases the caps and aspect ratio, closes the display and frees the context. */
void ximageutil_xcontext_clear(PmfXContext *xcontext);
/* TRUE when a 1x1 shared-memory image can be created and attached to the server. Replaces
 * the process's X error handler while it runs: checks must not overlap. */
gboolean ximageutil_check_xshm_calls(PmfXContext *xcontext);
/* Sets the context's pixel aspect ratio from the screen's size. */
void ximageutil_calculate_pixel_aspect_ratio(PmfXContext *xcontext);

/* A new image buffer of |width| x |height| owned by |parent| (one reference), or NULL. */
PmfXImageSrcBuffer *pmf_ximageutil_ximage_new(PmfXContext *xcontext, PmfElement *parent, int width,
                                              int height, BufferReturnFunc return_func);
/* Frees the X side of the image (when |xcontext| is not NULL) and releases the owner. */
void pmf_ximageutil_ximage_destroy(PmfXContext *xcontext, PmfXImageSrcBuffer *ximage);
/* Marks the image as not reusable and drops the caller's reference. */
void pmf_ximage_buffer_free(PmfXImageSrcBuffer *ximage);

G_END_DECLS
