/* PmfXImageSink: shows raw RGB video in an X window through Xlib images, in shared memory when
 * the display allows. Factory name "ximagesink".
 *
 * Caps follow the display: the bits per pixel, depth, byte order, colour masks and pixel
 * aspect ratio of its default screen. The sink draws into the window an application gives
 * through PmfXOverlay; without one it asks with the element message "prepare-xwindow-id" from
 * the streaming thread, and failing an answer opens a window of its own the size of the video.
 * Pictures keep their size, centred in the window. With event handling on (the default, or
 * pmf_x_overlay_handle_events) pointer and key events of the window go upstream as navigation
 * events, and a window of its own that is closed ends the stream with an error.
 *
 * Properties: "display" (X display name, NULL for the default), "handle-events"; "sync" and
 * the rest are the base sink's. */
#pragma once

#include <pmf/video/pmfvideosink.h>

G_BEGIN_DECLS

typedef struct _PmfXImageSink PmfXImageSink;
typedef struct _PmfXImageSinkClass PmfXImageSinkClass;

#define PMF_TYPE_XIMAGESINK (pmf_ximagesink_get_type())
#define PMF_XIMAGESINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_XIMAGESINK, PmfXImageSink))
#define PMF_IS_XIMAGESINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_XIMAGESINK))

struct _PmfXImageSink {
  PmfVideoSink videosink;
  /*< private >*/
};

struct _PmfXImageSinkClass {
  PmfVideoSinkClass parent_class;
};

GType pmf_ximagesink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_ximagesink_debug);

G_END_DECLS
