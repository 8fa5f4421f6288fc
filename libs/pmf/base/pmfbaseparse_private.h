// The state PmfBaseParse keeps behind its public record, and the functions its source files
// share: framing and the push (pmfbaseparse.cpp), queries and seeks (pmfbaseparsequery.cpp),
// pull mode (pmfbaseparsepull.cpp).
#pragma once

#include <pmf/base/pmfbaseparse.h>
#include <pmf/base/pmfbytequeue_private.h>

#include <pmf/cxx/lock.h>

#include <atomic>
#include <vector>

PMF_DEBUG_CATEGORY_EXTERN(pmf_base_parse_debug);

struct _PmfBaseParsePrivate {
  // Under the object lock.
  struct Locked {
    // The subclass's settings.
    guint min_frame_size = 1;
    PmfClockTime frame_duration = PMF_CLOCK_TIME_NONE;
    PmfClockTime lead_in_ts = 0;
    PmfClockTime lead_out_ts = 0;
    PmfFormat duration_format = PMF_FORMAT_UNDEFINED;
    gint64 duration = -1;
    PmfClockTime min_latency = 0;
    PmfClockTime max_latency = 0;
    bool passthrough = false;
    // The time a byte seek of ours went to, for the byte segment that answers it (-1: none).
    gint64 seek_time = -1;
    // Pull mode: the sink pad pulls from upstream in its task. Set and cleared while the task
    // is stopped.
    bool pull = false;
  };
  pmf::ObjectLocked<Locked> locked;

  // What the frames pushed so far add up to, for the bitrate, and where the last one pushed
  // ends (-1: none since the segment last changed; the segment's last_stop holds the position
  // then). The streaming thread alone writes them, without the object lock, for every frame;
  // queries read them, frames_end under the object lock, so that it pairs with the segment.
  std::atomic<guint64> data_bytes{0};
  std::atomic<PmfClockTime> data_time{0};
  std::atomic<gint64> frames_end{-1};

  // Set whenever a setting above changed, after the object lock is let go: the streaming
  // thread reads them again only then, not for every frame.
  std::atomic<bool> settings_changed{true};
  void note_settings_changed() { settings_changed.store(true, std::memory_order_release); }

  // The sink pad's streaming thread's own (its stream lock held).
  // Its copy of the settings, read again after they changed.
  struct Settings {
    guint min_frame_size = 1;
    PmfClockTime frame_duration = PMF_CLOCK_TIME_NONE;
    bool passthrough = false;
    bool pull = false;
  } settings;
  // The queued bytes: the adapter's queue itself, without the checks of its C functions
  // on every call.
  pmf::detail::ByteQueue queue;
  PmfBaseParseFrame frame{};            // kept while the subclass waits for more data
  PmfBuffer *view = nullptr;            // the queued bytes as check_valid_frame sees them (owned)
  guint needed = 0;                     // bytes to wait for before offering again (0: the minimum)
  guint64 offset = 0;                   // stream offset of the first queued byte
  PmfClockTime next_ts = 0;             // the time of the next frame when it brings none
  bool discont = true;                  // the next frame pushed follows a gap in the stream
  PmfEvent *pending_segment = nullptr;  // to push before the next frame (a reference)
  bool segment_sent = false;

  // Pull mode (Locked::pull): the task's, or a seeking thread's while it holds the sink pad's
  // stream lock with the task paused.
  guint64 pull_offset = 0;  // where the next pull reads
  bool scanning = false;    // frames are indexed, not pushed (a seek looking for its key frame)
  struct KeyFrame {
    PmfClockTime time;
    guint64 offset;
  };
  std::vector<KeyFrame> key_frames;  // seen so far, by ascending offset
};

namespace pmf::base::parse {

// Pad functions of the sink pad (pmfbaseparse.cpp): the bytes and events of push mode, which
// the pull task hands on the same way.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept;
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept;
// Moves the framing to byte |offset| of the stream (stream lock held, task paused): the queued
// bytes are forgotten, the next frame timed |time| follows a gap.
void restart_at(PmfBaseParse *parse, guint64 offset, PmfClockTime time);
// Makes |segment| (transfer full) the parser's segment, pushed before the next frame.
void start_segment(PmfBaseParse *parse, PmfEvent *segment);
// The parser's segment to change (object lock held, in the streaming thread or with the
// stream lock held), its last_stop brought up to the frames pushed.
PmfSegment *segment_to_change(PmfBaseParse *parse);
// The stream position the frames pushed so far reach, in the segment's format (object lock
// held).
gint64 segment_position(PmfBaseParse *parse);

// Pull mode (pmfbaseparsepull.cpp): the sink pad's pull activation, and a seek in time answered
// by pulling from the last key frame at or before its start, less the lead-in.
gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept;
bool in_pull_mode(PmfBaseParse *parse);
gboolean pull_seek(PmfBaseParse *parse, PmfEvent *event);  // takes |event|

// Pad functions of the source pad (pmfbaseparsequery.cpp).
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept;
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept;
const PmfQueryType *src_query_types(PmfPad *pad) noexcept;

}  // namespace pmf::base::parse
