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
 * the fields and every SDL call. */
#pragma once

#include <pmf/cxx/lock.h>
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

  /* Guards every field below and every SDL call. */
  pmf::Mutex lock;
  /* the SDL overlay format (a fourcc); 0 when unsupported */
  guint32 format PMF_GUARDED_BY(lock);
  guint32 fourcc PMF_GUARDED_BY(lock); /* the caps' format */
  gint width PMF_GUARDED_BY(lock), height PMF_GUARDED_BY(lock);
  gulong xwindow_id PMF_GUARDED_BY(lock);
  gboolean is_xwindows PMF_GUARDED_BY(lock);
  gint framerate_n PMF_GUARDED_BY(lock), framerate_d PMF_GUARDED_BY(lock);
  gboolean full_screen PMF_GUARDED_BY(lock);
  gboolean init PMF_GUARDED_BY(lock);
  gboolean running PMF_GUARDED_BY(lock);
  GThread *event_thread PMF_GUARDED_BY(lock);
  SDL_Surface *screen PMF_GUARDED_BY(lock);
  SDL_Overlay *overlay PMF_GUARDED_BY(lock);
  /* set while a mode is re-made with the lock let go (the window asked for, SDL restarted):
   * frames that come meanwhile are dropped, not refused */
  gboolean remaking_mode PMF_GUARDED_BY(lock);
  SDL_Rect rect PMF_GUARDED_BY(lock);
};

struct _PmfSDLVideoSinkClass {
  PmfVideoSinkClass parent_class;
};

GType pmf_sdlvideosink_get_type(void);

G_END_DECLS
