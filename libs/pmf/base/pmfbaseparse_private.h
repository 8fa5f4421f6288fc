// The state PmfBaseParse keeps behind its public record, and the functions its source files
// share: framing and the push (pmfbaseparse.cpp), queries and seeks (pmfbaseparsequery.cpp).
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfbaseparse.h>

#include <pmf/cxx/lock.h>

#include <vector>

PMF_DEBUG_CATEGORY_EXTERN(pmf_base_parse_debug);

struct _PmfBaseParsePrivate {
  // The subclass's settings, under the object lock.
  guint min_frame_size PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = 1;
  PmfClockTime frame_duration PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = PMF_CLOCK_TIME_NONE;
  PmfClockTime lead_in_ts PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = 0;
  PmfClockTime lead_out_ts PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = 0;
  PmfFormat duration_format PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = PMF_FORMAT_UNDEFINED;
  gint64 duration PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = -1;
  PmfClockTime min_latency PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = 0;
  PmfClockTime max_latency PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = 0;
  bool passthrough PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = false;

  // What the frames pushed so far add up to, for the bitrate, under the object lock.
  guint64 data_bytes PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = 0;
  PmfClockTime data_time PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = 0;
  // The time a byte seek of ours went to, for the byte segment that answers it (-1: none).
  gint64 seek_time PMF_GUARDED_BY_OWNER(PMF_OBJECT_GET_LOCK) = -1;

  // The sink pad's streaming thread's own (its stream lock held).
  PmfAdapter *adapter = nullptr;
  PmfBaseParseFrame frame{};            // kept while the subclass waits for more data
  guint needed = 0;                     // bytes to wait for before offering again (0: the minimum)
  guint64 offset = 0;                   // stream offset of the first queued byte
  PmfClockTime next_ts = 0;             // the time of the next frame when it brings none
  bool discont = true;                  // the next frame pushed follows a gap in the stream
  PmfEvent *pending_segment = nullptr;  // to push before the next frame (a reference)
  bool segment_sent = false;

  // Pull mode: the sink pad's task pulls the bytes itself. The fields are the streaming
  // thread's, or the seeking thread's while it holds the sink pad's stream lock.
  bool pull_mode = false;
  guint64 pull_offset = 0;  // the next byte to pull
  bool scanning = false;    // frames are indexed, not pushed (a seek looking for its key frame)
  struct KeyFrame {
    PmfClockTime time;
    guint64 offset;
  };
  std::vector<KeyFrame> key_frames;  // seen so far, by ascending offset
};

namespace pmf::base::parse {

// The framing side (pmfbaseparse.cpp): queues |buffer| (transfer full) and frames what it
// can; offers the rest as the last frame; forgets the queued bytes; pushes the due segment.
PmfFlowReturn take_bytes(PmfBaseParse *parse, PmfBuffer *buffer);
PmfFlowReturn drain_queued(PmfBaseParse *parse);
void forget_queued_bytes(PmfBaseParse *parse);
void push_segment(PmfBaseParse *parse, PmfEvent *segment);

// Pull mode (pmfbaseparsepull.cpp): the sink pad's activation functions, and a seek in time
// answered by pulling from the key frame at or before its start.
gboolean sink_activate(PmfPad *pad) noexcept;
gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept;
gboolean pull_seek(PmfBaseParse *parse, PmfEvent *event);

// Pad functions of the source pad (pmfbaseparsequery.cpp).
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept;
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept;
const PmfQueryType *src_query_types(PmfPad *pad) noexcept;

}  // namespace pmf::base::parse
