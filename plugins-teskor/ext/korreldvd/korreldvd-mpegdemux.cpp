// KrlDVDDemux, the byte-stream side: start codes, pack headers, system headers, program
// stream maps and PES packets through the shared PES filter; the stream table and its pads;
// the state changes. The time side (events, segment updates, queries, seeks) is in
// korreldvd-mpegdemuxtime.cpp.
#include "plugins-teskor/ext/korreldvd/korreldvd-mpegdemux.h"

#include <pmf/cxx/bytecursor.h>
#include <pmf/cxx/lock.h>

#include <algorithm>
#include <initializer_list>
#include <span>

#include "plugins-teskor/ext/korreldvd/korreldvd-mpegdemux_private.h"
#include "plugins-teskor/ext/korreldvd/korreldvd-psheaders.h"

// Created by pmf_qorps_demux_plugin_init, and by the type function when missing.
PMF_DEBUG_CATEGORY(pmf_qorps_demux_debug);
// Both categories are defined here but start out null. The plugin init and class_init each fill in
// whichever is still missing, so either may run first.
PMF_DEBUG_CATEGORY(pmf_qorps_pesfilter_debug);
#define PMF_CAT_DEFAULT pmf_qorps_demux_debug

namespace {

using namespace pmf::korreldvd;

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-korrel-dvd"));
PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video_%02x", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) { 1, 2, 4 }, systemstream = (boolean) "
                    "FALSE;video/x-h264"));
PmfStaticPadTemplate audio_template = PMF_STATIC_PAD_TEMPLATE(
    "audio_%02x", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1;audio/x-private1-lpcm; "
                    "audio/x-private1-ac3;audio/x-private1-dts;audio/ac3"));
PmfStaticPadTemplate subpicture_template = PMF_STATIC_PAD_TEMPLATE(
    "subpicture_%02x", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("video/x-dvd-subpicture"));
PmfStaticPadTemplate private_template =
    PMF_STATIC_PAD_TEMPLATE("private_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

// How the DVD demuxer's PES filter differs from the other demuxers'.
const PmfPESFilterVariant kDvdFilterVariant = {
    /* unbounded_fd */ FALSE,
    /* skip_headerless */ TRUE,
    /* skip_scrambled */ TRUE,
    /* parse_extension */ FALSE,
    /* empty_packet_lost_sync */ TRUE, &pmf_qorps_pesfilter_debug,
};

// A new stream takes one of these two limits as its segment_thresh, which sets how long it may go
// without data before it is sent a segment update. Video gets half a second, audio and
// sub-pictures 300 ms.
constexpr PmfClockTime kVideoThreshold = 500 * PMF_MSECOND;
constexpr PmfClockTime kOtherThreshold = 300 * PMF_MSECOND;

// The kind decides three things when a stream is made: the pad template and so the pad's name, the
// segment threshold, and whether the caps carry "systemstream".
enum class Kind { kVideo, kAudio, kSubpicture };

// One row of the stream-creation table.
struct StreamKind {
  // The same codes as the values in demux->psm: MPEG stream types as a stream map gives them, plus
  // the demuxer's own PMF_QORPS_TYPE_ values.
  gint type;
  Kind kind;
  const char *media;
  gint mpegversion;  // 0: no "mpegversion" field; -1: from the last pack header
};

// A type without a row here gets no pad, and its data is dropped. The caps built from a new row
// must also fit the static template of its kind. Several types may share one media type: 0x03 and
// 0x04 both become MPEG audio with version 1.
constexpr StreamKind kStreamKinds[] = {
    {0x01, Kind::kVideo, "video/mpeg", 1},
    {0x02, Kind::kVideo, "video/mpeg", 2},
    {0x10, Kind::kVideo, "video/mpeg", 4},
    {PMF_QORPS_TYPE_VIDEO_MPEG_PACK, Kind::kVideo, "video/mpeg", -1},
    {0x1B, Kind::kVideo, "video/x-h264", 0},
    {0x03, Kind::kAudio, "audio/mpeg", 1},
    {0x04, Kind::kAudio, "audio/mpeg", 1},
    {0x81, Kind::kAudio, "audio/x-private1-ac3", 0},
    {0x8A, Kind::kAudio, "audio/x-private1-dts", 0},
    {0x8B, Kind::kAudio, "audio/x-private1-lpcm", 0},
    {PMF_QORPS_TYPE_RAW_AC3, Kind::kAudio, "audio/ac3", 0},
    {PMF_QORPS_TYPE_SUBPICTURE, Kind::kSubpicture, "video/x-dvd-subpicture", 0},
};

const StreamKind *find_kind(gint type) {
  for (const StreamKind &k : kStreamKinds)
    if (k.type == type)
      return &k;
  // Type 0 also ends here, which is how ids that set_default_psm leaves at 0, such as 0xB0, come
  // to be refused.
  return nullptr;
}

// Set in class_init, before an instance can exist. change_state and finalize chain up through it.
PmfElementClass *parent_class = nullptr;

}  // namespace

// The type is known as "KrlDVDDemux" while its C names keep the qorps prefix: the names below
// give the type its name and nothing else.
typedef PmfQorPSDemux KrlDVDDemux;
typedef PmfQorPSDemuxClass KrlDVDDemuxClass;
// The macro pastes "Class" onto its first argument, so both typedefs above are needed, and it
// turns that argument into the registered type name. The second argument fixes the names of the
// class_init and init functions at the end of the file.
G_DEFINE_TYPE(KrlDVDDemux, pmf_qorps_demux, PMF_TYPE_ELEMENT)

namespace {

PmfQorPSDemux *demux_of(PmfPad *pad) {
  return PMF_QORPS_DEMUX(PMF_PAD_PARENT(pad));
}

// Removes |n| bytes from the head of the data, counting them in the offset.
void flush(PmfQorPSDemux *demux, guint n) {
  n = std::min(n, pmf_adapter_available(demux->adapter));
  pmf_adapter_flush(demux->adapter, n);
  // An unknown offset has to stay kNone: adding to the largest 64-bit value would wrap it round to
  // a small number that looks like a real position.
  if (demux->adapter_offset != kNone)
    demux->adapter_offset += n;
}

// Moves |n| bytes from the head of the data to the bytes kept for after the next buffer.
void save_reverse(PmfQorPSDemux *demux, guint n) {
  // In reverse playback the pieces arrive last one first, so the bytes ahead of the first start
  // code are the tail of a packet that begins in the piece still to come. chain appends them
  // behind that next buffer, which joins the packet up again.
  pmf_adapter_push(demux->rev_adapter, pmf_adapter_take_buffer(demux->adapter, n));
  if (demux->adapter_offset != kNone)
    demux->adapter_offset += n;
}

// A negative rate in the segment received on the sink pad means the disc is played backwards.
bool reverse(const PmfQorPSDemux *demux) {
  return demux->sink_segment.rate < 0;
}

// One table serves two number spaces: PES stream ids from 0xBD up, and below them the substream
// numbers found in the first payload byte of private stream 1. Entries set by a stream map or by
// raw AC-3 detection last until the next READY to PAUSED change, which calls this again.
void set_default_psm(PmfQorPSDemux *demux) {
  std::fill(std::begin(demux->psm), std::end(demux->psm), gint16(0));
  auto range = [demux](int from, int to, gint16 type) {
    for (int i = from; i <= to; i++)
      demux->psm[i] = type;
  };
  range(0x00, 0x1F, PMF_QORPS_TYPE_UNMAPPED);
  range(0x20, 0x3F, PMF_QORPS_TYPE_SUBPICTURE);
  range(0x40, 0x7F, PMF_QORPS_TYPE_UNMAPPED);
  range(0x80, 0x87, 0x81);
  range(0x88, 0x9F, 0x8A);
  range(0xA0, 0xAF, 0x8B);
  // data_cb looks inside private stream 1 for a substream number only while this entry is
  // unmapped. Giving 0xBD a type of its own would turn all its substreams into one stream.
  range(0xBD, 0xBD, PMF_QORPS_TYPE_UNMAPPED);
  range(0xC0, 0xDF, 0x03);
  range(0xE0, 0xEF, PMF_QORPS_TYPE_VIDEO_MPEG_PACK);
  range(0xF0, 0xFF, PMF_QORPS_TYPE_UNMAPPED);
}

// Streaming thread, or the state change once streaming stopped.
void reset(PmfQorPSDemux *demux) {
  // Removing the pads is only right once no data flows, since the streaming thread uses the
  // streams without a lock. Slots are set to null as they are freed, so a second call, as from
  // finalize after a state change, finds nothing left to free.
  for (int i = 0; i < PMF_QORPS_MAX_STREAMS; i++) {
    PmfQorPSStream *stream = demux->streams[i];
    if (stream == nullptr)
      continue;
    pmf_element_remove_pad(PMF_ELEMENT(demux), stream->pad);
    g_free(stream);
    demux->streams[i] = nullptr;
  }
  // It pointed into the table just emptied, so it must not outlive the streams.
  demux->current_stream = nullptr;
  if (demux->lang_codes)
    pmf_event_unref(demux->lang_codes);
  demux->lang_codes = nullptr;
  // Pads come from the data again until the next language codes.
  demux->disable_stream_creation = FALSE;
  pmf::MutexGuard guard(pmf::object_lock(demux));
  demux->scr_adjust = kInitialScrAdjust;
}

// ---- pack, system header, stream map --------------------------------------------------------

// The first |n| bytes in hand, or all of them when fewer.
std::span<const guint8> peek(PmfQorPSDemux *demux, guint n) {
  n = std::min(n, pmf_adapter_available(demux->adapter));
  // The span points into the adapter's own memory, so read what you need from it before data is
  // flushed from or added to the adapter.
  return {pmf_adapter_peek(demux->adapter, n), n};
}

// The bytes are consumed only on success. On kNeedMore the header stays at the head of the adapter
// and is parsed again from its start code when the next buffer arrives; on kLostSync chain skips
// the start code. parse_system and parse_map work the same way.
HeaderResult parse_pack(PmfQorPSDemux *demux) {
  PMF_DEBUG_OBJECT(demux, "parsing pack start");
  PackHeader h;
  // An MPEG-2 pack header has 14 fixed bytes and up to 7 stuffing bytes; the MPEG-1 form is
  // shorter, so one peek covers both.
  const HeaderResult r = parse_pack_header(peek(demux, 14 + 7), &h);
  if (r != HeaderResult::kOk) {
    if (r == HeaderResult::kLostSync)
      PMF_DEBUG_OBJECT(demux, "lost sync");
    return r;
  }
  demux->is_mpeg2_pack = h.mpeg2;
  if (h.mpeg2) {
    PMF_DEBUG_OBJECT(demux, "Found MPEG2 stream");
    PMF_LOG_OBJECT(demux, "stuffing bytes: %d", h.stuffing);
  } else {
    PMF_DEBUG_OBJECT(demux, "Found MPEG1 stream");
  }
  // The header counts the mux rate in units of 50 bytes per second: 25200 gives 1260000 bytes per
  // second. Divided by the 90000 ticks of a second, that is 14 bytes per tick, the first estimate
  // for scr_rate_n over scr_rate_d.
  const gint64 rate = gint64(h.mux_rate) * 50;
  guint64 new_scr;
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    demux->last_scr_offset = demux->adapter_offset + h.scr_offset;
    // The cast lets a negative adjustment work as well, because unsigned addition wraps to the
    // right result. With the initial adjustment an SCR of 45000 becomes 945000 ticks, or 10.5 s of
    // output time.
    new_scr = h.scr + guint64(demux->scr_adjust);
    if (demux->first_scr == kNone) {
      // first_scr keeps the raw clock value while current_scr holds the adjusted one, so code that
      // compares the two has to take scr_adjust off again.
      demux->first_scr = h.scr;
      demux->first_scr_offset = demux->last_scr_offset;
      demux->base_time = demux->sink_segment.format == PMF_FORMAT_TIME
                             ? guint64(demux->sink_segment.time)
                             : ticks_to_time(h.scr);
      demux->scr_rate_n = guint64(rate);
      demux->scr_rate_d = 90000;
    } else if (demux->last_scr_offset != demux->first_scr_offset && h.scr > demux->first_scr) {
      // Bytes per tick over the whole stream so far; a clock that went back (a new piece of
      // the disc) gives no rate rather than a zero or wrapped divisor.
      demux->scr_rate_n = demux->last_scr_offset - demux->first_scr_offset;
      demux->scr_rate_d = h.scr - demux->first_scr;
    }
    demux->current_scr = new_scr;
    demux->mux_rate = rate;
  }
  PMF_LOG_OBJECT(demux, "SCR %" G_GUINT64_FORMAT " mux rate %" G_GINT64_FORMAT, h.scr, rate);
  // This pushes events downstream, so it must run after the guard's block has ended and the object
  // lock is free.
  send_segment_updates(demux, ticks_to_time(new_scr));
  // Taken before the flush, so the count includes this pack header and everything queued behind
  // it. chain then adds the size of each further buffer.
  demux->bytes_since_scr = pmf_adapter_available(demux->adapter);
  flush(demux, h.length);
  return HeaderResult::kOk;
}

HeaderResult parse_system(PmfQorPSDemux *demux) {
  std::span<const guint8> head = peek(demux, 6);
  if (head.size() < 6)
    return HeaderResult::kNeedMore;
  // The length field counts only what follows it, so 6 is added for the 4-byte start code and the
  // 2-byte field itself.
  const guint length = pmf::load_be<guint16>(head.data() + 4) + 6u;
  SystemHeader h;
  const HeaderResult r = parse_system_header(peek(demux, length), &h);
  if (r == HeaderResult::kLostSync)
    PMF_DEBUG_OBJECT(demux, "expecting marker");
  if (r != HeaderResult::kOk)
    return r;
  PMF_LOG_OBJECT(demux, "rate bound %u, audio bound %u, video bound %u, %u streams", h.rate_bound,
                 h.audio_bound, h.video_bound, h.entries);
  flush(demux, h.length);
  return HeaderResult::kOk;
}

// Writes what the stream map says over the defaults in psm. The id is a byte, so it cannot leave
// the 256 entries. A stream that already has a pad keeps its type and caps, because the stream
// lookup goes by id alone.
struct PsmTable final : PsmSink {
  explicit PsmTable(PmfQorPSDemux *d) : demux(d) {}
  void entry(guint8 type, guint8 id, guint info) override {
    PMF_DEBUG_OBJECT(demux, "Stream type %02X with id %02X and %u bytes info", type, id, info);
    demux->psm[id] = type;
  }
  PmfQorPSDemux *demux;
};

HeaderResult parse_map(PmfQorPSDemux *demux) {
  std::span<const guint8> head = peek(demux, 6);
  if (head.size() < 6)
    return HeaderResult::kNeedMore;
  const guint length = pmf::load_be<guint16>(head.data() + 4);
  PMF_DEBUG_OBJECT(demux, "length %u", length);
  // A corrupt length is refused at once; otherwise chain would hold back the data while waiting
  // for a map that may never be complete.
  if (length > kMaxPsmLength) {
    PMF_DEBUG_OBJECT(demux, "error in PSM length");
    return HeaderResult::kLostSync;
  }
  std::span<const guint8> map = peek(demux, length + 6);
  if (map.size() >= 7)
    PMF_DEBUG_OBJECT(demux, "PSM version %u (applicable now %u)", map[6] & 0x1F, map[6] >> 7);
  PsmTable table(demux);
  guint total = 0;
  const HeaderResult r = parse_psm(map, table, &total);
  if (r == HeaderResult::kOk)
    flush(demux, total);
  return r;
}

// ---- streams and PES delivery ---------------------------------------------------------------

PmfCaps *caps_for(const PmfQorPSDemux *demux, const StreamKind &kind) {
  PmfCaps *caps = pmf_caps_new_full(pmf_structure_new_empty(kind.media), NULL);
  if (kind.mpegversion != 0) {
    const gint version = kind.mpegversion > 0 ? kind.mpegversion : demux->is_mpeg2_pack ? 2 : 1;
    pmf_caps_set_simple(caps, "mpegversion", G_TYPE_INT, version, NULL);
  }
  if (kind.kind == Kind::kVideo && kind.mpegversion != 0)
    pmf_caps_set_simple(caps, "systemstream", G_TYPE_BOOLEAN, FALSE, NULL);
  return caps;
}

// Takes over |buffer|: every way out either unrefs it or replaces it with a sub-buffer that is
// pushed. |first| marks the first chunk of a PES packet; only then are the stream and the time
// stamps chosen, and later chunks reuse current_stream.
PmfFlowReturn data_cb(PmfPESFilter *filter, gboolean first, PmfBuffer *buffer,
                      gpointer user_data) noexcept {
  auto *demux = static_cast<PmfQorPSDemux *>(user_data);
  const guint size = PMF_BUFFER_SIZE(buffer);
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  guint offset = 0;
  if (first) {
    gint id = filter->id;
    gint type = demux->psm[id];
    if (type == PMF_QORPS_TYPE_UNMAPPED && filter->start_code == 0x000001BD && size >= 2) {
      // 0x0B 0x77 is the AC-3 sync word, so the payload starts with an audio frame instead of a
      // substream number. Nothing is cut off, and the data goes out as stream 0x80.
      if (size >= 4 && data[0] == 0x0B && data[1] == 0x77) {
        PMF_DEBUG_OBJECT(demux, "Found VDR raw A52 stream");
        demux->psm[0x80] = PMF_QORPS_TYPE_RAW_AC3;
        id = 0x80;
        type = PMF_QORPS_TYPE_RAW_AC3;
      } else {
        id = data[0];
        type = demux->psm[id];
        if (type == PMF_QORPS_TYPE_SUBPICTURE) {
          offset = 1;
          PMF_LOG_OBJECT(demux, "private type 0x%02x, stream type %d", id, type);
        } else if (type != PMF_QORPS_TYPE_UNMAPPED) {
          // Only the substream number and the frame count are removed. For a payload of 81 02 00
          // 01 0B 77 the id and type are 0x81, and the pushed data starts at 00 01, so downstream
          // still gets the two bytes before the sync word.
          offset = 2;
          PMF_LOG_OBJECT(demux, "private type 0x%02x, %d frames", id, data[1]);
        }
      }
    }
    if (type == PMF_QORPS_TYPE_UNMAPPED) {
      PMF_DEBUG_OBJECT(demux, "unknown stream type %02x", id);
      // Later chunks of this packet must not land on the previous packet's stream.
      demux->current_stream = nullptr;
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    }
    {
      pmf::MutexGuard guard(pmf::object_lock(demux));
      // The filter reports a missing time stamp as -1, which must not be adjusted. A PTS of 90000
      // becomes 990000 ticks, or 11 s. A packet with no DTS uses its PTS for both.
      demux->next_pts = filter->pts != -1 ? guint64(filter->pts + demux->scr_adjust) : kNone;
      demux->next_dts =
          filter->dts != -1 ? guint64(filter->dts + demux->scr_adjust) : demux->next_pts;
    }
    PMF_LOG_OBJECT(demux, "PTS = %" G_GUINT64_FORMAT "(%" G_GINT64_FORMAT ")", demux->next_pts,
                   filter->pts);
    PMF_LOG_OBJECT(demux, "DTS = orig %" G_GINT64_FORMAT " (%" G_GUINT64_FORMAT ")", filter->dts,
                   demux->next_dts);
    demux->current_stream = pmf_qorps_demux_get_stream(demux, id, type);
    if (demux->current_stream == nullptr) {
      PMF_DEBUG_OBJECT(demux, "Dropping buffer for unknown stream id 0x%02x", id);
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    }
  }
  PmfQorPSStream *stream = demux->current_stream;
  if (stream == nullptr) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }

  guint64 current_scr;
  bool signal_no_more_pads = false;
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    // Example for the test below: with a first SCR of 90000 and an adjustment of 900000, it first
    // holds once the raw SCR passes 270000, which is 180000 ticks or two seconds later.
    current_scr = demux->current_scr;
    // Two seconds of stream seen: every stream has shown itself. (Without a clock yet there is
    // nothing to measure.)
    if (demux->need_no_more_pads && current_scr != kNone && demux->first_scr != kNone &&
        current_scr - demux->first_scr - guint64(demux->scr_adjust) > 180000) {
      // The flag is cleared under the lock but the signal waits until the lock is released, since
      // handlers may call back into the element. It is armed again on READY to PAUSED.
      demux->need_no_more_pads = FALSE;
      signal_no_more_pads = true;
    }
  }
  if (signal_no_more_pads) {
    PMF_DEBUG_OBJECT(demux, "no more pads, notifying");
    pmf_element_no_more_pads(PMF_ELEMENT(demux));
  }

  if (stream->discont) {
    PMF_LOG_OBJECT(demux, "stream is discont");
    // A discontinuity gives an unlinked pad another chance: this buffer is pushed even if the last
    // one found no peer.
    stream->notlinked = FALSE;
  } else if (stream->notlinked) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }

  if (offset >= size) {
    // Nothing left once the private header is gone.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  PmfBuffer *out = pmf_buffer_create_sub(buffer, offset, size - offset);
  pmf_buffer_unref(buffer);
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(stream->pad));
  PMF_BUFFER_TIMESTAMP(out) = ticks_to_time(demux->next_pts);
  if (current_scr != kNone) {
    const PmfClockTime scr_time = ticks_to_time(current_scr);
    // last_ts only moves forward, so a clock that steps back does not make the stream look idle.
    if (stream->last_ts == kNone || scr_time > stream->last_ts)
      stream->last_ts = scr_time;
  }
  if (stream->discont) {
    PMF_DEBUG_OBJECT(demux, "discont buffer to pad %" PMF_PTR_FORMAT " with TS %" PMF_TIME_FORMAT,
                     stream->pad, PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(out)));
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    stream->discont = FALSE;
  }
  // The time stamp belongs to the start of the packet, so further chunks of the same packet go out
  // without one.
  demux->next_pts = kNone;
  demux->next_dts = kNone;

  // Size and time are read now for the log line, because the push gives |out| away.
  const gint out_size = gint(PMF_BUFFER_SIZE(out));
  const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(out);
  const PmfFlowReturn ret = pmf_pad_push(stream->pad, out);
  PMF_LOG_OBJECT(
      demux, "pushed stream id 0x%02x type 0x%02x, time: %" PMF_TIME_FORMAT ", size %d. result: %s",
      stream->id, stream->type, PMF_TIME_ARGS(ts), out_size, pmf_flow_get_name(ret));
  if (ret == PMF_FLOW_NOT_LINKED) {
    // An unlinked pad, such as an unused sub-picture stream, must not stop the others. The result
    // is turned into OK, and later data for this stream is dropped until the next discontinuity.
    stream->notlinked = TRUE;
    return PMF_FLOW_OK;
  }
  return ret;
}

// Nothing to do here: chain itself searches for the next start code.
void resync_cb(PmfPESFilter *, gpointer) noexcept {}

// ---- chain --------------------------------------------------------------------------------

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfQorPSDemux *demux = demux_of(pad);
  if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT)) {
    PMF_DEBUG_OBJECT(demux, "Received buffer with discont flag and offset %" G_GUINT64_FORMAT,
                     PMF_BUFFER_OFFSET(buffer));
    pmf_pes_filter_drain(&demux->filter);
    for (int i = 0; i < PMF_QORPS_MAX_STREAMS; i++) {
      if (PmfQorPSStream *stream = demux->streams[i]) {
        stream->discont = TRUE;
        PMF_LOG_OBJECT(demux, "marked stream as discont %d", stream->id);
      }
    }
    // Going forward, the old clock says nothing about the data after the break, so it is unknown
    // until the next pack header. In reverse the last clock value is kept.
    if (!reverse(demux)) {
      pmf::MutexGuard guard(pmf::object_lock(demux));
      demux->current_scr = kNone;
      demux->bytes_since_scr = 0;
    }
  }
  demux->adapter_offset = PMF_BUFFER_OFFSET(buffer);
  demux->bytes_since_scr += PMF_BUFFER_SIZE(buffer);
  pmf_adapter_push(demux->adapter, buffer);
  // The saved bytes go behind the new buffer because in stream order they follow it.
  if (const guint saved = pmf_adapter_available(demux->rev_adapter)) {
    PMF_DEBUG_OBJECT(demux, "appending %u saved bytes", saved);
    pmf_adapter_push(demux->adapter, pmf_adapter_take_buffer(demux->rev_adapter, saved));
  }

  // The last buffer ended inside a packet, so the adapter starts with payload. It has to go to the
  // filter before the scan below, which would otherwise throw it away as garbage. After a lost
  // sync the scan takes over.
  if (demux->filter.state == STATE_DATA_PUSH || demux->filter.state == STATE_DATA_SKIP) {
    const PmfFlowReturn ret = pmf_pes_filter_process(&demux->filter);
    if (ret == PMF_FLOW_NEED_MORE_DATA)
      return PMF_FLOW_OK;
    if (ret != PMF_FLOW_OK && ret != PMF_FLOW_LOST_SYNC)
      return ret;
  }

  PmfFlowReturn ret = PMF_FLOW_OK;
  // True until the first pack, system header, map or PES packet of this call. Only bytes before
  // that point are saved in reverse; garbage found later is dropped.
  bool first = true;
  for (;;) {
    const guint avail = pmf_adapter_available(demux->adapter);
    if (avail <= 3) {
      PMF_LOG_OBJECT(demux, "we need more data for resync %d", avail);
      return ret;
    }
    guint32 code = pmf::load_be<guint32>(pmf_adapter_peek(demux->adapter, 4));
    if ((code & 0xFFFFFF00u) != 0x100u) {
      const guint found =
          pmf_adapter_masked_scan_uint32(demux->adapter, 0xFFFFFF00u, 0x100u, 0, avail);
      // Without a match the last 4 bytes stay, since a start code may continue in the next buffer:
      // of 100 bytes, 96 go and 4 remain.
      const guint skip = found == G_MAXUINT ? avail - 4 : found;
      if (skip > 0) {
        if (first && reverse(demux)) {
          PMF_DEBUG_OBJECT(demux, "reverse saving %d bytes", skip);
          save_reverse(demux, skip);
        } else {
          PMF_LOG_OBJECT(demux, "flushing %d bytes", skip);
          flush(demux, skip);
        }
      }
      if (found == G_MAXUINT) {
        PMF_LOG_OBJECT(demux, "No resync after skipping %d", skip);
        return ret;
      }
      code = pmf::load_be<guint32>(pmf_adapter_peek(demux->adapter, 4));
    }
    demux->last_sync_code = code;

    HeaderResult header = HeaderResult::kOk;
    switch (code) {
      case 0x000001B9:
        // Program end: what follows is another program stream (the next piece of the disc).
        PMF_DEBUG_OBJECT(demux, "program end code, parsing on");
        flush(demux, 4);
        continue;
      case 0x000001BA:
        header = parse_pack(demux);
        break;
      case 0x000001BB:
        header = parse_system(demux);
        break;
      case 0x000001BC:
        header = parse_map(demux);
        break;
      default: {
        const guint id = code & 0xFF;
        // These ids are the private, padding, audio and video PES packets, which the filter parses
        // from the start code on.
        if (id >= 0xBD && id <= 0xEF) {
          first = false;
          ret = pmf_pes_filter_process(&demux->filter);
          if (ret == PMF_FLOW_NEED_MORE_DATA)
            return PMF_FLOW_OK;
          if (ret == PMF_FLOW_LOST_SYNC) {
            PMF_LOG_OBJECT(demux, "flushing 3 bytes");
            // Dropping 3 bytes, not 4, is enough to get past this start code, and it keeps the id
            // byte. If that byte is 00 it may itself be the first byte of the next start code.
            flush(demux, 3);
            ret = PMF_FLOW_OK;
          }
          continue;
        }
        PMF_LOG_OBJECT(demux, "sync_code=%08x, non PES sync found, continuing", code);
        if (first && reverse(demux)) {
          PMF_LOG_OBJECT(demux, "saving 3 bytes");
          save_reverse(demux, 3);
        } else {
          PMF_LOG_OBJECT(demux, "flushing 3 bytes");
          flush(demux, 3);
        }
        continue;
      }
    }
    first = false;
    ret = PMF_FLOW_OK;
    if (header == HeaderResult::kNeedMore) {
      PMF_LOG_OBJECT(demux, "need more data");
      return PMF_FLOW_OK;
    }
    if (header == HeaderResult::kLostSync) {
      PMF_LOG_OBJECT(demux, "flushing 3 bytes");
      flush(demux, 3);
    }
  }
}

// ---- state --------------------------------------------------------------------------------

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfQorPSDemux *demux = PMF_QORPS_DEMUX(element);
  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY:
      demux->adapter = pmf_adapter_new();
      demux->rev_adapter = pmf_adapter_new();
      demux->adapter_offset = kNone;
      // The filter reads from the same adapter and shares the offset through a pointer, so both
      // sides work on one queue and one position.
      pmf_pes_filter_init_variant(&demux->filter, demux->adapter, &demux->adapter_offset,
                                  &kDvdFilterVariant);
      pmf_pes_filter_set_callbacks(&demux->filter, data_cb, resync_cb, demux);
      demux->filter.gather_pes = TRUE;
      {
        pmf::MutexGuard guard(pmf::object_lock(demux));
        demux->first_scr = demux->current_scr = demux->base_time = kNone;
        demux->scr_rate_n = demux->scr_rate_d = kNone;
      }
      demux->bytes_since_scr = 0;
      break;
    case PMF_STATE_CHANGE_READY_TO_PAUSED: {
      pmf::MutexGuard guard(pmf::object_lock(demux));
      demux->current_scr = demux->first_scr = demux->base_time = kNone;
      demux->scr_rate_n = demux->scr_rate_d = kNone;
      demux->mux_rate = -1;
    }
      demux->next_pts = demux->next_dts = kNone;
      demux->bytes_since_scr = 0;
      demux->need_no_more_pads = TRUE;
      set_default_psm(demux);
      pmf_segment_init(&demux->sink_segment, PMF_FORMAT_UNDEFINED);
      pmf_segment_init(&demux->src_segment, PMF_FORMAT_TIME);
      break;
    default:
      break;
  }
  const PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  switch (transition) {
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      reset(demux);
      break;
    case PMF_STATE_CHANGE_READY_TO_NULL:
      // The filter was set up on the adapter, so it is shut down before the adapter is released.
      pmf_pes_filter_uninit(&demux->filter);
      g_clear_object(&demux->adapter);
      g_clear_object(&demux->rev_adapter);
      break;
    default:
      break;
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfQorPSDemux *demux = PMF_QORPS_DEMUX(object);
  // reset walks the table, so it has to run before the table is freed.
  reset(demux);
  g_free(demux->streams);
  demux->streams = nullptr;
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

}  // namespace

PmfQorPSStream *pmf_qorps_demux_get_stream(PmfQorPSDemux *demux, gint id, gint type) {
  g_return_val_if_fail(id >= 0 && id < PMF_QORPS_MAX_STREAMS, nullptr);
  // An existing stream is returned whatever |type| says and even while stream creation is off. The
  // table owns it, so the caller must not free it.
  if (PmfQorPSStream *stream = demux->streams[id])
    return stream;
  if (demux->disable_stream_creation)
    return nullptr;
  const StreamKind *kind = find_kind(type);
  if (kind == nullptr) {
    PMF_DEBUG_OBJECT(demux, "unknown stream id 0x%02x type 0x%02x", id, type);
    return nullptr;
  }
  PmfStaticPadTemplate *templ = kind->kind == Kind::kVideo   ? &video_template
                                : kind->kind == Kind::kAudio ? &audio_template
                                                             : &subpicture_template;
  // The id fills in the template's name: audio id 0x81 gives a pad called "audio_81".
  gchar *name = g_strdup_printf(templ->name_template, id);
  PmfPad *pad = pmf_pad_new_from_static_template(templ, name);
  g_free(name);
  pmf_pad_set_event_function(pad, src_event);
  pmf_pad_set_query_function(pad, src_query);
  pmf_pad_use_fixed_caps(pad);
  PmfCaps *caps = caps_for(demux, *kind);
  pmf_pad_set_caps(pad, caps);
  pmf_caps_unref(caps);

  auto *stream = static_cast<PmfQorPSStream *>(g_malloc0(sizeof(PmfQorPSStream)));
  stream->pad = pad;
  stream->id = id;
  stream->type = type;
  // Makes the first buffer on the new pad carry the discont flag.
  stream->discont = TRUE;
  stream->notlinked = FALSE;
  stream->last_seg_start = kNone;
  stream->last_ts = kNone;
  stream->segment_thresh = kind->kind == Kind::kVideo ? kVideoThreshold : kOtherThreshold;
  // Stored before the pad is added, so the table already holds the stream when the pad becomes
  // visible to the outside.
  demux->streams[id] = stream;

  PMF_DEBUG_OBJECT(demux, "adding pad for stream id 0x%02x type 0x%02x", id, type);
  // The element is already running when streams turn up, so the pad must be active before it is
  // added and data is pushed on it.
  pmf_pad_set_active(pad, TRUE);
  pmf_element_add_pad(PMF_ELEMENT(demux), pad);
  return stream;
}

gboolean pmf_qorps_demux_plugin_init(PmfPlugin *) {
  if (pmf_qorps_demux_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_qorps_demux_debug, "krldvddemux", 0,
                            "MPEG program stream demuxer debug");
  if (pmf_qorps_pesfilter_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_qorps_pesfilter_debug, "krlpesfilter", 0,
                            "MPEG program stream PES filter debug");
  return TRUE;
}

static void pmf_qorps_demux_class_init(PmfQorPSDemuxClass *klass) {
  parent_class = PMF_ELEMENT_CLASS(pmf_qorps_demux_parent_class);
  // Needed as well as the plugin init because the element can be made by its type alone, without
  // that function having run.
  if (pmf_qorps_demux_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_qorps_demux_debug, "krldvddemux", 0,
                            "MPEG program stream demultiplexer element");
  if (pmf_qorps_pesfilter_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_qorps_pesfilter_debug, "krlpesfilter", 0,
                            "MPEG program stream PES filter debug");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  for (PmfStaticPadTemplate *t :
       {&sink_template, &video_template, &audio_template, &subpicture_template, &private_template})
    pmf_element_class_add_static_pad_template(element_class, t);
  pmf_element_class_set_details_simple(element_class, "MPEG Program Demuxer", "Codec/Demuxer",
                                       "Demultiplexes MPEG Program Streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_qorps_demux_init(PmfQorPSDemux *demux) {
  demux->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(demux->sinkpad, chain);
  pmf_pad_set_event_function(demux->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(demux), demux->sinkpad);
  // The zeroed memory matters: a null slot means "no such stream" to the lookup and to reset.
  demux->streams =
      static_cast<PmfQorPSStream **>(g_malloc0(sizeof(PmfQorPSStream *) * PMF_QORPS_MAX_STREAMS));
  demux->scr_adjust = kInitialScrAdjust;
  demux->adapter_offset = kNone;
  demux->first_scr = demux->current_scr = demux->base_time = kNone;
  demux->scr_rate_n = demux->scr_rate_d = kNone;
  demux->mux_rate = -1;
  demux->next_pts = demux->next_dts = kNone;
  pmf_segment_init(&demux->sink_segment, PMF_FORMAT_UNDEFINED);
  pmf_segment_init(&demux->src_segment, PMF_FORMAT_TIME);
}
