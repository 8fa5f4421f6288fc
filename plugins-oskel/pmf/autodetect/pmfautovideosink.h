/* PmfAutoVideoSink: the automatic video sink (see PmfAutoDetect). Factory name "autovideosink". */
#pragma once

#include "plugins-oskel/pmf/autodetect/pmfautodetect.h"

G_BEGIN_DECLS

typedef struct _PmfAutoVideoSink PmfAutoVideoSink;
typedef struct _PmfAutoVideoSinkClass PmfAutoVideoSinkClass;

#define PMF_TYPE_AUTO_VIDEO_SINK (pmf_auto_video_sink_get_type())

struct _PmfAutoVideoSink {
  PmfAutoDetect parent;
};

struct _PmfAutoVideoSinkClass {
  PmfAutoDetectClass parent_class;
};

GType pmf_auto_video_sink_get_type(void);

G_END_DECLS
