/* PmfPlaySinkVideoConvert: the converter bin in front of a video sink. Its chain is
 * "ffmpegcolorspace" ! "videoscale" (with "add-borders"). Made by type. */
#pragma once

#include "plugins-vellam/pmf/playback/pmfplaysinkconvertbin.h"

G_BEGIN_DECLS

typedef struct _PmfPlaySinkVideoConvert PmfPlaySinkVideoConvert;
typedef struct _PmfPlaySinkVideoConvertClass PmfPlaySinkVideoConvertClass;

#define PMF_TYPE_PLAY_SINK_VIDEO_CONVERT (pmf_play_sink_video_convert_get_type())
#define PMF_PLAY_SINK_VIDEO_CONVERT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PLAY_SINK_VIDEO_CONVERT, PmfPlaySinkVideoConvert))
#define PMF_IS_PLAY_SINK_VIDEO_CONVERT(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PLAY_SINK_VIDEO_CONVERT))

struct _PmfPlaySinkVideoConvert {
  PmfPlaySinkConvertBin parent;
};

struct _PmfPlaySinkVideoConvertClass {
  PmfPlaySinkConvertBinClass parent;
};

GType pmf_play_sink_video_convert_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_play_sink_video_convert_debug);

G_END_DECLS
