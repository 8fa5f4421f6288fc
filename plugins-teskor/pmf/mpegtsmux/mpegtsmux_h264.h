/* H.264 preparation: length-prefixed NAL units ("avc" with an avcC codec-data record) into an
 * Annex B byte stream, the parameter sets repeated at least once a second. */
#pragma once

#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux.h"

G_BEGIN_DECLS

PmfBuffer *mpegtsmux_prepare_h264(PmfBuffer *buf, MpegTsPadData *data, MpegTsMux *mux);
void mpegtsmux_free_h264(gpointer prepare_data);

PMF_DEBUG_CATEGORY_EXTERN(pmf_mpegtsmux_debug);

G_END_DECLS
