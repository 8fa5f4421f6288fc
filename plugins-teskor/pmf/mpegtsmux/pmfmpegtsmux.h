/* MpegTsMux: multiplexes H.264, MPEG-1/2/4 video, MPEG and AAC audio, AC-3 and DVB subtitles
 * from request pads "sink_%d" into an MPEG transport stream: PAT and PMT at their intervals,
 * one PES packet per input buffer with its PTS, PCR on the programme's video PID, and with
 * "m2ts-mode" a 4-byte arrival time before each packet. Inputs are interleaved by time through
 * collect pads; avc H.264 becomes a byte stream and raw AAC gets ADTS headers on the way in.
 * Factory name "mpegtsmux". */
#pragma once

#include <pmf/base/pmfcollectpads.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux.h"

G_BEGIN_DECLS

typedef struct _MpegTsMuxClass MpegTsMuxClass;
typedef struct _MpegTsMuxPrivate MpegTsMuxPrivate;

#define PMF_TYPE_MPEGTSMUX (mpegtsmux_get_type())
#define PMF_MPEGTSMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEGTSMUX, MpegTsMux))
#define PMF_IS_MPEGTSMUX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MPEGTSMUX))

struct _MpegTsMux {
  PmfElement element;

  /*< private >*/
  PmfPad *srcpad;
  PmfCollectPads *collect; /* owns the sink pads' records; its stream lock runs the muxing */
  MpegTsMuxPrivate *priv;  /* C++ state, see pmfmpegtsmux.cpp */
};

struct _MpegTsMuxClass {
  PmfElementClass parent_class;
};

GType mpegtsmux_get_type(void);

G_END_DECLS
