/* PmfCameraBin ("camerabin"): the first-generation camera bin, over the second-generation one.
 * A video source ("video-source", "videotestsrc" by default) runs through the caps of
 * "filter-caps" and the optional "video-source-filter" into a "wrappercamerabinsrc" named
 * "camerasrc"; the viewfinder, image and recording branches are camerabin2's, with the
 * encoders, muxer, formatter and post-processing elements given here. Mode 0 takes still
 * images into "filename" ("capture-start"; "image-captured" when the frame is taken, then
 * "preview-image" with "preview-caps" set, then the signal "image-done", whose handler
 * answers TRUE to take another picture into the file name it has just set); mode 1 records
 * into "filename" from "capture-start" to "capture-stop", "capture-pause" holding it. The
 * colour balance is passed on to the current video source (src_vid_src).
 *
 * Threads: properties and actions from any thread; "image-done" in a streaming thread. The
 * object lock guards the fields marked below. */
#pragma once

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/camerabin/pmfcamerabin2.h"

G_BEGIN_DECLS

typedef struct _PmfCameraBin PmfCameraBin;
typedef struct _PmfCameraBinClass PmfCameraBinClass;

#define PMF_TYPE_CAMERABIN (pmf_camerabin_get_type())
#define PMF_CAMERABIN(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAMERABIN, PmfCameraBin))
#define PMF_IS_CAMERABIN(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CAMERABIN))

/* The capture modes of "camerabin". */
typedef enum { PMF_CAMERABIN_MODE_IMAGE = 0, PMF_CAMERABIN_MODE_VIDEO = 1 } PmfCameraBinMode;

struct _PmfCameraBin {
  PmfCameraBin2 parent;

  /*< private >*/
  PmfElement *src_vid_src;     /* object lock: the current video source (a reference) */
  PmfElement *user_src_filter; /* object lock: "video-source-filter" (a reference), or NULL */
  PmfElement *src_caps_filter; /* applies "filter-caps" (owned by the source bin), or NULL */
  PmfCaps *filter_caps;        /* object lock */
  gchar *filename;             /* object lock */
  PmfCameraBinMode mode;       /* object lock */
  guint flags;                 /* object lock */
  gboolean capturing;          /* object lock: an image capture runs */
  gboolean paused;             /* object lock: the recording is held */
  gboolean source_built;       /* the camera source is made (application thread) */
};

struct _PmfCameraBinClass {
  PmfCameraBin2Class parent_class;
  void (*capture_start)(PmfCameraBin *camera);
  void (*capture_stop)(PmfCameraBin *camera);
  void (*capture_pause)(PmfCameraBin *camera);
  void (*set_video_resolution_fps)(PmfCameraBin *camera, gint width, gint height, gint fps_n,
                                   gint fps_d);
  void (*set_image_resolution)(PmfCameraBin *camera, gint width, gint height);
  gboolean (*img_done)(PmfCameraBin *camera, const gchar *filename);
};

GType pmf_camerabin_get_type(void);

/* The current video source (transfer full), or NULL. */
PmfElement *pmf_camerabin_get_video_source(PmfCameraBin *camera);

PMF_DEBUG_CATEGORY_EXTERN(pmf_camerabin_debug);

G_END_DECLS
