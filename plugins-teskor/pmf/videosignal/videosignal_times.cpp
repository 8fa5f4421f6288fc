// The frame times of the videosignal messages.

#include "plugins-teskor/pmf/videosignal/videosignal_times.h"

namespace pmf::videosignal {

// Reports a buffer's own timestamp and duration next to the stream and running times worked out
// from the transform's segment, both read under one object lock so that they belong to the same
// segment.
void append_buffer_times(PmfStructure *s, PmfBaseTransform *trans, PmfBuffer *buffer) {
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  PMF_OBJECT_LOCK(trans);
  const gint64 stream_time =
      pmf_segment_to_stream_time(&trans->segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
  const gint64 running_time =
      pmf_segment_to_running_time(&trans->segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
  PMF_OBJECT_UNLOCK(trans);
  // A converted time of -1 becomes the largest guint64 through the cast.
  pmf_structure_set(s, "timestamp", G_TYPE_UINT64, timestamp, "stream-time", G_TYPE_UINT64,
                    static_cast<guint64>(stream_time), "running-time", G_TYPE_UINT64,
                    static_cast<guint64>(running_time), "duration", G_TYPE_UINT64,
                    PMF_BUFFER_DURATION(buffer), nullptr);
}

}  // namespace pmf::videosignal
