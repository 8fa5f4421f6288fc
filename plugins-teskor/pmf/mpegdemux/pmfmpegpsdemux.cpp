// "mpegpsdemux": cuts a program stream at its start codes. Pack and system headers are read
// here, PES packets by the PES filter, whose payload goes to the pad of its stream.
#include "plugins-teskor/pmf/mpegdemux/pmfmpegpsdemux.h"

#include <pmf/base/pmfflowcombine.h>
#include <pmf/mpegdemux/mpegdemux-psm.h>

#include <initializer_list>

#include "plugins-teskor/pmf/mpegdemux/mpegstreamtypes.h"
#include "plugins-teskor/pmf/mpegdemux/pmfmpegpsdemux_private.h"

// Collects incoming bytes in an adapter and repeatedly takes the unit at its front:
// find_start_code aligns it, and process picks the reader for packs, system headers, stream maps
// or PES packets. The PES filter hands payload to on_payload, which finds or creates the stream's
// pad, stamps the buffer and pushes it. The pack headers' clock and byte offsets also feed the
// rate estimate behind seeks and durations. Fields that queries and seeks read from other threads
// are guarded by the object lock, which is released before pushing or querying.
PmfDebugCategory *pmf_mpegpsdemux_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_mpegpsdemux_debug

namespace pmf::mpegdemux::ps {
namespace {

using pmf::mpegdemux::HeaderResult;
using pmf::mpegdemux::PsmSink;

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) { 1, 2 }, systemstream = (boolean) true"));
PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video_%02x", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) { 1, 2, 4 }, systemstream = (boolean) false; "
                    "video/x-h264"));
PmfStaticPadTemplate audio_template = PMF_STATIC_PAD_TEMPLATE(
    "audio_%02x", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) { 1, 4 }; audio/x-private1-lpcm; "
                    "audio/x-private1-ac3; audio/x-private1-dts; audio/ac3; audio/x-ac3"));
PmfStaticPadTemplate private_template =
    PMF_STATIC_PAD_TEMPLATE("private_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

// Stream ids fill 0 to 0xFF, so sub-streams of private stream 1 get keys above them: sub-stream
// 0x80 becomes key 0x180.
constexpr int kPrivate1 = 0x100;

PmfElementClass *parent_class = nullptr;

PmfMpegPSDemux *demux_of(PmfPad *pad) {
  return PMF_MPEGPS_DEMUX(PMF_PAD_PARENT(pad));
}

// The stream type of an audio or video stream id: the program stream map's; else, for video,
// the type its first payload bytes show, MPEG-1 or MPEG-2 as the pack headers are; else MPEG
// audio.
guint8 stream_type(const PmfMpegPSDemuxState *s, int id, std::span<const guint8> payload) {
  // Zero means that no stream map has named a type for this id.
  if (s->psm[id] != 0)
    return s->psm[id];
  if (id >= 0xC0 && id <= 0xDF)
    return kStreamMpeg1Audio;
  if (const guint8 probed = probe_video_stream_type(payload))
    return probed;
  return s->mpeg2 ? kStreamMpeg2Video : kStreamMpeg1Video;
}

// What a stream key becomes, given the first payload bytes of its first packet: pad template,
// pad name, caps and the private stream 1 header dropped from each packet. FALSE for streams
// that are not demultiplexed.
//   Audio (0xC0-0xDF) and video (0xE0-0xEF) streams: caps of their stream type;
//   AC-3 (sub-stream 0x80-0x87): the 4-byte header goes, "audio/ac3" frames remain;
//   DTS (0x88-0x8F) and LPCM (0xA0-0xA7): the payload stays whole, sub-stream id and header
//   included, as "audio/x-private1-*" (the LPCM header holds the sample format);
//   sub-pictures (0x20-0x3F): the sub-stream id goes.
bool describe(const PmfMpegPSDemuxState *s, int key, std::span<const guint8> payload,
              PmfStaticPadTemplate **templ, gchar **name, PmfCaps **caps, guint *skip) {
  *skip = 0;
  if (key >= 0xC0 && key <= 0xEF) {
    const StreamType *row = find_stream_type(stream_type(s, key, payload));
    // A stream map may give an id a type that is unknown here or neither audio nor video; the
    // stream is then left out.
    if (row == nullptr || row->kind == StreamKind::kPrivate)
      return false;
    const bool video = row->kind == StreamKind::kVideo;
    *templ = video ? &video_template : &audio_template;
    *name = g_strdup_printf(video ? "video_%02x" : "audio_%02x", key);
    *caps = pmf_caps_from_string(row->caps);
    return true;
  }
  // Ids outside the audio and video range give a negative number here (0xBE gives -66), match none
  // of the ranges below and end in false.
  const int sub = key - kPrivate1;
  if (sub >= 0x80 && sub <= 0x8F) {
    *templ = &audio_template;
    *name = g_strdup_printf("audio_%02x", sub);
    if (sub <= 0x87) {
      *caps = pmf_caps_from_string("audio/ac3");
      *skip = 4;
    } else {
      *caps = pmf_caps_from_string("audio/x-private1-dts");
    }
    return true;
  }
  if (sub >= 0xA0 && sub <= 0xA7) {
    *templ = &audio_template;
    *name = g_strdup_printf("audio_%02x", sub);
    *caps = pmf_caps_from_string("audio/x-private1-lpcm");
    return true;
  }
  if (sub >= 0x20 && sub <= 0x3F) {
    *templ = &private_template;
    *name = g_strdup_printf("private_%d", sub - 0x20);
    *caps = pmf_caps_from_string("video/x-dvd-subpicture");
    *skip = 1;
    return true;
  }
  return false;
}

// Every stream the system header lists has its pad (private stream 1: any of its streams).
void check_no_more_pads(PmfMpegPSDemux *demux) {
  PmfMpegPSDemuxState *s = demux->state;
  // The signal is sent once per run, and only after a well-formed system header has said what to
  // expect.
  if (s->no_more_pads || !s->system_header_seen)
    return;
  for (guint8 id : s->announced) {
    bool found = false;
    if (id == 0xBD) {
      for (const auto &[key, stream] : s->streams)
        found |= key >= kPrivate1;
    } else {
      found = s->streams.count(id) > 0;
    }
    // One listed stream without a pad is enough to wait. If it never appears, finish() sends the
    // signal at the end.
    if (!found)
      return;
  }
  PMF_DEBUG_OBJECT(demux, "every stream of the system header has its pad");
  s->no_more_pads = true;
  pmf_element_no_more_pads(PMF_ELEMENT(demux));
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept;
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept;
const PmfQueryType *src_query_types(PmfPad *) noexcept {
  static const PmfQueryType kTypes[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION, PMF_QUERY_SEEKING,
                                        PMF_QUERY_NONE};
  return kTypes;
}

// The stream of |key|, its pad made on first sight (|payload|: the first bytes of its first
// packet); nullptr for streams left out.
Stream *stream_for(PmfMpegPSDemux *demux, int key, std::span<const guint8> payload) {
  PmfMpegPSDemuxState *s = demux->state;
  auto it = s->streams.find(key);
  if (it != s->streams.end())
    return &it->second;
  PmfStaticPadTemplate *templ = nullptr;
  gchar *name = nullptr;
  PmfCaps *caps = nullptr;
  guint skip = 0;
  if (!describe(s, key, payload, &templ, &name, &caps, &skip)) {
    PMF_LOG_OBJECT(demux, "stream 0x%03x left out", key);
    return nullptr;
  }
  Stream &stream = s->streams[key];
  stream.pad = pmf_pad_new_from_static_template(templ, name);
  // The stream owns this caps reference, which remove_streams or finalize drops.
  stream.caps = caps;
  stream.header_skip = skip;
  g_free(name);
  pmf_pad_set_event_function(stream.pad, src_event);
  pmf_pad_set_query_function(stream.pad, src_query);
  pmf_pad_set_query_type_function(stream.pad, src_query_types);
  pmf_pad_use_fixed_caps(stream.pad);
  // The pad gets its functions and caps and is activated before it is added to the element, so it
  // is usable from the moment it becomes visible.
  pmf_pad_set_caps(stream.pad, caps);
  pmf_pad_set_active(stream.pad, TRUE);
  PMF_DEBUG_OBJECT(demux, "new pad %s for stream 0x%03x", PMF_PAD_NAME(stream.pad), key);
  pmf_element_add_pad(PMF_ELEMENT(demux), stream.pad);
  return &stream;
}

// NOT_LINKED only when every pad says so.
PmfFlowReturn combine_flows(PmfMpegPSDemux *demux, Stream *stream, PmfFlowReturn flow) {
  // Stored first, because the combination reads the last result of every stream, this one
  // included.
  stream->last_flow = flow;
  return pmf::combine_flows(flow, demux->state->streams, [](const auto &entry) {
    return std::optional(entry.second.last_flow);
  });
}

void send_segment(PmfMpegPSDemux *demux, Stream *stream) {
  PMF_OBJECT_LOCK(demux);
  // The segment is copied under the lock and pushed without it: src_query takes the same lock, so
  // a query made from downstream during the push would otherwise block.
  const PmfSegment seg = demux->state->segment;
  PMF_OBJECT_UNLOCK(demux);
  stream->need_segment = false;
  pmf_pad_push_event(stream->pad, pmf_event_new_new_segment(FALSE, seg.rate, PMF_FORMAT_TIME,
                                                            seg.start, seg.stop, seg.time));
}

// The PES filter's payload: the first chunk of a packet picks its stream and time stamp.
PmfFlowReturn on_payload(PmfPESFilter *filter, gboolean first, PmfBuffer *buffer,
                         gpointer user_data) {
  auto *demux = static_cast<PmfMpegPSDemux *>(user_data);
  PmfMpegPSDemuxState *s = demux->state;
  // Only a packet's first chunk can carry a time; later chunks go out with none.
  PmfClockTime timestamp = PMF_CLOCK_TIME_NONE;
  if (first) {
    int key = filter->id;
    // The first payload byte of private stream 1 is the sub-stream id, which tells the streams
    // sharing id 0xBD apart.
    if (filter->id == 0xBD)
      key = kPrivate1 + PMF_BUFFER_DATA(buffer)[0];
    s->current = stream_for(demux, key, {PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer)});
    s->current_skip = s->current ? s->current->header_skip : 0;
    // Without a pack header there is no clock to relate the time stamp to, so such packets go out
    // untimed.
    if (s->current && filter->pts >= 0 && s->first_scr != kNoScr) {
      const guint64 pts = unwrap_scr(static_cast<guint64>(filter->pts), s->current_scr);
      // The first timed packet of any demultiplexed stream sets the common zero, by its DTS if it
      // has one. Sharing one zero keeps the streams in step with each other.
      if (s->start_pts == kNoScr) {
        s->start_pts =
            filter->dts >= 0 ? unwrap_scr(static_cast<guint64>(filter->dts), s->current_scr) : pts;
      }
      // With a start of 90000 and a PTS of 93600, the difference is 3600 ticks of the 90 kHz
      // clock, or 40 ms. A PTS before the start is held at 0 so that the unsigned difference
      // cannot wrap.
      timestamp = ticks_to_time(pts > s->start_pts ? pts - s->start_pts : 0);
    }
  }
  Stream *stream = s->current;
  // The packet belongs to a stream that is not demultiplexed, so its chunks are dropped without
  // stopping the flow.
  if (stream == nullptr) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  const guint size = PMF_BUFFER_SIZE(buffer);
  // The header to drop may be spread over several chunks: with 4 bytes to skip and a 3-byte chunk,
  // that chunk goes entirely and 1 byte is left for the next.
  const guint skip = MIN(s->current_skip, size);
  s->current_skip -= skip;
  if (skip == size) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  if (skip > 0) {
    PmfBuffer *sub = pmf_buffer_create_sub(buffer, skip, size - skip);
    pmf_buffer_unref(buffer);
    buffer = sub;
  }
  // Time stamp, flags and caps are changed below, which needs metadata that no one else shares.
  buffer = pmf_buffer_make_metadata_writable(buffer);
  PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
  if (stream->discont) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    stream->discont = false;
  }
  pmf_buffer_set_caps(buffer, stream->caps);
  // The segment has to reach the pad before the first buffer that is measured against it.
  if (stream->need_segment)
    send_segment(demux, stream);
  if (PMF_CLOCK_TIME_IS_VALID(timestamp)) {
    // Position queries read this value from other threads.
    PMF_OBJECT_LOCK(demux);
    s->position = timestamp;
    PMF_OBJECT_UNLOCK(demux);
  }
  PMF_LOG_OBJECT(demux, "%u bytes on %s, time %" PMF_TIME_FORMAT, PMF_BUFFER_SIZE(buffer),
                 PMF_PAD_NAME(stream->pad), PMF_TIME_ARGS(timestamp));
  return combine_flows(demux, stream, pmf_pad_push(stream->pad, buffer));
}

// Reads the pack header at the adapter start; NEED_MORE_DATA when it is not all there.
PmfFlowReturn read_pack(PmfMpegPSDemux *demux, const guint8 *data, guint avail) {
  PmfMpegPSDemuxState *s = demux->state;
  PackHeader pack;
  if (avail < 14 || !read_pack_header(data, avail, &pack) || avail < pack.length)
    return PMF_FLOW_NEED_MORE_DATA;
  // A pack header has been read, so find_start_code may accept the other start codes again.
  s->resync = false;
  s->mpeg2 = pack.mpeg2;
  s->current_scr = unwrap_scr(pack.scr, s->current_scr);
  const bool first = s->first_scr == kNoScr;
  if (first) {
    s->first_scr = s->current_scr;
    PMF_DEBUG_OBJECT(demux, "first SCR %" G_GUINT64_FORMAT, s->first_scr);
  } else {
    // Pads appear as packets arrive, so each later pack is a regular point to compare them with
    // the system header's list.
    check_no_more_pads(demux);
  }
  PMF_OBJECT_LOCK(demux);
  s->mux_rate = pack.mux_rate;
  // Both offsets are taken before the flush below, while adapter_offset still names this pack's
  // first byte.
  if (first)
    s->first_pack_offset = s->adapter_offset;
  s->last_pack_offset = s->adapter_offset;
  PMF_OBJECT_UNLOCK(demux);
  pmf_adapter_flush(s->adapter, pack.length);
  // adapter_offset is the stream position of the adapter's first byte, so it has to advance with
  // every flush or the pack offsets, and the byte rate derived from them, go wrong.
  s->adapter_offset += pack.length;
  return PMF_FLOW_OK;
}

// The program stream map: the stream types of streams whose pads are still to come.
struct PsmTable final : PsmSink {
  explicit PsmTable(PmfMpegPSDemux *d) : demux(d) {}
  void entry(guint8 type, guint8 id, guint) override {
    PMF_DEBUG_OBJECT(demux, "stream 0x%02x has type 0x%02x", id, type);
    // This affects only streams still without a pad, because stream_for returns a known stream
    // without describing it again.
    demux->state->psm[id] = type;
  }
  PmfMpegPSDemux *demux;
};

PmfFlowReturn read_psm(PmfMpegPSDemux *demux, const guint8 *data, guint avail) {
  PmfMpegPSDemuxState *s = demux->state;
  PsmTable table(demux);
  guint length = 0;
  switch (parse_psm({data, avail}, table, &length)) {
    case HeaderResult::kNeedMore:
      return PMF_FLOW_NEED_MORE_DATA;
    case HeaderResult::kLostSync:
      PMF_DEBUG_OBJECT(demux, "program stream map of a wrong length skipped");
      // Dropping just the start code lets the search resume right behind it, so a wrong length
      // field cannot swallow the packets that follow.
      length = 4;
      break;
    case HeaderResult::kOk:
      break;
  }
  pmf_adapter_flush(s->adapter, length);
  s->adapter_offset += length;
  return PMF_FLOW_OK;
}

PmfFlowReturn read_system_header(PmfMpegPSDemux *demux, const guint8 *data, guint avail) {
  PmfMpegPSDemuxState *s = demux->state;
  // The length field ends at byte 6, so that many bytes must be in hand before the length can be
  // computed.
  if (avail < 6 || avail < system_header_length(data))
    return PMF_FLOW_NEED_MORE_DATA;
  const guint length = system_header_length(data);
  // Only the first well-formed header sets the expected streams; repeats are skipped.
  if (!s->system_header_seen) {
    const bool ok = for_each_system_header_stream(
        data, length, [s](const SystemHeaderStream &e) { s->announced.insert(e.stream_id); });
    if (ok) {
      s->system_header_seen = true;
    } else {
      PMF_ELEMENT_WARNING(demux, STREAM, DEMUX, (nullptr), ("malformed system header skipped"));
      // Some ids may have been added before the fault was met, and a partial list would announce
      // the end of pads too early.
      s->announced.clear();
    }
  }
  pmf_adapter_flush(s->adapter, length);
  s->adapter_offset += length;
  return PMF_FLOW_OK;
}

// Drops bytes up to the next start code of a pack, system header or stream (kept when it may
// begin in the bytes still to come); FALSE when none is in hand.
bool find_start_code(PmfMpegPSDemux *demux) {
  PmfMpegPSDemuxState *s = demux->state;
  const guint avail = pmf_adapter_available(s->adapter);
  if (avail < 4)
    return false;
  const guint8 *d = pmf_adapter_peek(s->adapter, avail);
  guint i = 0;
  for (; i + 4 <= avail; i++) {
    // A byte above 1 cannot be part of 00 00 01, so no start code begins at i, i + 1 or i + 2.
    // Adding 2 here and 1 in the loop header moves on by three.
    if (d[i + 2] > 1) {
      i += 2;
      continue;
    }
    // After a flush only a pack header (0xBA) is accepted, so that output resumes with a fresh
    // clock value.
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] >= 0xB9 &&
        (!s->resync || d[i + 3] == 0xBA))
      break;
  }
  // If nothing was found, the last 3 bytes stay, as they may begin a start code: with 10 bytes in
  // hand, 7 are dropped. If a code was found, i is at most avail - 4 and is the smaller value.
  const guint drop = MIN(i, avail - 3);
  if (drop > 0) {
    PMF_LOG_OBJECT(demux, "skipping %u bytes to a start code", drop);
    pmf_adapter_flush(s->adapter, drop);
    s->adapter_offset += drop;
  }
  return i + 4 <= avail;
}

PmfFlowReturn process(PmfMpegPSDemux *demux) {
  PmfMpegPSDemuxState *s = demux->state;
  for (;;) {
    // The filter is in the middle of a packet and takes its bytes from the adapter itself.
    // Searching for start codes now could cut the packet at bytes that merely look like one.
    if (s->filter.state != STATE_HEADER_PARSE) {
      if (pmf_adapter_available(s->adapter) == 0)
        return PMF_FLOW_OK;
      const PmfFlowReturn ret = pmf_pes_filter_process(&s->filter);
      if (ret != PMF_FLOW_OK)
        return ret;
      continue;
    }
    if (!find_start_code(demux))
      return PMF_FLOW_OK;
    const guint avail = pmf_adapter_available(s->adapter);
    // The pointer is fetched anew because find_start_code may have flushed bytes from the front.
    const guint8 *d = pmf_adapter_peek(s->adapter, avail);
    PmfFlowReturn ret;
    switch (d[3]) {
      case 0xBA:
        ret = read_pack(demux, d, avail);
        break;
      case 0xBB:
        ret = read_system_header(demux, d, avail);
        break;
      case 0xBC:
        ret = read_psm(demux, d, avail);
        break;
      // The end code is dropped and reading goes on, so another program stream may follow in the
      // same data.
      case 0xB9:
        pmf_adapter_flush(s->adapter, 4);
        s->adapter_offset += 4;
        ret = PMF_FLOW_OK;
        break;
      default:
        // Cleared before the filter starts a packet, so that no payload can go to the previous
        // packet's stream.
        s->current = nullptr;
        ret = pmf_pes_filter_process(&s->filter);
        // A damaged packet is not an error for upstream; the next round looks for another start
        // code.
        if (ret == PMF_FLOW_LOST_SYNC)
          ret = PMF_FLOW_OK;
        break;
    }
    // The incomplete unit stays in the adapter and is read again from its start when more bytes
    // arrive.
    if (ret == PMF_FLOW_NEED_MORE_DATA)
      return PMF_FLOW_OK;
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  return feed(demux_of(pad), buffer);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMpegPSDemux *demux = demux_of(pad);
  PmfMpegPSDemuxState *s = demux->state;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT: {
      // Upstream's segment is in bytes; ours starts where a seek asked, else at 0.
      PMF_OBJECT_LOCK(demux);
      pmf_segment_init(&s->segment, PMF_FORMAT_TIME);
      // The seek time is used up by the first segment that follows the seek; later segments start
      // at 0 again.
      if (PMF_CLOCK_TIME_IS_VALID(s->pending_seek_time)) {
        s->segment.start = s->segment.time = s->segment.last_stop = s->pending_seek_time;
        s->pending_seek_time = PMF_CLOCK_TIME_NONE;
      }
      PMF_OBJECT_UNLOCK(demux);
      // The new segment is only marked here. It goes out before a stream's next buffer, or from
      // finish() if none comes.
      for (auto &[key, stream] : s->streams)
        stream.need_segment = true;
      pmf_event_unref(event);
      return TRUE;
    }
    case PMF_EVENT_FLUSH_STOP:
      // Old bytes are dropped before the event is passed on, so nothing from before the flush can
      // follow it downstream.
      flush_data(demux);
      send_to_all(demux, event);
      return TRUE;
    case PMF_EVENT_EOS:
      pmf_event_unref(event);
      // Upstream's event is not forwarded, because finish() has to push out the remaining data
      // before sending an end of its own.
      finish(demux);
      return TRUE;
    default:
      send_to_all(demux, event);
      return TRUE;
  }
}

// Bytes per second of the stream: measured from the first to the last pack, else the last
// pack's rate field; 0 when unknown. Called with the object lock.
guint64 byte_rate(PmfMpegPSDemuxState *s) {
  // Both differences must be positive, which also rules out a division by zero. For example,
  // 1,800,000 bytes between packs 270,000 ticks (3 s) apart give 600,000 bytes per second.
  if (s->first_scr != kNoScr && s->current_scr > s->first_scr &&
      s->last_pack_offset > s->first_pack_offset)
    return pmf_util_uint64_scale(s->last_pack_offset - s->first_pack_offset, 90000,
                                 s->current_scr - s->first_scr);
  return s->mux_rate;
}

// A time seek in push mode: upstream seeks to the byte the mux rate puts the time at.
bool seek_push(PmfMpegPSDemux *demux, PmfEvent *event) {
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  // Only forward seeks to an absolute time can be turned into a byte position here.
  if (format != PMF_FORMAT_TIME || start_type != PMF_SEEK_TYPE_SET || rate <= 0.0 || start < 0)
    return false;
  PMF_OBJECT_LOCK(demux);
  const guint64 rate_bytes = byte_rate(demux->state);
  const guint64 base = demux->state->first_pack_offset;
  PMF_OBJECT_UNLOCK(demux);
  if (rate_bytes == 0)
    return false;
  // At 600,000 bytes per second with the first pack at byte 2048, 10 s maps to byte 6,002,048.
  // This is an estimate and is less exact where the rate varies.
  const gint64 byte =
      static_cast<gint64>(base + pmf_util_uint64_scale(start, rate_bytes, PMF_SECOND));
  PMF_DEBUG_OBJECT(demux, "seeking upstream to byte %" G_GINT64_FORMAT " for %" PMF_TIME_FORMAT,
                   byte, PMF_TIME_ARGS(start));
  PMF_OBJECT_LOCK(demux);
  // Set before the push, because upstream's new segment may arrive in sink_event while the push is
  // still running. The lock is released first, as sink_event takes it too.
  demux->state->pending_seek_time = start;
  PMF_OBJECT_UNLOCK(demux);
  const gboolean ok = pmf_pad_push_event(
      demux->sinkpad, pmf_event_new_seek(rate, PMF_FORMAT_BYTES, flags, PMF_SEEK_TYPE_SET, byte,
                                         PMF_SEEK_TYPE_NONE, -1));
  if (!ok) {
    PMF_OBJECT_LOCK(demux);
    // Without this, a later segment that has nothing to do with the seek would start at the
    // refused time.
    demux->state->pending_seek_time = PMF_CLOCK_TIME_NONE;
    PMF_OBJECT_UNLOCK(demux);
  }
  return ok;
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMpegPSDemux *demux = demux_of(pad);
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return pmf_pad_event_default(pad, event);
  // Upstream may seek in time itself.
  if (pmf_pad_push_event(demux->sinkpad, pmf_event_ref(event))) {
    pmf_event_unref(event);
    return TRUE;
  }
  const bool ok = demux->state->pull_mode ? seek_pull(demux, event) : seek_push(demux, event);
  pmf_event_unref(event);
  return ok ? TRUE : FALSE;
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfMpegPSDemux *demux = demux_of(pad);
  PmfMpegPSDemuxState *s = demux->state;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      PmfFormat format;
      pmf_query_parse_position(query, &format, nullptr);
      if (format != PMF_FORMAT_TIME)
        return FALSE;
      PMF_OBJECT_LOCK(demux);
      pmf_query_set_position(query, PMF_FORMAT_TIME, s->position);
      PMF_OBJECT_UNLOCK(demux);
      return TRUE;
    }
    case PMF_QUERY_DURATION: {
      PmfFormat format;
      pmf_query_parse_duration(query, &format, nullptr);
      if (format != PMF_FORMAT_TIME)
        return FALSE;
      // Upstream's own answer in time is preferred, then a stored duration, then an estimate from
      // the size in bytes.
      if (pmf_pad_peer_query(demux->sinkpad, query))
        return TRUE;
      PMF_OBJECT_LOCK(demux);
      PmfClockTime duration = s->duration;
      const guint64 mux_rate = byte_rate(s);
      PMF_OBJECT_UNLOCK(demux);
      if (!PMF_CLOCK_TIME_IS_VALID(duration) && mux_rate > 0) {
        PmfFormat bytes = PMF_FORMAT_BYTES;
        gint64 size = -1;
        // At 600,000 bytes per second, 60,000,000 bytes last 100 s.
        if (pmf_pad_query_peer_duration(demux->sinkpad, &bytes, &size) && size > 0)
          duration = pmf_util_uint64_scale(size, PMF_SECOND, mux_rate);
      }
      if (!PMF_CLOCK_TIME_IS_VALID(duration))
        return FALSE;
      pmf_query_set_duration(query, PMF_FORMAT_TIME, duration);
      return TRUE;
    }
    case PMF_QUERY_SEEKING: {
      PmfFormat format;
      pmf_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != PMF_FORMAT_TIME)
        return FALSE;
      gboolean seekable = s->pull_mode;
      // In push mode a time seek ends up as a byte seek upstream, so upstream decides. If it does
      // not answer, the result stays false.
      if (!seekable) {
        PmfQuery *peer = pmf_query_new_seeking(PMF_FORMAT_BYTES);
        if (pmf_pad_peer_query(demux->sinkpad, peer))
          pmf_query_parse_seeking(peer, nullptr, &seekable, nullptr, nullptr);
        pmf_query_unref(peer);
      }
      pmf_query_set_seeking(query, PMF_FORMAT_TIME, seekable, 0, -1);
      return TRUE;
    }
    default:
      return pmf_pad_query_default(pad, query);
  }
}

void remove_streams(PmfMpegPSDemux *demux) {
  PmfMpegPSDemuxState *s = demux->state;
  for (auto &[key, stream] : s->streams) {
    pmf_pad_set_active(stream.pad, FALSE);
    pmf_element_remove_pad(PMF_ELEMENT(demux), stream.pad);
    // Drops the reference that stream_for stored.
    pmf_caps_unref(stream.caps);
  }
  s->streams.clear();
}

void reset(PmfMpegPSDemux *demux) {
  PmfMpegPSDemuxState *s = demux->state;
  // Drops buffered data and per-packet state; the clock, stream tables and offsets that a plain
  // flush keeps are cleared below.
  flush_data(demux);
  s->adapter_offset = 0;
  s->first_scr = s->current_scr = kNoScr;
  s->start_pts = kNoScr;
  s->mpeg2 = false;
  s->psm.fill(0);
  s->announced.clear();
  s->system_header_seen = false;
  s->no_more_pads = false;
  s->read_offset = 0;
  s->upstream_size = -1;
  // The fields from here on are also read by queries and seeks, so they change under the lock.
  PMF_OBJECT_LOCK(demux);
  s->mux_rate = 0;
  s->first_pack_offset = s->last_pack_offset = 0;
  pmf_segment_init(&s->segment, PMF_FORMAT_TIME);
  s->position = 0;
  s->duration = PMF_CLOCK_TIME_NONE;
  s->pending_seek_time = PMF_CLOCK_TIME_NONE;
  PMF_OBJECT_UNLOCK(demux);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfMpegPSDemux *demux = PMF_MPEGPS_DEMUX(element);
  // The state is made fresh before the parent class handles the transition, so data that arrives
  // during it meets no leftovers.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(demux);
  const PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    // Pads go only after the parent class has done its part. The reset must follow, since
    // s->current may still point into the streams just cleared.
    remove_streams(demux);
    reset(demux);
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfMpegPSDemux *demux = PMF_MPEGPS_DEMUX(object);
  // The filter was set up on the adapter, so it is shut down before the adapter is released.
  pmf_pes_filter_uninit(&demux->state->filter);
  g_object_unref(demux->state->adapter);
  for (auto &[key, stream] : demux->state->streams)
    pmf_caps_unref(stream.caps);
  delete demux->state;
  // Must come last, because GObject's own finalizer ends the object's life.
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

}  // namespace

PmfFlowReturn feed(PmfMpegPSDemux *demux, PmfBuffer *buffer) {
  PmfMpegPSDemuxState *s = demux->state;
  // The bytes before and after a gap do not belong together, so an unfinished unit is thrown away
  // rather than joined to the new data.
  if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT))
    flush_data(demux);
  // The buffer's offset applies only if its first byte becomes the adapter's first byte. With
  // bytes left over, the running offset already describes the front.
  if (pmf_adapter_available(s->adapter) == 0 && PMF_BUFFER_OFFSET_IS_VALID(buffer))
    s->adapter_offset = PMF_BUFFER_OFFSET(buffer);
  pmf_adapter_push(s->adapter, buffer);
  return process(demux);
}

void flush_data(PmfMpegPSDemux *demux) {
  PmfMpegPSDemuxState *s = demux->state;
  pmf_pes_filter_flush(&s->filter);
  pmf_adapter_clear(s->adapter);
  s->current = nullptr;
  s->current_skip = 0;
  // Makes find_start_code wait for a pack header.
  s->resync = true;
  for (auto &[key, stream] : s->streams) {
    stream.discont = true;
    // Results from before the flush must not count when flows are next combined. Pads and their
    // caps stay as they are.
    stream.last_flow = PMF_FLOW_OK;
  }
}

bool send_to_all(PmfMpegPSDemux *demux, PmfEvent *event) {
  bool sent = false;
  // Each push uses up a reference of its own, and the caller's is dropped at the end, so the event
  // must not be used after this call. With no streams the result is false.
  for (auto &[key, stream] : demux->state->streams)
    sent |= pmf_pad_push_event(stream.pad, pmf_event_ref(event)) != FALSE;
  pmf_event_unref(event);
  return sent;
}

void finish(PmfMpegPSDemux *demux) {
  PmfMpegPSDemuxState *s = demux->state;
  // A packet still being delivered is completed first, so that its data precedes the end of
  // stream.
  if (s->filter.state == STATE_DATA_PUSH)
    pmf_pes_filter_drain(&s->filter);
  if (s->streams.empty()) {
    PMF_ELEMENT_ERROR(demux, STREAM, DEMUX, (nullptr), ("no stream found before the end"));
    return;
  }
  // No further pads can appear now, even if the system header listed more streams or was never
  // seen.
  if (!s->no_more_pads) {
    s->no_more_pads = true;
    pmf_element_no_more_pads(PMF_ELEMENT(demux));
  }
  for (auto &[key, stream] : s->streams)
    if (stream.need_segment)
      send_segment(demux, &stream);
  send_to_all(demux, pmf_event_new_eos());
}

}  // namespace pmf::mpegdemux::ps

namespace pmf::mpegdemux {

gboolean pmf_qorps_demux_plugin_init(PmfPlugin *plugin) {
  if (pmf_mpegpsdemux_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_mpegpsdemux_debug, "mpegpsdemux", 0, "MPEG program stream demuxer");
  // Above mpegdemux, so that decoding bins take the demuxer that seeks and knows its duration.
  return pmf_element_register(plugin, "mpegpsdemux", PMF_RANK_PRIMARY, PMF_TYPE_MPEGPS_DEMUX);
}

}  // namespace pmf::mpegdemux

G_DEFINE_TYPE(PmfMpegPSDemux, pmf_mpegps_demux, PMF_TYPE_ELEMENT)

static void pmf_mpegps_demux_class_init(PmfMpegPSDemuxClass *klass) {
  using namespace pmf::mpegdemux::ps;
  // Kept so that change_state and finalize can call the parent class's versions.
  parent_class = PMF_ELEMENT_CLASS(pmf_mpegps_demux_parent_class);
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  for (PmfStaticPadTemplate *t :
       {&sink_template, &video_template, &audio_template, &private_template})
    pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(t));
  pmf_element_class_set_details_simple(element_class, "The Qorvane MPEG Program Stream Demuxer",
                                       "Codec/Demuxer", "Demultiplexes MPEG Program Streams",
                                       "Plumora developers");
}

static void pmf_mpegps_demux_init(PmfMpegPSDemux *demux) {
  using namespace pmf::mpegdemux::ps;
  // GObject allocates the instance without running C++ constructors, so the C++ members live in a
  // separate object that finalize deletes.
  demux->state = new PmfMpegPSDemuxState();
  PmfMpegPSDemuxState *s = demux->state;
  s->adapter = pmf_adapter_new();
  // The filter keeps working on this adapter and is given the address of the offset, so the
  // adapter has to exist first and the state object must stay where it is.
  pmf_pes_filter_init(&s->filter, s->adapter, &s->adapter_offset);
  pmf_pes_filter_set_callbacks(&s->filter, on_payload, nullptr, demux);
  // A bounded packet comes out whole: its first bytes tell what a new video stream holds.
  s->filter.gather_pes = TRUE;
  pmf_segment_init(&s->segment, PMF_FORMAT_TIME);
  demux->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(demux->sinkpad, chain);
  pmf_pad_set_event_function(demux->sinkpad, sink_event);
  pmf_pad_set_activate_function(demux->sinkpad, sink_activate);
  pmf_pad_set_activatepull_function(demux->sinkpad, sink_activate_pull);
  pmf_element_add_pad(PMF_ELEMENT(demux), demux->sinkpad);
}
