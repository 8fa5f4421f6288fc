/* AAC preparation: an ADTS header in front of each raw frame, its fields from the stream's
 * AudioSpecificConfig. */
#pragma once

#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux.h"

G_BEGIN_DECLS

PmfBuffer *mpegtsmux_prepare_aac(PmfBuffer *buf, MpegTsPadData *data, MpegTsMux *mux);

G_END_DECLS
