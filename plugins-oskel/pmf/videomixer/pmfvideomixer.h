/* PmfVideoMixer: lays the pictures of its request pads "sink_%d" over a background in their
 * "zorder", each at its "xpos" and "ypos" with its "alpha". The output is as large as the
 * pads' extent and as fast as the fastest pad; a pad without a new frame shows its last one
 * until that frame's end. All pads carry one format: AYUV, the four 32-bit RGBA orders, I420
 * or YV12. Factory name "videomixer". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfVideoMixer PmfVideoMixer;
typedef struct _PmfVideoMixerClass PmfVideoMixerClass;
typedef struct _PmfVideoMixerPrivate PmfVideoMixerPrivate;

#define PMF_TYPE_VIDEO_MIXER (pmf_video_mixer_get_type())
#define PMF_VIDEO_MIXER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_MIXER, PmfVideoMixer))

struct _PmfVideoMixer {
  PmfElement element;

  /*< private >*/
  PmfVideoMixerPrivate *priv;
};

struct _PmfVideoMixerClass {
  PmfElementClass parent_class;
};

GType pmf_video_mixer_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_video_mixer_debug);

G_END_DECLS
