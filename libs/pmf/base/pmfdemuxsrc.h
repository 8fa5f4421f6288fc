/* What the source pads of a demuxer answer: the duration, position and seeking queries in time
 * from what the demuxer knows, and the events a source pad drops (QoS and navigation). C++
 * only. */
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

// Whether a demuxer's source pad drops |event| instead of handling it or sending it upstream:
// QoS and navigation, which nothing upstream of a demuxer acts on.
inline bool demux_drops_event(PmfEvent *event) {
  return PMF_EVENT_TYPE(event) == PMF_EVENT_QOS || PMF_EVENT_TYPE(event) == PMF_EVENT_NAVIGATION;
}

}  // namespace pmf
#endif
