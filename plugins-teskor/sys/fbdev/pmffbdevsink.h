/* PmfFBDEVSink: raw RGB video written straight into a Linux framebuffer. Factory name
 * "fbdevsink".
 *
 * Start opens "device" (by default /dev/fb0), reads its screen information and maps its
 * memory; the caps then follow the screen's pixel layout. Each frame (rows at the video's
 * stride, a multiple of 4 bytes) is copied centred on the screen and clipped to it, never
 * past the mapped memory; a frame shorter than its caps say is refused with a stream error.
 *
 * Fields are used by the streaming thread, and by start and stop with the stream stopped;
 * "device" is under the object lock. */
#pragma once

#include <linux/fb.h>
#include <pmf/base/pmfbasesink.h>
#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideosink.h>

G_BEGIN_DECLS

typedef struct _PmfFBDEVSink PmfFBDEVSink;
typedef struct _PmfFBDEVSinkClass PmfFBDEVSinkClass;

#define PMF_TYPE_FBDEVSINK (pmf_fbdevsink_get_type())
#define PMF_FBDEVSINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FBDEVSINK, PmfFBDEVSink))
#define PMF_IS_FBDEVSINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FBDEVSINK))

struct _PmfFBDEVSink {
  /* A base sink with a video sink's record size: the type is not a PmfVideoSink. */
  PmfVideoSink videosink;

  struct fb_fix_screeninfo fixinfo;
  struct fb_var_screeninfo varinfo;
  int fd;
  guint8 *framebuffer; /* NULL until started */
  gchar *device PMF_GUARDED_BY(pmf::object_lock(this));
  gint width, height;
  gint cx, cy;
  gint linelen;
  gint lines;
  gint bytespp;
  gint fps_n, fps_d;
  guint stride; /* bytes per row of the incoming frames */
};

struct _PmfFBDEVSinkClass {
  PmfVideoSinkClass parent_class;
};

GType pmf_fbdevsink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_fbdevsink_debug);

G_END_DECLS
