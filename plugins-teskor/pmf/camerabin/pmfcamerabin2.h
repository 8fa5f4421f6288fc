/* PmfCameraBin2 ("camerabin2"): a camera pipeline over a camera source with the pads "vfsrc",
 * "imgsrc" and "vidsrc". The viewfinder runs into the bin "vf-bin" (sink "vfbin-sink" unless
 * "viewfinder-sink" is set); each "start-capture" in image mode takes one frame from "imgsrc",
 * encodes it with "jpegenc" into the file "location" names (a printf pattern taking the
 * capture's number, or a plain file name), posts "preview-image" with the frame made to
 * "preview-caps", then "image-done" with the file name. In video mode "start-capture" records
 * the frames of "vidsrc" with "jpegenc" and 16-bit audio from "audio-source" (a live test tone
 * by default) into a QuickTime file ("qtmux") until "stop-capture"; "idle" is false from each
 * start until its file is complete.
 *
 * Threads: properties and actions from any thread; encoding, writing and the messages in the
 * camera source's streaming thread. The object lock guards the fields marked below. */
#pragma once

#include <pmf/basecamerabinsrc/pmfcamerabin-enum.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/camerabin/camerabinpreview.h"

G_BEGIN_DECLS

typedef struct _PmfCameraBin2 PmfCameraBin2;
typedef struct _PmfCameraBin2Class PmfCameraBin2Class;

#define PMF_TYPE_CAMERA_BIN2 (pmf_camera_bin2_get_type())
#define PMF_CAMERA_BIN2(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAMERA_BIN2, PmfCameraBin2))
#define PMF_IS_CAMERA_BIN2(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CAMERA_BIN2))
#define PMF_CAMERA_BIN2_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_CAMERA_BIN2, PmfCameraBin2Class))
#define PMF_CAMERA_BIN2_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_CAMERA_BIN2, PmfCameraBin2Class))

struct _PmfCameraBin2 {
  PmfPipeline parent;

  /*< private >*/
  gboolean built;                /* the inner elements are in place (application thread) */
  PmfElement *src;               /* the camera source in use (a reference), or NULL */
  PmfElement *user_src;          /* object lock: "camera-source" (a reference), or NULL */
  PmfElement *user_vf_sink;      /* object lock: "viewfinder-sink", or NULL */
  PmfElement *user_vf_filter;    /* object lock: "viewfinder-filter", or NULL */
  PmfElement *user_image_filter; /* object lock: "image-filter", or NULL */
  PmfElement *user_audio_src;    /* object lock: "audio-source", or NULL */
  PmfElement *vf_caps_filter;    /* owned by "vf-bin" */
  gchar *location;               /* object lock */
  gint capture_index;            /* object lock: number of the next capture */
  GQueue *pending_files;         /* object lock: file names of captures in flight */
  gint processing;               /* object lock: captures in flight */
  PmfCameraBin2Mode mode;        /* object lock */
  guint flags;                   /* object lock */
  gfloat zoom;                   /* object lock */
  PmfCaps *preview_caps;         /* object lock */
  PmfCaps *image_capture_caps, *video_capture_caps, *viewfinder_caps, *audio_capture_caps;
  gboolean post_previews;    /* object lock */
  GPtrArray *video_elements; /* the recording branch, sink first (owned by the bin) */
  PmfElement *video_queue;   /* head of the recording branch (owned by the bin) */
  PmfElement *video_sink;    /* its file sink (owned by the bin) */
  PmfElement *audio_src;     /* the recording's audio source (owned by the bin) */
  gboolean recording;        /* object lock: a recording runs */
  GThread *finisher;         /* object lock: the thread that ended the last recording */
  gboolean segment_pending;  /* object lock: the recording's segment is still to send */
  gint64 record_start;       /* object lock: running time of the recording's start, or -1 */
  gboolean stop_pending;     /* object lock: end the recording at the next frame */
  pmf::Mutex preview_lock;   /* guards preview; taken without the object lock */
  PmfCameraBinPreviewPipelineData *preview PMF_GUARDED_BY(preview_lock);
  /* Elements a subclass puts in place of the default ones (object lock; references), or NULL:
   * the image encoder and the formatter after it, and the recording's video filter, encoders
   * and muxer. */
  PmfElement *user_image_encoder, *user_image_formatter;
  PmfElement *user_video_filter, *user_video_encoder, *user_audio_encoder, *user_video_muxer;
  PmfElement *image_encoder; /* the image branch's encoder (owned by the bin), or NULL */
  PmfElement *video_muxer;   /* object lock: the recording's muxer (owned by the bin), or NULL */
  PmfElement *volume;        /* object lock: the recording's volume (owned by the bin), or NULL */
  gboolean no_audio;         /* object lock: recordings have no sound */
  gboolean mute;             /* object lock: recordings are silent */
};

struct _PmfCameraBin2Class {
  PmfPipelineClass parent_class;
  void (*start_capture)(PmfCameraBin2 *camera);
  void (*stop_capture)(PmfCameraBin2 *camera);
  /* Called in the streaming thread with each captured frame, before its preview; optional. */
  void (*image_captured)(PmfCameraBin2 *camera);
  /* Called in the streaming thread once an image is in its file; the default posts
   * "image-done". */
  void (*image_saved)(PmfCameraBin2 *camera, const gchar *filename);
};

GType pmf_camera_bin2_get_type(void);

/* "PmfCamFlags", the flags of "camerabin2". */
#define PMF_TYPE_CAM_FLAGS (pmf_cam_flags_get_type())
GType pmf_cam_flags_get_type(void);

/* Puts |element| (floating or owned; NULL clears) into |slot|, one of the element fields. */
void pmf_camera_bin2_set_element(PmfCameraBin2 *camera, PmfElement **slot, PmfElement *element);
/* Silences the recordings (the running one at once). */
void pmf_camera_bin2_set_mute(PmfCameraBin2 *camera, gboolean mute);
/* The current |slot| (transfer full), or NULL. */
PmfElement *pmf_camera_bin2_get_element(PmfCameraBin2 *camera, PmfElement **slot);

G_END_DECLS
