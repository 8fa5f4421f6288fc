/* PmfSDLVideoSink: raw YUV video shown through an SDL 1.2 YUV overlay, scaled to the window.
 * Factory name "sdlvideosink".
 *
 * I420, YV12, YUY2, YVYU and UYVY frames are copied into an overlay of the video's size and
 * displayed in the SDL window (or, through PmfXOverlay, in an X window of the application's,
 * handed to SDL as SDL_WINDOWID). An event thread polls SDL's queue every 50 ms: keys and the
 * mouse go upstream as navigation events, a resize re-creates the video mode, Escape or a
 * quit posts "Video output device is gone.". Property: "fullscreen".
 *
 * Threads: the application thread, the streaming thread and the event thread; |lock| guards
 * every field below and every SDL call. */
#pragma once

#include <pmf/video/pmfvideosink.h>

#include <SDL/SDL.h>

G_BEGIN_DECLS

typedef struct _PmfSDLVideoSink PmfSDLVideoSink;
typedef struct _PmfSDLVideoSinkClass PmfSDLVideoSinkClass;

#define PMF_TYPE_SDLVIDEOSINK (pmf_sdlvideosink_get_type())
#define PMF_SDLVIDEOSINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SDLVIDEOSINK, PmfSDLVideoSink))
#define PMF_IS_SDLVIDEOSINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SDLVIDEOSINK))

/* Set on the element while SDL's video subsystem is initialised. */
#define PMF_SDLVIDEOSINK_OPEN PMF_ELEMENT_FLAG_LAST

struct _PmfSDLVideoSink {
  PmfVideoSink videosink; /* its width and height: the window size */

  guint32 format; /* the SDL overlay format (a fourcc); 0 when unsupported */
  guint32 fourcc; /* the caps' format */
  gint width, height;
  gulong xwindow_id;
  gboolean is_xwindows;
  gint framerate_n, framerate_d;
  gboolean full_screen;
  gboolean init;
  gboolean running;
  GThread *event_thread;
  SDL_Surface *screen;
  SDL_Overlay *overlay;
  SDL_Rect rect;
  GMutex lock;
};

struct _PmfSDLVideoSinkClass {
  PmfVideoSinkClass parent_class;
};

GType pmf_sdlvideosink_get_type(void);

G_END_DECLS
