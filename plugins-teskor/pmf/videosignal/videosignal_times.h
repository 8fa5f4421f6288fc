// The times that the messages of videodetect and videoanalyse carry for a frame.
#pragma once

#include <pmf/base/pmfbasetransform.h>

namespace pmf::videosignal {

// Appends "timestamp", "stream-time", "running-time" and "duration" of |buffer| to |s|, the
// two middle ones converted with the input segment of |trans|. Streaming thread.
void append_buffer_times(PmfStructure *s, PmfBaseTransform *trans, PmfBuffer *buffer);

}  // namespace pmf::videosignal
