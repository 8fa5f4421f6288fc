// Controller sync at the stream time of a buffer.
#include "plugins-oskel/pmf/audiofx/controlsync.h"

#include <pmf/controller/pmfcontroller.h>

namespace pmf::audiofx {

// Brings controlled properties to their values at the buffer's stream time, and leaves them alone
// when the buffer has no timestamp or the segment is not in time format.
void sync_to_buffer(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp) || trans->segment.format != PMF_FORMAT_TIME)
    return;
  const gint64 stream_time =
      pmf_segment_to_stream_time(&trans->segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
  // A negative result would turn into a huge unsigned time in the cast.
  if (stream_time >= 0)
    pmf_object_sync_values(G_OBJECT(trans), static_cast<PmfClockTime>(stream_time));
}

}  // namespace pmf::audiofx
