// The state of an mp3parse element, shared by its framing and its event, seek and query code.
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/pmfcapsreserve_private.h>

#include <list>
#include <vector>

#include <pmf/mpegaudioframe/frameheader.h>
#include <pmf/mpegaudioframe/vbrheaders.h>
#include "plugins-brivet/pmf/mpegaudioparse/pmfmp3parse.h"
#include "plugins-brivet/pmf/mpegaudioparse/seekindex.h"

namespace pmf::mpegaudioparse {

// A seek sent upstream in bytes, waiting for the byte segment that answers it.
struct PendingSeek {
  PmfSegment segment;            // the time segment the seek produces
  gint64 upstream_start;         // the byte position asked of upstream
  PmfClockTime timestamp_start;  // the time of that byte position
};

struct Parser {
  PmfPad *sinkpad = nullptr;
  PmfPad *srcpad = nullptr;
  // The source pad's caps since the parser last set them, given to every frame; the
  // streaming thread alone sets them.
  pmf::detail::CapsReserve src_caps;
  PmfSegment segment{};  // the output segment, in time
  PmfClockTime next_ts = PMF_CLOCK_TIME_NONE;
  bool discont = false;
  gint64 cur_offset = -1;  // upstream offset of the adapter's first byte
  PmfClockTime pending_ts = PMF_CLOCK_TIME_NONE;
  gint64 pending_offset = -1;
  gint64 tracked_offset = 0;  // bytes consumed since the last segment
  gint64 sync_offset = 0;     // |tracked_offset| when sync was lost
  PmfAdapter *adapter = nullptr;
  HeaderDecoder decoder;
  guint skip = 0;

  guint bit_rate = 0;  // of the last accepted frame, bits per second
  gint channels = -1, rate = -1, layer = -1, version = 1;
  PmfClockTime max_bitreservoir = PMF_CLOCK_TIME_NONE;
  gint spf = 0;
  PmfClockTime frame_duration = 0;  // of one frame at |spf| and |rate|
  bool resyncing = true;
  bool sent_codec_tag = false;
  guint avg_bitrate = 0;
  guint64 bitrate_sum = 0;
  guint frame_count = 0;

  guint last_posted_bitrate = 0;
  gint last_posted_crc = -1;
  guint last_posted_channel_mode = G_MAXUINT;

  VbrHeaders headers;
  gint64 header_frame_offset = -1;  // upstream offset of the frame holding them, -1 none
  SeekIndex seek_table;
  bool seekable = false;
  PmfClockTimeDiff idx_interval = 0;

  pmf::Mutex pending_seeks_lock;
  std::list<PendingSeek> pending_accurate_seeks PMF_GUARDED_BY(pending_seeks_lock);
  std::list<PendingSeek> pending_nonaccurate_seeks PMF_GUARDED_BY(pending_seeks_lock);
  bool exact_position = false;

  PmfEvent *pending_segment = nullptr;     // a new segment not pushed yet
  std::vector<PmfEvent *> pending_events;  // serialized events held behind it
};

Parser *parser_of(gpointer element);

// Returns the parser to its state before any data.
void reset(Parser *parser);

// Frames what the adapter holds and pushes the frames.
PmfFlowReturn handle_data(PmfElement *element, Parser *parser, bool at_eos);

// Pushes the pending segment and the events held behind it.
void push_pending_events(Parser *parser);

// Sink pad event handler, source pad event and query handlers.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept;
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept;
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept;
const PmfQueryType *get_query_types(PmfPad *pad) noexcept;

// The conversions of the encoders' headers with the parser's average bitrate and upstream's
// size.
bool bytepos_to_time(Parser *parser, gint64 bytepos, PmfClockTime *time, bool from_total);
bool time_to_bytepos(Parser *parser, PmfClockTime time, gint64 *bytepos);
bool total_time(Parser *parser, PmfClockTime *duration);

// Upstream's size in bytes; false when it cannot say.
bool upstream_size(Parser *parser, gint64 *bytes);

}  // namespace pmf::mpegaudioparse
