/* Between the two halves of the DVD demuxer: the byte-stream side (korreldvd-mpegdemux.cpp)
 * and the time side (korreldvd-mpegdemuxtime.cpp: events, segment updates, queries, seeks). */
#pragma once

#include <pmf/pmf.h>

#include "plugins-teskor/ext/korreldvd/korreldvd-mpegdemux.h"

namespace pmf::korreldvd {

constexpr guint64 kNone = G_MAXUINT64;
// Output time stamps run this far (90 kHz ticks, 10 s) ahead of the disc's clock.
constexpr gint64 kInitialScrAdjust = 900000;

// 90 kHz ticks to nanoseconds and back; none stays none.
inline guint64 ticks_to_time(guint64 ticks) {
  return ticks == kNone ? kNone : pmf_util_uint64_scale(ticks, 100000, 9);
}
inline guint64 time_to_ticks(guint64 time) {
  return time == kNone ? kNone : pmf_util_uint64_scale(time, 9, 100000);
}

// Streaming thread: pushes |event| (transfer full) on every stream pad in stream-id order;
// TRUE when at least one pad handled it.
gboolean send_event_to_all(PmfQorPSDemux *demux, PmfEvent *event);

// Streaming thread, after a pack header: moves the output segment's last stop to the current
// SCR and sends update segments to the streams that had no data for longer than their
// threshold.
void send_segment_updates(PmfQorPSDemux *demux, guint64 current_scr_time);

// Pad functions of the time side.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept;
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept;
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept;

}  // namespace pmf::korreldvd
