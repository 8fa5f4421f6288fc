/* Controlled properties of an audio filter brought to the stream time of the buffer about to
 * be processed, for the base transform's before_transform slot. */
#pragma once

#include <pmf/base/pmfbasetransform.h>

namespace pmf::audiofx {

// Syncs the controller of |trans| (if any) to the stream time of |buffer|. Streaming thread,
// which owns the segment.
void sync_to_buffer(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept;

}  // namespace pmf::audiofx
