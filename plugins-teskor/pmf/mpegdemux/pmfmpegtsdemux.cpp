// "mpegtsdemux": reads the PAT and the chosen programme's PMT with the section filter, cuts
// each elementary PID into PES packets with a PES filter and pushes their payloads on a pad
// per PID. Time stamps run from the first time stamp of the stream (the first packet's decoding
// time, or its presentation time). Where upstream lets it pull, it reads the file itself: the
// duration is the span from the first to the last PCR, and a time seek bisects the file on
// PCRs.
#include "plugins-teskor/pmf/mpegdemux/pmfmpegtsdemux.h"

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfbytewriter.h>
#include <pmf/base/pmfflowcombine.h>
#include <pmf/cxx/bytecursor.h>
#include <pmf/cxx/lock.h>
#include <pmf/mpegdemux/mpegdemux-pesfilter.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "plugins-teskor/pmf/mpegdemux/mpegpullscan.h"
#include "plugins-teskor/pmf/mpegdemux/mpegstreamtypes.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtspcr.h"
#include "plugins-teskor/pmf/mpegdemux/pmfsectionfilter.h"
#include "plugins-teskor/pmf/mpegdemux/qortspatinfo.h"
#include "plugins-teskor/pmf/mpegdemux/qortspmtinfo.h"
#include "plugins-teskor/pmf/mpegtsdemux/payload_parsers.h"

PmfDebugCategory *pmf_mpegtsdemux_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_mpegtsdemux_debug

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/mpegts"));
PmfStaticPadTemplate video_template = PMF_STATIC_PAD_TEMPLATE(
    "video_%04x", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) { 1, 2, 4 }, systemstream = (boolean) FALSE; "
                    "video/x-h264, stream-format = (string) byte-stream"));
PmfStaticPadTemplate audio_template = PMF_STATIC_PAD_TEMPLATE(
    "audio_%04x", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1; "
                    "audio/mpeg, mpegversion = (int) 4, stream-format = (string) adts; "
                    "audio/x-ac3"));
PmfStaticPadTemplate private_template =
    PMF_STATIC_PAD_TEMPLATE("private_%04x", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_PROGRAM_NUMBER, PROP_PAT_INFO, PROP_PMT_INFO };

constexpr gint kDefaultProgramNumber = -1;
constexpr guint16 kNoPid = 0xFFFF;
constexpr gint64 kWrap33 = gint64(1) << 33;
// The transport packet proper: 188 bytes from the sync byte. The packetizer cuts 192-byte
// packets (M2TS) from one sync byte to the next, so that their last four bytes are the next
// packet's time-code prefix, and 204-byte packets with their 16 parity bytes at the end.
constexpr guint kTransportPacketSize = 188;
constexpr guint kTimeCodedPacketSize = 192;
// Pull mode: bytes read at a time, and bytes searched for a PCR at each step of the duration
// scan and the seek's bisection (programmes carry a PCR at least every 100 ms).
constexpr guint kBlockSize = 188 * 256;
constexpr guint kScanSize = 188 * 2048;
// A seek starts reading this much before the time asked, so that the key frame before it is
// read too; what comes before the time asked is clipped by the segment.
constexpr PmfClockTime kSeekPreroll = PMF_SECOND;
constexpr guint64 kNoPcr = G_MAXUINT64;

using Kind = pmf::mpegdemux::StreamKind;
using pmf::mpegdemux::StreamType;

// DVB programmes mark AC-3 as private data with an AC-3 descriptor.
constexpr StreamType kDvbAc3 = {0x06, Kind::kAudio, "audio/x-ac3"};

const StreamType *find_stream_type(guint8 type, bool dvb_ac3) {
  if (type == 0x06 && dvb_ac3)
    return &kDvbAc3;
  return pmf::mpegdemux::find_stream_type(type);
}

using KeyframeFinder = gboolean (*)(guint32 *, MpegTSPacketizerPacket *, gboolean *);

// The key-frame finder of a video stream type, or nullptr.
KeyframeFinder keyframe_finder(guint8 type) {
  switch (type) {
    case 0x01:
    case 0x02:
      return pmf_tsdemux_has_mpeg2_keyframe;
    case 0x1B:
      return pmf_tsdemux_has_h264_keyframe;
    default:
      return nullptr;
  }
}

struct Stream {
  PmfMpegTSDemux *demux = nullptr;
  guint16 pid = 0;
  Kind kind = Kind::kPrivate;
  // Video: each PES packet goes out whole, flagged as a key frame or a delta unit once the
  // finder has looked at its transport packets.
  KeyframeFinder finder = nullptr;
  // Video: the packet's payload, gathered from its transport packets into one block of memory
  // that goes out as its buffer (each byte copied once, no buffer per transport packet); the
  // block starts with the room the packet before took.
  bool gathers = false;
  PmfByteWriter pending{};
  guint pending_last = 0;
  PmfClockTime pending_ts = PMF_CLOCK_TIME_NONE;
  guint32 scan_state = 0xFFFFFFFFu;
  gboolean need_more = FALSE;
  bool keyframe = false;
  PmfPESFilter filter{};
  PmfPad *pad = nullptr;  // owned by the element once added
  PmfCaps *caps = nullptr;
  bool started = false;  // a packet start was seen
  bool segment_sent = false;
  PmfFlowReturn last_flow = PMF_FLOW_OK;
  guint buffers_sent = 0;

  ~Stream() {
    pmf_byte_writer_reset(&pending);
    pmf_pes_filter_uninit(&filter);
    if (caps)
      pmf_caps_unref(caps);
  }
};

// The element's state. The object lock guards program_number, pat_info and pmt_info; the rest
// is the streaming thread's, and the state change's once streaming stopped.
struct Priv {
  gint program_number = kDefaultProgramNumber;
  GValueArray *pat_info = nullptr;
  MpegTsPmtInfo *pmt_info = nullptr;

  MpegTSPacketizer *packetizer = mpegts_packetizer_new();
  PmfSectionFilter pat_filter{};
  PmfSectionFilter pmt_filter{};
  gint current_program = -1;
  guint16 pmt_pid = kNoPid;
  guint16 pcr_pid = kNoPid;
  gint pmt_version = -1;
  gint64 base = -1;  // 90 kHz time of the stream's first time stamp
  // The output segment: set by a seek while streaming is stopped, read by the streaming thread.
  PmfSegment segment{};
  // Pull mode: the upstream size in bytes, the next read position, and the first PCR (on
  // |scan_pid|), which the bisection measures from.
  bool pull_mode = false;
  gint64 upstream_size = -1;
  guint64 read_offset = 0;
  guint64 first_pcr = kNoPcr;
  gint scan_pid = -1;
  pmf::ObjectLocked<PmfClockTime> duration{PMF_CLOCK_TIME_NONE};  // under the object lock
  std::map<guint16, std::unique_ptr<Stream>> streams;
  std::vector<Stream *> order;  // in pad order, for the combined flow

  Priv() {
    pmf_section_filter_init(&pat_filter);
    pmf_section_filter_init(&pmt_filter);
    pmf_segment_init(&segment, PMF_FORMAT_TIME);
  }
  ~Priv() {
    pmf_section_filter_uninit(&pat_filter);
    pmf_section_filter_uninit(&pmt_filter);
    g_object_unref(packetizer);
    if (pat_info)
      g_value_array_free(pat_info);
    if (pmt_info)
      g_object_unref(pmt_info);
  }
};

Priv *priv_of(PmfMpegTSDemux *demux) {
  return static_cast<Priv *>(demux->priv);
}

PmfMpegTSDemux *demux_of(PmfPad *pad) {
  return PMF_MPEGTS_DEMUX(PMF_PAD_PARENT(pad));
}

}  // namespace

G_DEFINE_TYPE(PmfMpegTSDemux, pmf_mpegts_demux, PMF_TYPE_ELEMENT)

namespace {

// --- streams and pads -----------------------------------------------------------------------

void remove_streams(PmfMpegTSDemux *demux, bool push_eos) {
  Priv *priv = priv_of(demux);
  auto streams = std::exchange(priv->streams, {});
  priv->order.clear();
  for (auto &[pid, stream] : streams) {
    if (stream->pad == nullptr)
      continue;
    if (push_eos)
      pmf_pad_push_event(stream->pad, pmf_event_new_eos());
    pmf_pad_set_active(stream->pad, FALSE);
    pmf_element_remove_pad(PMF_ELEMENT(demux), stream->pad);
  }
}

void reset(PmfMpegTSDemux *demux) {
  Priv *priv = priv_of(demux);
  mpegts_packetizer_clear(priv->packetizer);
  pmf_section_filter_clear(&priv->pat_filter);
  pmf_section_filter_clear(&priv->pmt_filter);
  priv->current_program = -1;
  priv->pmt_pid = kNoPid;
  priv->pcr_pid = kNoPid;
  priv->pmt_version = -1;
  priv->base = -1;
  pmf_segment_init(&priv->segment, PMF_FORMAT_TIME);
  priv->pull_mode = false;
  priv->upstream_size = -1;
  priv->read_offset = 0;
  priv->first_pcr = kNoPcr;
  priv->scan_pid = -1;
  pmf::object_lock(demux)->lock();
  priv->duration.get(demux) = PMF_CLOCK_TIME_NONE;
  GValueArray *pat = std::exchange(priv->pat_info, nullptr);
  MpegTsPmtInfo *pmt = std::exchange(priv->pmt_info, nullptr);
  pmf::object_lock(demux)->unlock();
  if (pat)
    g_value_array_free(pat);
  if (pmt)
    g_object_unref(pmt);
}

PmfFlowReturn combine_flows(PmfMpegTSDemux *demux, Stream *stream, PmfFlowReturn flow) {
  stream->last_flow = flow;
  const PmfFlowReturn ret = pmf::combine_flows_with_grace(flow, priv_of(demux)->order);
  if (ret == PMF_FLOW_NOT_LINKED)
    PMF_DEBUG_OBJECT(demux, "all pads combined have not-linked flow");
  return ret;
}

// Pushes |buffer| (transfer full) on the stream's pad, the segment first.
PmfFlowReturn push_out(Stream *stream, PmfBuffer *buffer) {
  PmfMpegTSDemux *demux = stream->demux;
  pmf_buffer_set_caps(buffer, stream->caps);
  if (!stream->segment_sent) {
    const PmfSegment &seg = priv_of(demux)->segment;
    pmf_pad_push_event(stream->pad, pmf_event_new_new_segment(FALSE, seg.rate, PMF_FORMAT_TIME,
                                                              seg.start, seg.stop, seg.start));
    stream->segment_sent = true;
  }
  const PmfFlowReturn ret = pmf_pad_push(stream->pad, buffer);
  ++stream->buffers_sent;
  return combine_flows(demux, stream, ret);
}

// Sends the video PES packet gathered so far.
PmfFlowReturn push_pending(Stream *stream) {
  if (!stream->gathers || pmf_byte_writer_get_size(&stream->pending) == 0)
    return PMF_FLOW_OK;
  stream->pending_last = pmf_byte_writer_get_size(&stream->pending);
  PmfBuffer *buffer = pmf_byte_writer_reset_and_get_buffer(&stream->pending);
  PMF_BUFFER_TIMESTAMP(buffer) = std::exchange(stream->pending_ts, PMF_CLOCK_TIME_NONE);
  if (stream->finder && !stream->keyframe)
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  return push_out(stream, buffer);
}

// Adds |size| bytes to the video PES packet |stream| gathers.
void gather(Stream *stream, const guint8 *data, guint size) {
  PmfByteWriter *pending = &stream->pending;
  if (pmf_byte_writer_get_size(pending) == 0)
    pmf_byte_writer_ensure_free_space(pending, MAX(stream->pending_last, size));
  if (!pmf_byte_writer_put_data(pending, data, size))
    PMF_WARNING("no memory for a PES packet of %u bytes and more, %u bytes dropped",
                pmf_byte_writer_get_size(pending), size);
}

// The time of the PES packet whose header |filter| read last, PMF_CLOCK_TIME_NONE without a
// presentation time.
PmfClockTime pes_time(Stream *stream, const PmfPESFilter *filter) {
  Priv *priv = priv_of(stream->demux);
  PmfClockTime ts = PMF_CLOCK_TIME_NONE;
  if (filter->pts >= 0) {
    // The stream starts at its first packet's decoding time (its presentation time when it
    // has none), which comes before every presentation time after it.
    if (priv->base < 0)
      priv->base = filter->dts >= 0 ? filter->dts : filter->pts;
    // The 33-bit counter read against the first PCR, so that it may wrap.
    gint64 ticks = (filter->pts - priv->base) & (kWrap33 - 1);
    if (ticks >= kWrap33 / 2)
      ticks -= kWrap33;
    ts = static_cast<PmfClockTime>(MAX(ticks, 0)) * 100000 / 9;
  }
  return ts;
}

// The PES filter's data callback: one payload chunk of |stream|.
PmfFlowReturn on_pes_data(PmfPESFilter *filter, gboolean first, PmfBuffer *buffer,
                          gpointer user_data) noexcept {
  auto *stream = static_cast<Stream *>(user_data);
  const PmfClockTime ts = first ? pes_time(stream, filter) : PMF_CLOCK_TIME_NONE;
  if (stream->gathers) {
    if (first)
      stream->pending_ts = ts;
    gather(stream, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  buffer = pmf_buffer_make_metadata_writable(buffer);
  PMF_BUFFER_TIMESTAMP(buffer) = ts;
  return push_out(stream, buffer);
}

// The source pads' seeks and queries (below, with pull mode).
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept;
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept;

void add_stream(PmfMpegTSDemux *demux, guint16 pid, guint8 type, bool dvb_ac3) {
  Priv *priv = priv_of(demux);
  const StreamType *st = find_stream_type(type, dvb_ac3);
  auto stream = std::make_unique<Stream>();
  stream->demux = demux;
  stream->pid = pid;
  stream->kind = st ? st->kind : Kind::kPrivate;
  if (stream->kind == Kind::kVideo) {
    stream->finder = keyframe_finder(type);
    stream->gathers = true;
    pmf_byte_writer_init(&stream->pending);
  }
  pmf_pes_filter_init(&stream->filter, nullptr, nullptr);
  pmf_pes_filter_set_callbacks(&stream->filter, on_pes_data, nullptr, stream.get());
  const char *prefix = stream->kind == Kind::kVideo   ? "video"
                       : stream->kind == Kind::kAudio ? "audio"
                                                      : "private";
  gchar *name = g_strdup_printf("%s_%04x", prefix, pid);
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(demux);
  gchar *templ_name = g_strdup_printf("%s_%%04x", prefix);
  stream->pad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, templ_name), name);
  g_free(templ_name);
  g_free(name);
  pmf_pad_use_fixed_caps(stream->pad);
  pmf_pad_set_event_function(stream->pad, src_event);
  pmf_pad_set_query_function(stream->pad, src_query);
  pmf_pad_set_element_private(stream->pad, stream.get());
  pmf_pad_set_active(stream->pad, TRUE);
  if (st) {
    stream->caps = pmf_caps_from_string(st->caps);
    pmf_pad_set_caps(stream->pad, stream->caps);
  }
  PMF_DEBUG_OBJECT(demux, "stream 0x%04x of type 0x%02x", pid, type);
  priv->order.push_back(stream.get());
  Stream *raw = stream.get();
  priv->streams[pid] = std::move(stream);
  pmf_element_add_pad(PMF_ELEMENT(demux), raw->pad);
}

// --- tables ---------------------------------------------------------------------------------

void read_pat(PmfMpegTSDemux *demux, const guint8 *data, guint size) {
  Priv *priv = priv_of(demux);
  if (size < 12 || data[0] != 0x00)
    return;
  GValueArray *entries = g_value_array_new(0);
  pmf::ByteCursor c(data + 8, size - 12);
  PMF_OBJECT_LOCK(demux);
  const gint wanted = priv->program_number;
  PMF_OBJECT_UNLOCK(demux);
  gint program = -1;
  guint16 pmt_pid = kNoPid;
  while (c.remaining() >= 4) {
    const guint16 number = c.u16_be();
    const guint16 pid = c.u16_be() & 0x1FFF;
    if (number == 0)
      continue;  // the network PID
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_OBJECT);
    g_value_take_object(&v, mpegts_pat_info_new(number, pid));
    g_value_array_append(entries, &v);
    g_value_unset(&v);
    if ((wanted < 0 && program < 0) || wanted == number) {
      program = number;
      pmt_pid = pid;
    }
  }
  PMF_OBJECT_LOCK(demux);
  GValueArray *old = std::exchange(priv->pat_info, entries);
  PMF_OBJECT_UNLOCK(demux);
  if (old)
    g_value_array_free(old);
  if (program >= 0 && (program != priv->current_program || pmt_pid != priv->pmt_pid)) {
    PMF_DEBUG_OBJECT(demux, "following programme %d, PMT on PID 0x%04x", program, pmt_pid);
    priv->current_program = program;
    priv->pmt_pid = pmt_pid;
    priv->pmt_version = -1;
    pmf_section_filter_clear(&priv->pmt_filter);
  }
}

void read_pmt(PmfMpegTSDemux *demux, const guint8 *data, guint size) {
  Priv *priv = priv_of(demux);
  if (size < 16 || data[0] != 0x02)
    return;
  const guint16 program = pmf::load_be<guint16>(data + 3);
  const gint version = (data[5] >> 1) & 0x1F;
  if (program != priv->current_program || version == priv->pmt_version)
    return;
  priv->pmt_version = version;
  pmf::ByteCursor c(data + 8, size - 12);
  priv->pcr_pid = c.u16_be() & 0x1FFF;
  MpegTsPmtInfo *info = mpegts_pmt_info_new(program, priv->pcr_pid, static_cast<guint8>(version));
  pmf::ByteCursor program_info = c.sub(c.u16_be() & 0x0FFF);
  while (program_info.remaining() >= 2) {
    const auto start = program_info.rest();
    program_info.u8();
    const guint len = program_info.u8();
    if (!program_info.has(len))
      break;
    program_info.skip(len);
    mpegts_pmt_info_add_descriptor(info, reinterpret_cast<const gchar *>(start.data()), len + 2);
  }
  const bool first_map = priv->streams.empty();
  while (c.remaining() >= 5 && c.ok()) {
    const guint8 type = c.u8();
    const guint16 pid = c.u16_be() & 0x1FFF;
    pmf::ByteCursor es_info = c.sub(c.u16_be() & 0x0FFF);
    if (!c.ok())
      break;
    MpegTsPmtStreamInfo *si = mpegts_pmt_stream_info_new(pid, type);
    bool dvb_ac3 = false;
    while (es_info.remaining() >= 2) {
      const auto start = es_info.rest();
      const guint8 tag = es_info.u8();
      const guint len = es_info.u8();
      if (!es_info.has(len))
        break;
      const auto body = es_info.rest().first(len);
      es_info.skip(len);
      mpegts_pmt_stream_info_add_descriptor(si, reinterpret_cast<const gchar *>(start.data()),
                                            len + 2);
      if (tag == 0x6A)
        dvb_ac3 = true;
      if (tag == 0x05 && len >= 4 && memcmp(body.data(), "AC-3", 4) == 0)
        dvb_ac3 = true;
      if (tag == 0x0A) {
        for (guint i = 0; i + 4 <= len; i += 4)
          mpegts_pmt_stream_info_add_language(
              si, g_strndup(reinterpret_cast<const gchar *>(body.data() + i), 3));
      }
    }
    mpegts_pmt_info_add_stream(info, si);
    if (pid != priv->pmt_pid && pid != 0 && priv->streams.count(pid) == 0)
      add_stream(demux, pid, type, dvb_ac3);
  }
  PMF_OBJECT_LOCK(demux);
  MpegTsPmtInfo *old = std::exchange(priv->pmt_info, info);
  PMF_OBJECT_UNLOCK(demux);
  if (old)
    g_object_unref(old);
  g_object_notify(G_OBJECT(demux), "pmt-info");
  if (first_map && !priv->streams.empty())
    pmf_element_no_more_pads(PMF_ELEMENT(demux));
}

// One payload of a PSI PID into its section filter; reads the section once it is whole.
void handle_psi(PmfMpegTSDemux *demux, PmfSectionFilter *filter, MpegTSPacketizerPacket *packet) {
  if (!mpegts_packetizer_take_packet_buffer(priv_of(demux)->packetizer, packet))
    return;
  const guint8 *p = packet->payload;
  const guint8 *end = packet->data_end;
  if (p == nullptr || p >= end)
    return;
  if (packet->payload_unit_start_indicator) {
    const guint pointer = p[0];
    if (pointer + 1u >= static_cast<guint>(end - p))
      return;
    p += 1 + pointer;
  }
  PmfBuffer *buffer = pmf_buffer_create_sub(
      packet->buffer, static_cast<guint>(p - packet->data_start), static_cast<guint>(end - p));
  if (!pmf_section_filter_push(filter, packet->payload_unit_start_indicator,
                               packet->continuity_counter, buffer))
    return;
  PmfBuffer *section = pmf_adapter_take_buffer(filter->adapter, filter->section_length + 3u);
  pmf_section_filter_clear(filter);
  if (section == nullptr)
    return;
  if (mpegts_packetizer_section_crc_is_valid(section)) {
    if (filter == &priv_of(demux)->pat_filter)
      read_pat(demux, PMF_BUFFER_DATA(section), PMF_BUFFER_SIZE(section));
    else
      read_pmt(demux, PMF_BUFFER_DATA(section), PMF_BUFFER_SIZE(section));
  } else {
    PMF_DEBUG_OBJECT(demux, "section with a bad CRC dropped");
  }
  pmf_buffer_unref(section);
}

// Where |stream| gathers the payload of a PES packet whose header is read and whose rest takes
// all of |size| bytes, the filter's work on them, done in place: the bytes go to the gathered
// packet (the packet's time with the first of them), and the filter counts them off. FALSE
// when the filter has to look at them (a header to read, bytes queued before, a packet that
// ends within them).
bool gather_in_place(Stream *stream, const guint8 *data, guint size) {
  PmfPESFilter *filter = &stream->filter;
  if (!stream->gathers || filter->state != STATE_DATA_PUSH || filter->adapter_offset != nullptr ||
      (!filter->unbounded_packet && size > filter->length) ||
      pmf_adapter_available(filter->adapter) > 0)
    return false;
  if (!filter->unbounded_packet) {
    filter->length = static_cast<guint16>(filter->length - size);
    if (filter->length == 0)
      filter->state = STATE_HEADER_PARSE;
  }
  if (std::exchange(filter->first, FALSE))
    stream->pending_ts = pes_time(stream, filter);
  gather(stream, data, size);
  return true;
}

PmfFlowReturn handle_pes(PmfMpegTSDemux *demux, Stream *stream, MpegTSPacketizerPacket *packet) {
  if (packet->payload == nullptr || packet->payload >= packet->data_end)
    return PMF_FLOW_OK;
  PmfPESFilter *filter = &stream->filter;
  if (packet->payload_unit_start_indicator) {
    const PmfFlowReturn pushed = push_pending(stream);
    if (pushed != PMF_FLOW_OK)
      return pushed;
    stream->scan_state = 0xFFFFFFFFu;
    stream->need_more = TRUE;
    stream->keyframe = false;
    // A new packet ends the one in progress (video packets have no length).
    if (filter->state != STATE_HEADER_PARSE || pmf_adapter_available(filter->adapter) > 0)
      pmf_pes_filter_flush(filter);
    stream->started = true;
  }
  if (!stream->started)
    return PMF_FLOW_OK;
  if (stream->finder && stream->need_more &&
      stream->finder(&stream->scan_state, packet, &stream->need_more))
    stream->keyframe = true;
  if (gather_in_place(stream, packet->payload,
                      static_cast<guint>(packet->data_end - packet->payload)))
    return PMF_FLOW_OK;
  if (!mpegts_packetizer_take_packet_buffer(priv_of(demux)->packetizer, packet))
    return PMF_FLOW_OK;
  const guint8 *p = packet->payload;
  PmfBuffer *buffer =
      pmf_buffer_create_sub(packet->buffer, static_cast<guint>(p - packet->data_start),
                            static_cast<guint>(packet->data_end - p));
  PmfFlowReturn ret = pmf_pes_filter_push(filter, buffer);
  while ((ret == PMF_FLOW_OK || ret == PMF_FLOW_LOST_SYNC) &&
         pmf_adapter_available(filter->adapter) > 0)
    ret = pmf_pes_filter_process(filter);
  if (ret == PMF_FLOW_NEED_MORE_DATA || ret == PMF_FLOW_LOST_SYNC)
    ret = PMF_FLOW_OK;
  return ret;
}

// --- pad functions --------------------------------------------------------------------------

// Streaming thread: handles every whole packet queued in the packetizer.
PmfFlowReturn handle_packets(PmfMpegTSDemux *demux) {
  Priv *priv = priv_of(demux);
  PmfFlowReturn ret = PMF_FLOW_OK;
  MpegTSPacketizerPacket packet{};
  while (ret == PMF_FLOW_OK) {
    // Looked at in the packetizer's queue; the paths that keep its bytes take them out.
    const MpegTSPacketizerPacketReturn got =
        mpegts_packetizer_peek_packet(priv->packetizer, &packet);
    if (got == PACKET_NEED_MORE)
      break;
    if (got == PACKET_OK) {
      // Whatever follows the transport packet in the cut is not the packet's: payloads end
      // at its 188th byte.
      packet.data_end = packet.data_start + kTransportPacketSize;
      const guint16 pid = static_cast<guint16>(packet.pid);
      if (pid == 0) {
        handle_psi(demux, &priv->pat_filter, &packet);
      } else if (pid == priv->pmt_pid) {
        handle_psi(demux, &priv->pmt_filter, &packet);
      } else if (auto it = priv->streams.find(pid); it != priv->streams.end()) {
        ret = handle_pes(demux, it->second.get(), &packet);
      }
    }
    mpegts_packetizer_clear_packet(priv->packetizer, &packet);
  }
  if (ret != PMF_FLOW_OK)
    PMF_DEBUG_OBJECT(demux, "flow %s", pmf_flow_get_name(ret));
  return ret;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfMpegTSDemux *demux = demux_of(pad);
  mpegts_packetizer_push(priv_of(demux)->packetizer, buffer);
  return handle_packets(demux);
}

// Streaming thread, at the end of the stream: the last packet of a time-coded stream has no
// prefix of a next packet behind it, so the packetizer still waits for four bytes. They are
// given as zeros (never read) and the packet is handled.
void handle_last_time_coded_packet(PmfMpegTSDemux *demux) {
  MpegTSPacketizer *packetizer = priv_of(demux)->packetizer;
  if (!packetizer->know_packet_size || packetizer->packet_size != kTimeCodedPacketSize)
    return;
  constexpr guint kMissing = kTimeCodedPacketSize - kTransportPacketSize;
  PmfBuffer *padding = pmf_buffer_new_and_alloc(kMissing);
  memset(PMF_BUFFER_DATA(padding), 0, kMissing);
  mpegts_packetizer_push(packetizer, padding);
  handle_packets(demux);
}

gboolean push_to_all(PmfMpegTSDemux *demux, PmfEvent *event) {
  gboolean sent = FALSE;
  for (Stream *s : priv_of(demux)->order)
    sent |= pmf_pad_push_event(s->pad, pmf_event_ref(event));
  pmf_event_unref(event);
  return sent;
}

// Streaming stopped: forgets the bytes and half-cut packets; each stream starts again at its
// next packet, behind a new segment.
void flush_streams(PmfMpegTSDemux *demux) {
  Priv *priv = priv_of(demux);
  mpegts_packetizer_clear(priv->packetizer);
  for (Stream *s : priv->order) {
    pmf_byte_writer_reset(&s->pending);
    pmf_pes_filter_flush(&s->filter);
    s->started = false;
    s->segment_sent = false;
    s->last_flow = PMF_FLOW_OK;
  }
}

// Streaming thread, at the end of the input: the packets still gathered go out, then end of
// stream; an error when the input held no stream.
gboolean end_of_stream(PmfMpegTSDemux *demux) {
  Priv *priv = priv_of(demux);
  handle_last_time_coded_packet(demux);
  for (Stream *s : priv->order)
    push_pending(s);
  if (priv->order.empty()) {
    PMF_ELEMENT_ERROR(demux, STREAM, DEMUX, (nullptr),
                      ("no elementary streams found before the end of the stream"));
    return FALSE;
  }
  return push_to_all(demux, pmf_event_new_eos());
}

// --- pull mode ------------------------------------------------------------------------------

// Calls |fn| on the (up to) |kScanSize| bytes from |offset|; what it returns, or nothing when
// they cannot be read.
template <typename Fn>
auto with_block(PmfMpegTSDemux *demux, guint64 offset, Fn &&fn) {
  return pmf::mpegdemux::with_pulled_bytes(demux->sinkpad, offset, kScanSize, fn);
}

// The first (|last|: the last) PCR on |pid| (any when negative) in the |kScanSize| bytes from
// |offset|, its offset made absolute.
std::optional<pmf::mpegdemux::PcrAt> pcr_near(PmfMpegTSDemux *demux, guint64 offset, bool last,
                                              gint pid) {
  auto found = with_block(demux, offset, [&](std::span<const std::uint8_t> data) {
    return pmf::mpegdemux::find_pcr(data, last, pid);
  });
  if (found)
    found->offset += offset;
  return found;
}

// Activation: upstream's size, the first PCR, and the duration: from the first packet's time
// stamp to where the last packets end (from the first to the last PCR where time stamps are
// missing).
void scan_bounds(PmfMpegTSDemux *demux) {
  Priv *priv = priv_of(demux);
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = -1;
  if (!pmf_pad_query_peer_duration(demux->sinkpad, &format, &size) || format != PMF_FORMAT_BYTES)
    size = -1;
  priv->upstream_size = size;
  if (size <= 0)
    return;
  const auto first = pcr_near(demux, 0, false, -1);
  if (!first)
    return;
  priv->first_pcr = first->pcr;
  priv->scan_pid = first->pid;
  const guint64 tail = guint64(size) > kScanSize ? guint64(size) - kScanSize : 0;
  const auto last = pcr_near(demux, tail, true, priv->scan_pid);
  if (!last)
    return;
  guint64 span = pmf::mpegdemux::pcr_distance(first->pcr, last->pcr);
  const auto first_time = with_block(demux, 0, [](std::span<const std::uint8_t> data) {
    return pmf::mpegdemux::find_first_pes_time(data);
  });
  const auto last_time = with_block(demux, tail, [](std::span<const std::uint8_t> data) {
    return pmf::mpegdemux::find_pes_end(data);
  });
  if (first_time && last_time)
    span = pmf::mpegdemux::pcr_distance(*first_time, *last_time);
  const PmfClockTime duration = pmf_util_uint64_scale(span, PMF_SECOND, 90000);
  PMF_DEBUG_OBJECT(demux, "duration %" PMF_TIME_FORMAT " (PCRs on PID 0x%04x)",
                   PMF_TIME_ARGS(duration), priv->scan_pid);
  pmf::MutexGuard guard(pmf::object_lock(demux));
  priv->duration.get(demux) = duration;
}

// The position of a packet whose PCR lies |ticks| after the first PCR or before it, as close
// as the bisection's step of |kScanSize| bytes allows.
guint64 bisect(PmfMpegTSDemux *demux, guint64 ticks) {
  Priv *priv = priv_of(demux);
  guint64 lo = 0;
  guint64 hi = guint64(priv->upstream_size);
  while (hi - lo > kScanSize) {
    const guint64 mid = lo + (hi - lo) / 2;
    const auto found = pcr_near(demux, mid, false, priv->scan_pid);
    if (!found || found->offset >= hi) {
      hi = mid;
      continue;
    }
    if (pmf::mpegdemux::pcr_distance(priv->first_pcr, found->pcr) <= ticks)
      lo = found->offset;
    else
      hi = mid;
  }
  PMF_DEBUG_OBJECT(demux, "PCR +%" G_GUINT64_FORMAT " found at byte %" G_GUINT64_FORMAT, ticks, lo);
  return lo;
}

void loop(gpointer data) noexcept {
  auto *demux = static_cast<PmfMpegTSDemux *>(data);
  Priv *priv = priv_of(demux);
  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret = pmf_pad_pull_range(demux->sinkpad, priv->read_offset, kBlockSize, &buffer);
  if (ret == PMF_FLOW_OK) {
    const guint size = PMF_BUFFER_SIZE(buffer);
    if (size == 0) {
      pmf_buffer_unref(buffer);
      ret = PMF_FLOW_UNEXPECTED;
    } else {
      priv->read_offset += size;
      mpegts_packetizer_push(priv->packetizer, buffer);
      ret = handle_packets(demux);
    }
  }
  if (ret == PMF_FLOW_OK)
    return;
  PMF_DEBUG_OBJECT(demux, "pausing: %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(demux->sinkpad);
  if (ret == PMF_FLOW_UNEXPECTED) {
    end_of_stream(demux);
  } else if (ret == PMF_FLOW_NOT_LINKED || ret < PMF_FLOW_UNEXPECTED) {
    PMF_ELEMENT_ERROR(demux, STREAM, FAILED, (nullptr),
                      ("streaming stopped, reason %s", pmf_flow_get_name(ret)));
    push_to_all(demux, pmf_event_new_eos());
  }
}

gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfMpegTSDemux *demux = demux_of(pad);
  if (!active)
    return pmf_pad_stop_task(pad);
  Priv *priv = priv_of(demux);
  priv->pull_mode = true;
  priv->read_offset = 0;
  scan_bounds(demux);
  return pmf_pad_start_task(pad, loop, demux);
}

// A time seek in pull mode (|event| transfer none): streaming stops, the file is bisected for
// a little before the time asked, and streaming goes on from there behind the new segment.
bool seek_pull(PmfMpegTSDemux *demux, PmfEvent *event) {
  Priv *priv = priv_of(demux);
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != PMF_FORMAT_TIME || rate <= 0.0 || priv->first_pcr == kNoPcr) {
    PMF_DEBUG_OBJECT(demux, "only forward time seeks in a stream with PCRs");
    return false;
  }
  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;
  if (flush)
    push_to_all(demux, pmf_event_new_flush_start());
  else
    pmf_pad_pause_task(demux->sinkpad);
  PMF_PAD_STREAM_LOCK(demux->sinkpad);
  PmfSegment seg = priv->segment;
  pmf_segment_set_seek(&seg, rate, format, flags, start_type, start, stop_type, stop, nullptr);
  const PmfClockTime from = guint64(seg.start) > kSeekPreroll ? seg.start - kSeekPreroll : 0;
  const guint64 offset = bisect(demux, pmf_util_uint64_scale(from, 90000, PMF_SECOND));
  if (flush)
    push_to_all(demux, pmf_event_new_flush_stop());
  flush_streams(demux);
  priv->read_offset = offset;
  priv->segment = seg;
  pmf_pad_start_task(demux->sinkpad, loop, demux);
  PMF_PAD_STREAM_UNLOCK(demux->sinkpad);
  return true;
}

// --- source pads ----------------------------------------------------------------------------

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMpegTSDemux *demux = demux_of(pad);
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK || !priv_of(demux)->pull_mode)
    return pmf_pad_event_default(pad, event);
  const bool ok = seek_pull(demux, event);
  pmf_event_unref(event);
  return ok ? TRUE : FALSE;
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfMpegTSDemux *demux = demux_of(pad);
  Priv *priv = priv_of(demux);
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_DURATION: {
      PmfFormat format;
      pmf_query_parse_duration(query, &format, nullptr);
      if (format != PMF_FORMAT_TIME)
        return pmf_pad_query_default(pad, query);
      pmf::object_lock(demux)->lock();
      const PmfClockTime duration = priv->duration.get(demux);
      pmf::object_lock(demux)->unlock();
      if (!PMF_CLOCK_TIME_IS_VALID(duration))
        return pmf_pad_query_default(pad, query);
      pmf_query_set_duration(query, PMF_FORMAT_TIME, duration);
      return TRUE;
    }
    case PMF_QUERY_SEEKING: {
      PmfFormat format;
      pmf_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != PMF_FORMAT_TIME || !priv->pull_mode)
        return pmf_pad_query_default(pad, query);
      pmf_query_set_seeking(query, PMF_FORMAT_TIME, priv->first_pcr != kNoPcr, 0, -1);
      return TRUE;
    }
    default:
      return pmf_pad_query_default(pad, query);
  }
}

// Streaming thread (serialized events), any thread (flushes).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMpegTSDemux *demux = demux_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      pmf_event_unref(event);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP:
      flush_streams(demux);
      return push_to_all(demux, event);
    case PMF_EVENT_EOS:
      pmf_event_unref(event);
      return end_of_stream(demux);
    default:
      return push_to_all(demux, event);
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfMpegTSDemux *demux = PMF_MPEGTS_DEMUX(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(demux);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_mpegts_demux_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    remove_streams(demux, true);
    reset(demux);
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfMpegTSDemux *demux = PMF_MPEGTS_DEMUX(object);
  switch (prop_id) {
    case PROP_PROGRAM_NUMBER:
      PMF_OBJECT_LOCK(demux);
      priv_of(demux)->program_number = g_value_get_int(value);
      PMF_OBJECT_UNLOCK(demux);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfMpegTSDemux *demux = PMF_MPEGTS_DEMUX(object);
  Priv *priv = priv_of(demux);
  PMF_OBJECT_LOCK(demux);
  switch (prop_id) {
    case PROP_PROGRAM_NUMBER:
      g_value_set_int(value, priv->program_number);
      break;
    case PROP_PAT_INFO:
      g_value_set_boxed(value, priv->pat_info);
      break;
    case PROP_PMT_INFO:
      g_value_set_object(value, priv->pmt_info);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(demux);
}

void finalize(GObject *object) noexcept {
  PmfMpegTSDemux *demux = PMF_MPEGTS_DEMUX(object);
  priv_of(demux)->streams.clear();
  delete priv_of(demux);
  demux->priv = nullptr;
  G_OBJECT_CLASS(pmf_mpegts_demux_parent_class)->finalize(object);
}

}  // namespace

static void pmf_mpegts_demux_class_init(PmfMpegTSDemuxClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  element_class->change_state = change_state;
  g_object_class_install_property(
      gobject_class, PROP_PROGRAM_NUMBER,
      g_param_spec_int("program-number", "Program Number",
                       "Program number of the programme to demultiplex (-1: the first in the PAT)",
                       -1, G_MAXUINT16, kDefaultProgramNumber,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_PAT_INFO,
      g_param_spec_value_array(
          "pat-info", "GValueArray containing GObjects with properties",
          "Array of GObjects containing information from the TS PAT about all programs listed "
          "in the current Program Association Table",
          g_param_spec_object("qor-pat-info", "QorPatInfo", "Qorvane TS Demuxer PAT info object",
                              MPEGTS_TYPE_PAT_INFO,
                              static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)),
          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_PMT_INFO,
      g_param_spec_object("pmt-info", "Information about the current program",
                          "GObject with properties containing information from the TS PMT about "
                          "the currently selected program and its streams",
                          MPEGTS_TYPE_PMT_INFO,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&video_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&audio_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&private_template));
  pmf_element_class_set_details_simple(
      element_class, "MPEG transport stream demuxer", "Codec/Demuxer",
      "Demultiplexes one programme of an MPEG-2 transport stream", "Plumora developers");
}

static void pmf_mpegts_demux_init(PmfMpegTSDemux *demux) {
  demux->priv = new Priv();
  demux->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(demux->sinkpad, chain);
  pmf_pad_set_activate_function(demux->sinkpad, pmf::detail::activate_pull_or_push);
  pmf_pad_set_activatepull_function(demux->sinkpad, sink_activate_pull);
  pmf_pad_set_event_function(demux->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(demux), demux->sinkpad);
}

G_GNUC_END_IGNORE_DEPRECATIONS

namespace pmf::mpegdemux {

gboolean pmf_mpegts_demux_plugin_init(PmfPlugin *plugin) {
  if (pmf_mpegtsdemux_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_mpegtsdemux_debug, "mpegtsdemux", 0,
                            "MPEG transport stream demuxer");
  return pmf_element_register(plugin, "mpegtsdemux", 256, PMF_TYPE_MPEGTS_DEMUX);
}

}  // namespace pmf::mpegdemux
