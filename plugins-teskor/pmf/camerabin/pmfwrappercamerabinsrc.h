/* PmfWrapperCameraBinSrc ("wrappercamerabinsrc"): a camera source over any video source. One
 * source feeds three always source pads through a tee: "vfsrc" (the viewfinder, every frame),
 * "imgsrc" (one frame per image capture, scaled to "image-capture-caps") and
 * "vidsrc" (the frames of a recording, at "video-capture-caps"). Zoom crops the source's
 * frames. Photography settings are kept and passed on to a source that implements them.
 *
 *   video-source ! videocrop ! tee
 *     tee. ! queue ! [vfsrc]
 *     tee. (gate) ! videoscale ! capsfilter ! [imgsrc]
 *     tee. ! videorate (gate) ! videoscale ! capsfilter ! [vidsrc]
 *
 * Threads: properties and the capture calls from any thread; the gates run in the source's
 * streaming thread. The object lock guards the fields marked below. */
#pragma once

#include <pmf/basecamerabinsrc/pmfcamerabin-enum.h>
#include <pmf/photography/photography.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfWrapperCameraBinSrc PmfWrapperCameraBinSrc;
typedef struct _PmfWrapperCameraBinSrcClass PmfWrapperCameraBinSrcClass;

#define PMF_TYPE_WRAPPER_CAMERA_BIN_SRC (pmf_wrapper_camera_bin_src_get_type())
#define PMF_WRAPPER_CAMERA_BIN_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_WRAPPER_CAMERA_BIN_SRC, PmfWrapperCameraBinSrc))
#define PMF_IS_WRAPPER_CAMERA_BIN_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_WRAPPER_CAMERA_BIN_SRC))

struct _PmfWrapperCameraBinSrc {
  PmfBin parent;

  /*< private >*/
  PmfPad *vfsrc, *imgsrc, *vidsrc;     /* the ghost pads (owned by the element) */
  PmfElement *head;                    /* first element after the source (owned by the bin), or
                                          NULL when one is missing */
  const gchar *missing;                /* the factory of the first element that could not be
                                          made, or NULL */
  PmfElement *crop;                    /* the zoom crop (owned by the bin) */
  PmfElement *img_filter, *vid_filter; /* capture caps filters (owned by the bin), or NULL when
                                          an element of their branch is missing */
  PmfCaps *image_caps, *video_caps;    /* object lock: the capture caps asked for, or NULL */
  PmfElement *video_source;            /* object lock: the source (a reference), or NULL */
  gboolean source_in_bin;              /* object lock: video_source is added and linked */
  gint image_pending;                  /* object lock: frames still to give to "imgsrc" */
  gboolean recording;                  /* object lock: frames go to "vidsrc" */
  PmfCameraBin2Mode mode;              /* object lock */
  gfloat zoom;                         /* object lock */
  gint width, height;                  /* object lock: the source's frame size, 0 before caps */
  gint zoomed_width, zoomed_height;    /* object lock: the size after the zoom's crop, or 0 */
  PmfPhotoSettings photo;              /* object lock */
};

struct _PmfWrapperCameraBinSrcClass {
  PmfBinClass parent_class;
};

GType pmf_wrapper_camera_bin_src_get_type(void);

/* Lets the next frame through "imgsrc" (image mode) or starts passing frames to "vidsrc"
 * (video mode). */
void pmf_wrapper_camera_bin_src_start_capture(PmfWrapperCameraBinSrc *self);
/* Stops passing frames to "vidsrc". */
void pmf_wrapper_camera_bin_src_stop_capture(PmfWrapperCameraBinSrc *self);

G_END_DECLS
