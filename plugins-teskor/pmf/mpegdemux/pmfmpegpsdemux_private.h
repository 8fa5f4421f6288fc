/* Between the parts of mpegpsdemux: the demuxer's state, the stream cutting of
 * pmfmpegpsdemux.cpp and the pull-mode reading and seeking of pmfmpegpsdemuxpull.cpp. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/mpegdemux/mpegdemux-pack.h>
#include <pmf/mpegdemux/mpegdemux-pesfilter.h>

#include <array>
#include <map>
#include <set>

#include "plugins-teskor/pmf/mpegdemux/pmfmpegpsdemux.h"

namespace pmf::mpegdemux::ps {

/* One elementary stream and its pad. */
struct Stream {
  PmfPad *pad = nullptr;
  PmfCaps *caps = nullptr;
  /* Bytes of private stream 1 header dropped from each packet's payload. */
  guint header_skip = 0;
  PmfFlowReturn last_flow = PMF_FLOW_OK;
  bool need_segment = true;
  bool discont = true;
};

}  // namespace pmf::mpegdemux::ps

/* Every field is the streaming thread's (the sink pad's stream lock), and the state change's
 * once streaming stopped; those marked otherwise are guarded by the object lock. */
struct _PmfMpegPSDemuxState {
  PmfAdapter *adapter = nullptr;
  /* Stream position of the adapter's first byte. */
  guint64 adapter_offset = 0;
  PmfPESFilter filter{};
  /* Streams by key: the stream id, or 0x100 + sub-stream id in private stream 1. */
  std::map<int, pmf::mpegdemux::ps::Stream> streams;
  /* The stream of the PES packet being cut, nullptr while it is dropped. */
  pmf::mpegdemux::ps::Stream *current = nullptr;
  /* Header bytes still to drop from the current packet. */
  guint current_skip = 0;
  /* Skip everything up to the next pack header (at start and after a seek or flush). */
  bool resync = true;
  bool mpeg2 = false;
  /* SCRs in 90 kHz ticks, unwrapped; kNoScr before the first pack. */
  guint64 first_scr = pmf::mpegdemux::kNoScr;
  guint64 current_scr = pmf::mpegdemux::kNoScr;
  /* Where time stamps start: the first packet's decoding time (its presentation time when it
   * has none) in 90 kHz ticks, unwrapped; kNoScr before. */
  guint64 start_pts = pmf::mpegdemux::kNoScr;
  /* Object lock: mux rate of the last pack in bytes per second (0: none yet), and the
   * stream positions of the first and the last pack, which give the rate the stream really
   * has (muxers write rate fields far from it). */
  guint64 mux_rate = 0;
  guint64 first_pack_offset = 0;
  guint64 last_pack_offset = 0;
  /* Stream types by stream id from the program stream map; 0 where it names none. */
  std::array<guint8, 256> psm{};
  /* Stream ids the system header lists; no-more-pads once each has its pad. */
  std::set<guint8> announced;
  bool system_header_seen = false;
  bool no_more_pads = false;
  /* Object lock: the output segment (time), and the time of the last pushed buffer. */
  PmfSegment segment{};
  PmfClockTime position = 0;
  /* Object lock: the stream's duration (pull mode: from the first packet's time stamp to where
   * the last packets end, or from the first to the last SCR), else NONE. */
  PmfClockTime duration = PMF_CLOCK_TIME_NONE;
  /* Pull mode: the upstream size in bytes and the next read position. */
  bool pull_mode = false;
  gint64 upstream_size = -1;
  guint64 read_offset = 0;
  /* Object lock: a byte seek sent upstream in push mode waits for its new segment, which
   * then starts at this time. */
  PmfClockTime pending_seek_time = PMF_CLOCK_TIME_NONE;
};

namespace pmf::mpegdemux::ps {

/* Ticks of 90 kHz to nanoseconds. */
inline PmfClockTime ticks_to_time(guint64 ticks) {
  return pmf_util_uint64_scale(ticks, PMF_SECOND, 90000);
}
inline guint64 time_to_ticks(PmfClockTime time) {
  return pmf_util_uint64_scale(time, 90000, PMF_SECOND);
}

/* Adds |buffer| (transfer full) and cuts what it completes. */
PmfFlowReturn feed(PmfMpegPSDemux *demux, PmfBuffer *buffer);
/* Forgets buffered bytes and a half-read packet; reading resumes at the next pack. */
void flush_data(PmfMpegPSDemux *demux);
/* Sends |event| (transfer full) on every source pad; FALSE when there is none. */
bool send_to_all(PmfMpegPSDemux *demux, PmfEvent *event);
/* End of input: the pads that were never announced are, and EOS goes out. */
void finish(PmfMpegPSDemux *demux);

/* Pull mode. */
gboolean sink_activate(PmfPad *pad) noexcept;
gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept;
/* A time seek in pull mode (|event| transfer none). */
bool seek_pull(PmfMpegPSDemux *demux, PmfEvent *event);

}  // namespace pmf::mpegdemux::ps
