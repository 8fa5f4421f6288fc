/* AAC preparation: an ADTS header in front of each raw frame, its fields from the stream's
 * AudioSpecificConfig. */
#pragma once

#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux.h"

G_BEGIN_DECLS

/* A new buffer (transfer full), or NULL when no ADTS header can describe the frame with the
 * stream's fields. */
PmfBuffer *mpegtsmux_prepare_aac(PmfBuffer *buf, MpegTsPadData *data, MpegTsMux *mux);

G_END_DECLS
