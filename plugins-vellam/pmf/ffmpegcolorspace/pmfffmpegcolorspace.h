/* "ffmpegcolorspace": converts raw video between the pixel formats of the module's table
 * (YUV, RGB, gray and paletted formats), keeping the frame size, frame rate and pixel aspect
 * ratio, through the colour-space converter of the colorspace module's library.
 *
 * The caps offered on the other pad are the given caps first (so that equal caps pass
 * through untouched), then every format of the template with the same size and rate. A caps
 * change sets up a converter for the pair; a pair it cannot write is refused.
 *
 * Threads: caps are set from any thread that negotiates, frames are converted in the
 * streaming thread, never at the same time. */
#pragma once

#include <pmf/video/pmfvideofilter.h>

G_BEGIN_DECLS

typedef struct _PmfFFMpegCsp PmfFFMpegCsp;
typedef struct _PmfFFMpegCspClass PmfFFMpegCspClass;
typedef struct _PmfFFMpegCspPrivate PmfFFMpegCspPrivate;

#define PMF_TYPE_FFMPEGCSP (pmf_ffmpegcsp_get_type())
#define PMF_FFMPEGCSP(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FFMPEGCSP, PmfFFMpegCsp))
#define PMF_IS_FFMPEGCSP(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FFMPEGCSP))

struct _PmfFFMpegCsp {
  PmfVideoFilter element;

  /*< private >*/
  PmfFFMpegCspPrivate *priv;
};

struct _PmfFFMpegCspClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_ffmpegcsp_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_ffmpegcolorspace_debug);

G_END_DECLS
