/* What the source pads of a demuxer answer: the duration, position and seeking queries in time
 * from what the demuxer knows, and the events a source pad takes (seeks to the demuxer, QoS and
 * navigation dropped). C++ only. */
#pragma once

#ifdef __cplusplus
#include <pmf/pmf.h>

#include <optional>

namespace pmf {

// What a demuxer knows for the time queries of its source pads.
struct DemuxTimeFacts {
  gint64 duration = -1;  // -1: unknown
  // -1: unknown; nothing: the demuxer leaves the position query to others.
  std::optional<gint64> position;
  bool seekable = false;
};

// Answers a duration, position or seeking query in time from |facts|: TRUE when answered,
// FALSE for one of them that it cannot answer (another format, an unknown value); nothing for
// any other query (and for the position when |facts| has none).
std::optional<gboolean> answer_time_query(PmfQuery *query, const DemuxTimeFacts &facts);

// The event function of a demuxer's source pad: a seek goes to |seek| with the pad's parent
// (the event dropped after), QoS and navigation are dropped, anything else takes the default
// way. FALSE, the event dropped, on a pad without a parent. Any thread.
gboolean demux_src_event(PmfPad *pad, PmfEvent *event,
                         gboolean (*seek)(PmfElement *demux, PmfEvent *event));

}  // namespace pmf
#endif
