/* "ffvideoscale": resizes raw video, converting between its supported pixel formats on the way,
 * through libswscale. "method" picks the scaler and applies from the next caps change.
 *
 * Threads: caps, frames and navigation events in streaming threads; "method" is read when caps
 * are set. */
#pragma once

#include <pmf/base/pmfbasetransform.h>

extern "C" {
#include <libswscale/swscale.h>
}

G_BEGIN_DECLS

#define PMF_TYPE_FFMPEGSCALE (pmf_ffmpegscale_get_type())
#define PMF_FFMPEGSCALE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FFMPEGSCALE, PmfFFMpegScale))

typedef struct _PmfFFMpegScale PmfFFMpegScale;
typedef struct _PmfFFMpegScaleClass PmfFFMpegScaleClass;

struct _PmfFFMpegScale {
  PmfBaseTransform element;

  /*< private >*/
  /* Written by set_caps and stop, read by the streaming thread. */
  int in_width, in_height;
  int out_width, out_height;
  int in_pixfmt, out_pixfmt; /* AVPixelFormat, -1: none */
  SwsContext *ctx;           /* owned */
  int in_stride[3], in_offset[3];
  int out_stride[3], out_offset[3];
  int method; /* PmfFFMpegVideoScaleMethod */
};

struct _PmfFFMpegScaleClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_ffmpegscale_get_type(void);
GType pmf_ffmpeg_video_scale_method_get_type(void);

/* The libav pixel format of one-structure raw-video caps, -1 for none. */
int pmf_ffmpeg_caps_to_pixfmt(const PmfCaps *caps);

PMF_DEBUG_CATEGORY_EXTERN(ffmpegscale_debug);

G_END_DECLS
