// "mpegdemux": the system-stream demuxer. The parse base hands it every pack header, system
// header and PES packet; it reads the PES headers, makes a pad per stream on first sight and
// pushes each payload as a sub-buffer of its packet, time-stamped from the PTS.
#include "plugins-brivet/pmf/mpegstream/pmfmpegdemux.h"

#include <pmf/base/pmfflowcombine.h>
#include <pmf/cxx/bytecursor.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/mpegdemux/mpegdemux-pack.h>
#include <pmf/mpegdemux/mpegdemux-pesfilter.h>

#include <optional>
#include <utility>
#include <vector>

PmfDebugCategory *pmf_mpegdemux_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_mpegdemux_debug

namespace {

PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) { 1, 2 }, systemstream = (boolean) TRUE"));
PmfStaticPadTemplate video_factory = PMF_STATIC_PAD_TEMPLATE(
    "video_%02d", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) { 1, 2 }, systemstream = (boolean) FALSE"));
PmfStaticPadTemplate audio_factory =
    PMF_STATIC_PAD_TEMPLATE("audio_%02d", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
                            PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1"));
PmfStaticPadTemplate private_factory =
    PMF_STATIC_PAD_TEMPLATE("private_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

// A time-stamp unwrap within this many ticks (4 s) counts as the same run of the clock.
constexpr gint32 kUnwrapWindow = 359999;
// Gap after which the segment is renewed.
constexpr PmfClockTime kMaxSegmentGap = 2 * PMF_SECOND;

// Set in class_init; the overrides below chain up to the parse base through it.
PmfMPEGParseClass *parent_class = nullptr;

// Calls between the stream functions go through this class table rather than straight to the
// functions here, so a subclass that replaces a slot is also used by the base code.
PmfMPEGDemuxClass *klass_of(PmfMPEGDemux *demux) {
  return PMF_MPEG_DEMUX_GET_CLASS(demux);
}

// Calls |fn| on every stream, video 0-15, then audio 0-31, then private 0-1.
template <typename Fn>
void for_each_stream(PmfMPEGDemux *demux, Fn fn) {
  for (PmfMPEGStream *s : demux->video_stream)
    if (s)
      fn(s);
  for (PmfMPEGStream *s : demux->audio_stream)
    if (s)
      fn(s);
  for (PmfMPEGStream *s : demux->private_stream)
    if (s)
      fn(s);
}

void send_found_tag(PmfMPEGDemux *demux, PmfPad *pad, const gchar *tag, const gchar *value) {
  PmfTagList *list = pmf_tag_list_new_full(tag, value, nullptr);
  pmf_element_found_tags_for_pad(PMF_ELEMENT(demux), pad, list);
}

// --- virtual functions -----------------------------------------------------------------------

PmfPad *new_output_pad(PmfMPEGDemux *, const gchar *name, PmfPadTemplate *temp) noexcept {
  PmfPad *pad = pmf_pad_new_from_template(temp, name);
  pmf_pad_set_query_type_function(pad, pmf_mpeg_parse_get_src_query_types);
  pmf_pad_set_query_function(pad, pmf_mpeg_parse_handle_src_query);
  pmf_pad_use_fixed_caps(pad);
  return pad;
}

// The index set, if any, with a reference: the application may replace it at any time.
pmf::ObjectRef<PmfIndex> index_of(PmfMPEGDemux *demux) {
  pmf::MutexGuard guard(pmf::object_lock(demux));
  return pmf::ObjectRef<PmfIndex>(pmf::kNewRef, demux->index);
}

void init_stream(PmfMPEGDemux *demux, gint type, PmfMPEGStream *stream, gint number,
                 const gchar *name, PmfPadTemplate *temp) noexcept {
  // Expects a zeroed stream from the caller and fills in the fields common to the three kinds. It
  // neither enters the stream in a table nor adds the pad to the element: the getters do that,
  // with caps set in between for video and audio.
  stream->number = number;
  stream->type = type;
  stream->pad = klass_of(demux)->new_output_pad(demux, name, temp);
  pmf_pad_set_element_private(stream->pad, stream);
  stream->index_id = -1;
  if (const pmf::ObjectRef<PmfIndex> index = index_of(demux)) {
    if (pmf_index_get_writer_id(index.get(), PMF_OBJECT(stream->pad), &stream->index_id)) {
      PMF_DEBUG_OBJECT(demux, "got index id %d for %s", stream->index_id,
                       PMF_OBJECT_NAME(stream->pad));
    } else {
      PMF_WARNING_OBJECT(demux, "can't get index id for %s", PMF_OBJECT_NAME(stream->pad));
      // The call was given the address of this field, so the id is put back to -1. send_subbuffer
      // records positions only for ids of 0 or more.
      stream->index_id = -1;
    }
  }
  stream->cur_ts = 0;
  stream->scr_offs = 0;
  stream->last_flow = PMF_FLOW_OK;
  stream->buffers_sent = 0;
  stream->tags = nullptr;
  stream->caps = nullptr;
  // Makes send_subbuffer push the current segment ahead of the first payload.
  stream->segment_sent = FALSE;
}

// Activates and adds |stream|'s pad.
void expose(PmfMPEGDemux *demux, PmfMPEGStream *stream) {
  // Activated before it is added, so the pad is ready for data by the time the element shows it.
  pmf_pad_set_active(stream->pad, TRUE);
  pmf_element_add_pad(PMF_ELEMENT(demux), stream->pad);
}

// Sets |caps| (transfer full) on the stream's pad; on refusal posts the negotiation error and
// forgets them.
bool set_stream_caps(PmfMPEGDemux *demux, PmfMPEGStream *stream, PmfCaps *caps) {
  // The stream owns one reference to its caps. The old one is dropped first, which matters when a
  // video stream changes its MPEG version.
  if (stream->caps)
    pmf_caps_unref(stream->caps);
  stream->caps = caps;
  if (pmf_pad_set_caps(stream->pad, caps))
    return true;
  PMF_ELEMENT_ERROR(demux, CORE, NEGOTIATION, (nullptr), ("failed to set caps"));
  // After a refusal the stream lives on with null caps. The getters still expose and return it and
  // leave out only the codec tag.
  pmf_caps_unref(stream->caps);
  stream->caps = nullptr;
  return false;
}

void free_stream(PmfMPEGDemux *demux, PmfMPEGStream *stream, bool push_eos) {
  // End of stream has to go out while the pad is still active. reset() asks for it; a change of
  // audio type does not, because a new pad takes over the same number.
  if (push_eos)
    pmf_pad_push_event(stream->pad, pmf_event_new_eos());
  pmf_pad_set_active(stream->pad, FALSE);
  // A pad that was added is released by removing it from the element; one that never got that far
  // is unreferenced directly.
  if (PMF_PAD_PARENT(stream->pad) == PMF_ELEMENT(demux))
    pmf_element_remove_pad(PMF_ELEMENT(demux), stream->pad);
  else
    pmf_object_unref(stream->pad);
  if (stream->tags)
    pmf_tag_list_free(stream->tags);
  if (stream->caps)
    pmf_caps_unref(stream->caps);
  // The caller must clear the table slot that pointed here, or for_each_stream would walk into
  // freed memory.
  g_free(stream);
}

PmfMPEGStream *get_video_stream(PmfMPEGDemux *demux, guint8 stream_nr, gint type,
                                const gpointer info) noexcept {
  g_return_val_if_fail(stream_nr < PMF_MPEG_DEMUX_NUM_VIDEO_STREAMS, nullptr);
  g_return_val_if_fail(type > PMF_MPEG_DEMUX_VIDEO_UNKNOWN && type < PMF_MPEG_DEMUX_VIDEO_LAST,
                       nullptr);
  // info points to a gint holding the MPEG version; null stands for version 1.
  const gint version = info ? *static_cast<const gint *>(info) : 1;
  PmfMPEGStream *str = demux->video_stream[stream_nr];
  // Remembers that the pad is already on the element. When stream 0 goes from version 1 to 2 it
  // keeps its pad, gets new caps and a new codec tag, and must not be exposed twice.
  bool added = str != nullptr;
  if (str && reinterpret_cast<PmfMPEGVideoStream *>(str)->mpeg_version == version)
    return str;
  if (str == nullptr) {
    // Allocated as the video type, because the table holds the common type and mpeg_version is
    // reached by casting back.
    str = reinterpret_cast<PmfMPEGStream *>(g_new0(PmfMPEGVideoStream, 1));
    gchar *name = g_strdup_printf("video_%02d", stream_nr);
    klass_of(demux)->init_stream(demux, type, str, stream_nr, name,
                                 klass_of(demux)->video_template);
    g_free(name);
    demux->video_stream[stream_nr] = str;
  }
  reinterpret_cast<PmfMPEGVideoStream *>(str)->mpeg_version = version;
  const bool ok =
      set_stream_caps(demux, str,
                      pmf_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, version,
                                          "systemstream", G_TYPE_BOOLEAN, FALSE, nullptr));
  if (!added)
    expose(demux, str);
  if (ok) {
    gchar *codec = g_strdup_printf("MPEG-%d video", version);
    send_found_tag(demux, str->pad, PMF_TAG_VIDEO_CODEC, codec);
    g_free(codec);
  }
  return str;
}

PmfMPEGStream *get_audio_stream(PmfMPEGDemux *demux, guint8 stream_nr, gint type,
                                const gpointer) noexcept {
  g_return_val_if_fail(stream_nr < PMF_MPEG_DEMUX_NUM_AUDIO_STREAMS, nullptr);
  g_return_val_if_fail(type > PMF_MPEG_DEMUX_AUDIO_UNKNOWN && type < PMF_MPEG_DEMUX_AUDIO_LAST,
                       nullptr);
  PmfMPEGStream *str = demux->audio_stream[stream_nr];
  if (str && str->type == type)
    return str;
  // Unlike video, a change of type replaces the whole stream: the old pad goes away without end of
  // stream and a new one with the same name is made. The slot is cleared so that nothing finds the
  // freed stream meanwhile.
  if (str) {
    free_stream(demux, str, false);
    demux->audio_stream[stream_nr] = nullptr;
  }
  str = g_new0(PmfMPEGStream, 1);
  gchar *name = g_strdup_printf("audio_%02d", stream_nr);
  klass_of(demux)->init_stream(demux, type, str, stream_nr, name, klass_of(demux)->audio_template);
  g_free(name);
  demux->audio_stream[stream_nr] = str;
  const bool ok = set_stream_caps(
      demux, str, pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, nullptr));
  expose(demux, str);
  if (ok)
    send_found_tag(demux, str->pad, PMF_TAG_AUDIO_CODEC, "MPEG-1 audio");
  return str;
}

PmfMPEGStream *get_private_stream(PmfMPEGDemux *demux, guint8 stream_nr, gint type,
                                  const gpointer) noexcept {
  g_return_val_if_fail(stream_nr < PMF_MPEG_DEMUX_NUM_PRIVATE_STREAMS, nullptr);
  PmfMPEGStream *str = demux->private_stream[stream_nr];
  // The type is not compared here, so whichever type comes first stays for the life of the stream.
  if (str)
    return str;
  str = g_new0(PmfMPEGStream, 1);
  // Pad names count from 1 while the table counts from 0: stream 0 is private_1. No caps are set,
  // so buffers of these streams go out with null caps.
  gchar *name = g_strdup_printf("private_%d", stream_nr + 1);
  klass_of(demux)->init_stream(demux, type, str, stream_nr, name,
                               klass_of(demux)->private_template);
  g_free(name);
  demux->private_stream[stream_nr] = str;
  expose(demux, str);
  return str;
}

void push_segment(PmfMPEGDemux *demux, PmfMPEGStream *stream) {
  const PmfSegment &seg = PMF_MPEG_PARSE(demux)->current_segment;
  // A fresh segment, not an update, whose stream position equals its start. The flag is set
  // whether or not the event was accepted, so it is sent once per stream until a flush clears it.
  pmf_pad_push_event(stream->pad, pmf_event_new_new_segment(FALSE, seg.rate, PMF_FORMAT_TIME,
                                                            seg.start, seg.stop, seg.start));
  stream->segment_sent = TRUE;
}

PmfFlowReturn combine_flows(PmfMPEGDemux *demux, PmfMPEGStream *stream,
                            PmfFlowReturn flow) noexcept {
  // Stored before the streams are gathered, so that the combination sees the newest result of this
  // one.
  stream->last_flow = flow;
  // Results other than not-linked go straight back, errors included. Only not-linked depends on
  // the other pads, since one unlinked output alone need not stop the demuxer.
  if (flow != PMF_FLOW_NOT_LINKED) {
    if (flow != PMF_FLOW_OK)
      PMF_DEBUG_OBJECT(demux, "flow %s on pad %" PMF_PTR_FORMAT, pmf_flow_get_name(flow),
                       stream->pad);
    return flow;
  }
  std::vector<PmfMPEGStream *> streams;
  for_each_stream(demux, [&](PmfMPEGStream *s) { streams.push_back(s); });
  const PmfFlowReturn result = pmf::combine_flows_with_grace(flow, streams);
  if (result == PMF_FLOW_NOT_LINKED)
    PMF_DEBUG_OBJECT(demux, "all pads combined have not-linked flow");
  return result;
}

PmfFlowReturn send_subbuffer(PmfMPEGDemux *demux, PmfMPEGStream *outstream, PmfBuffer *buffer,
                             PmfClockTime timestamp, guint offset, guint size) noexcept {
  PmfMPEGParse *parse = PMF_MPEG_PARSE(demux);
  const PmfClockTime current = parse->current_ts;
  // Tracks how far the stream runs ahead of the pack clock. With the clock at 10 s and a packet
  // stamped 10.3 s, scr_offs becomes 0.3 s; a later packet without a stamp, at clock 10.5 s, moves
  // cur_ts to 10.8 s. The estimate serves only synchronise_pads: the buffer itself still goes out
  // without a time.
  if (PMF_CLOCK_TIME_IS_VALID(timestamp)) {
    outstream->cur_ts = timestamp;
    outstream->scr_offs = PMF_CLOCK_TIME_IS_VALID(current) && current < timestamp
                              ? static_cast<PmfClockTimeDiff>(timestamp - current)
                              : 0;
    const pmf::ObjectRef<PmfIndex> index =
        outstream->index_id >= 0 ? index_of(demux) : pmf::ObjectRef<PmfIndex>();
    if (index) {
      // Records the offset where the whole packet starts, not that of the payload, so that reading
      // can begin again at a packet header.
      pmf_index_add_association(index.get(), outstream->index_id, PMF_ASSOCIATION_FLAG_DELTA_UNIT,
                                PMF_FORMAT_BYTES, static_cast<gint64>(PMF_BUFFER_OFFSET(buffer)),
                                PMF_FORMAT_TIME, static_cast<gint64>(timestamp),
                                static_cast<PmfFormat>(0));
    }
  } else if (PMF_CLOCK_TIME_IS_VALID(current)) {
    outstream->cur_ts = current + outstream->scr_offs;
  }
  // Comes after the bookkeeping: a packet with no payload still advances cur_ts and the index but
  // pushes nothing.
  if (size == 0)
    return PMF_FLOW_OK;
  if (PMF_CLOCK_TIME_IS_VALID(timestamp))
    PMF_DEBUG_OBJECT(demux, "Creating subbuffer size %d, time=%" PMF_TIME_FORMAT, size,
                     PMF_TIME_ARGS(timestamp));
  else
    PMF_DEBUG_OBJECT(demux, "Creating subbuffer size %d", size);

  // datalen comes from the length field of the packet, which may claim more than the buffer holds.
  // The sum is taken in 64 bits so that it cannot wrap round and pass the test.
  if (static_cast<guint64>(offset) + size > PMF_BUFFER_SIZE(buffer)) {
    PMF_ELEMENT_ERROR(demux, STREAM, DEMUX, (nullptr),
                      ("Either broken file or not an MPEG stream"));
    return PMF_FLOW_ERROR;
  }
  PmfBuffer *outbuf = pmf_buffer_create_sub(buffer, offset, size);
  pmf_buffer_set_caps(outbuf, outstream->caps);
  PMF_BUFFER_TIMESTAMP(outbuf) = timestamp;
  PMF_BUFFER_OFFSET(outbuf) = PMF_BUFFER_OFFSET(buffer) + offset;

  // Must precede the push: downstream needs the segment to place the first buffer after the stream
  // is made or flushed.
  if (!outstream->segment_sent)
    push_segment(demux, outstream);

  PmfSegment &seg = parse->current_segment;
  if (PMF_CLOCK_TIME_IS_VALID(timestamp) && seg.last_stop >= 0) {
    PmfClockTime ts = MAX(timestamp, static_cast<PmfClockTime>(seg.start));
    // With last_stop at 10 s, a packet at 13 s opens a gap of 3 s and renews the segment; one at
    // exactly 12 s does not. Times before the segment start are first raised to it.
    if (ts > static_cast<PmfClockTime>(seg.last_stop) + kMaxSegmentGap) {
      const PmfClockTime gap = ts - static_cast<PmfClockTime>(seg.last_stop);
      PMF_INFO_OBJECT(demux,
                      "Gap of %" PMF_TIME_FORMAT
                      " detected in stream %d. "
                      "Sending updated NEWSEGMENT events",
                      PMF_TIME_ARGS(gap), outstream->number);
      // Closes the old segment at the last position reached: an update whose start, stop and
      // position are all last_stop. The missing stretch then does not count as playing time.
      PMF_MPEG_PARSE_GET_CLASS(parse)->send_event(
          parse, pmf_event_new_new_segment(TRUE, seg.rate, PMF_FORMAT_TIME, seg.last_stop,
                                           seg.last_stop, seg.last_stop));
      // The stored segment is moved along with the event, because push_segment reads it for
      // streams that appear later.
      pmf_segment_set_newsegment(&seg, FALSE, seg.rate, PMF_FORMAT_TIME, static_cast<gint64>(ts),
                                 seg.stop, static_cast<gint64>(ts));
      PMF_MPEG_PARSE_GET_CLASS(parse)->send_event(
          parse, pmf_event_new_new_segment(FALSE, seg.rate, PMF_FORMAT_TIME, seg.start, seg.stop,
                                           static_cast<gint64>(ts)));
      // Without this, streams that had not sent anything yet would push the same segment again
      // before their first buffer.
      for_each_stream(demux, [](PmfMPEGStream *s) { s->segment_sent = TRUE; });
      PMF_BUFFER_FLAG_SET(outbuf, PMF_BUFFER_FLAG_DISCONT);
    }
    // Only forwards: packets of reordered frames carry earlier times than the one before.
    seg.last_stop = MAX(seg.last_stop, static_cast<gint64>(ts));
  }

  // The push takes over outbuf, so flags, offset and time must be set before this point and the
  // buffer left alone after it.
  const PmfFlowReturn ret = pmf_pad_push(outstream->pad, outbuf);
  PMF_LOG_OBJECT(demux, "flow: %s", pmf_flow_get_name(ret));
  ++outstream->buffers_sent;

  // max_gap is unset by default, which turns this step off. Requiring the clock to be past max_gap
  // keeps the unsigned subtraction from wrapping. For example, clock 20 s, max_gap 2 s and
  // tolerance 1 s move streams that are behind 18 s up to 19 s.
  if (PMF_CLOCK_TIME_IS_VALID(demux->max_gap) && PMF_CLOCK_TIME_IS_VALID(current) &&
      current > demux->max_gap) {
    klass_of(demux)->synchronise_pads(demux, current - demux->max_gap,
                                      current - demux->max_gap_tolerance);
  }
  return klass_of(demux)->combine_flows(demux, outstream, ret);
}

PmfFlowReturn process_private(PmfMPEGDemux *demux, PmfBuffer *buffer, guint stream_nr,
                              PmfClockTime timestamp, guint headerlen, guint datalen) noexcept {
  PmfMPEGStream *str = klass_of(demux)->get_private_stream(demux, stream_nr,
                                                           PMF_MPEG_DEMUX_PRIVATE_UNKNOWN, nullptr);
  if (str == nullptr)
    return PMF_FLOW_OK;
  // headerlen counts from the length field, so the four bytes of start code and id before it are
  // added to reach the payload.
  return klass_of(demux)->send_subbuffer(demux, str, buffer, timestamp, headerlen + 4, datalen);
}

void synchronise_pads(PmfMPEGDemux *demux, PmfClockTime threshold, PmfClockTime new_ts) noexcept {
  for_each_stream(demux, [&](PmfMPEGStream *s) {
    if (s->cur_ts < threshold) {
      klass_of(demux)->sync_stream_to_time(demux, s, new_ts);
      // Noted as the new position, so the stream gets no further event until it falls behind the
      // threshold again.
      s->cur_ts = new_ts;
    }
  });
}

void sync_stream_to_time(PmfMPEGDemux *demux, PmfMPEGStream *stream,
                         PmfClockTime last_ts) noexcept {
  const PmfSegment &seg = PMF_MPEG_PARSE(demux)->current_segment;
  // The new start may not pass the end of the segment; a negative stop means the segment is open.
  // Only this pad is told, and current_segment stays as it is.
  const gint64 start =
      seg.stop >= 0 ? MIN(static_cast<gint64>(last_ts), seg.stop) : static_cast<gint64>(last_ts);
  pmf_pad_push_event(stream->pad, pmf_event_new_new_segment(TRUE, seg.rate, PMF_FORMAT_TIME, start,
                                                            seg.stop, start));
}

// --- parse-base slots ------------------------------------------------------------------------

// The unwrapped 90 kHz time stamp |t| as an output time (ns).
PmfClockTime pes_time(PmfMPEGDemux *demux, gint64 t) {
  PmfMPEGParse *parse = PMF_MPEG_PARSE(demux);
  // last_pts is -1 until a time stamp has been read since the start or the last flush.
  gint64 reference = demux->last_pts;
  // The first time stamp is read against the pack clock, so that a counter wrapping between
  // the first pack and the first packet still counts forwards.
  if (reference < 0 && parse->current_scr != G_MAXUINT64)
    reference = static_cast<gint64>(parse->current_scr);
  if (reference >= 0) {
    // Only the low 32 bits are compared, and the signed difference survives a wrap of the 33-bit
    // counter. With reference 8589934492, which is 100 ticks before the wrap, and t = 50, d is 150
    // and t becomes 8589934642.
    const gint32 d = static_cast<gint32>(static_cast<guint32>(t) - static_cast<guint32>(reference));
    // The difference may be negative, since reordered frames carry earlier times. Beyond the
    // window the raw value stands and begins a new run.
    if (d >= -kUnwrapWindow && d <= kUnwrapWindow)
      t = reference + d;
  }
  demux->last_pts = t;
  // A step backwards near zero can give a negative time: reference 10 and t = 8589934542 give d =
  // -60 and t = -50. It is raised to 0 before the cast to an unsigned type.
  return PMF_MPEG_PARSE_GET_CLASS(parse)->adjust_ts(
      parse, MPEGTIME_TO_PMFTIME(static_cast<PmfClockTime>(MAX(t, 0))));
}

gboolean parse_packhead(PmfMPEGParse *parse, PmfBuffer *buffer) noexcept {
  PmfMPEGDemux *demux = PMF_MPEG_DEMUX(parse);
  // The base reads the pack first, so its clock state is up to date before tags go out.
  parent_class->parse_packhead(parse, buffer);
  // Set by a flush: downstream is told the audio tags again at the first pack that follows. Each
  // event gets a copy because the stream keeps its own list.
  if (demux->pending_tags) {
    for (PmfMPEGStream *s : demux->audio_stream) {
      if (s && s->tags)
        pmf_pad_push_event(s->pad, pmf_event_new_tag(pmf_tag_list_copy(s->tags)));
    }
    demux->pending_tags = FALSE;
  }
  return TRUE;
}

gboolean parse_syshead(PmfMPEGParse *parse, PmfBuffer *buffer) noexcept {
  PmfMPEGDemux *demux = PMF_MPEG_DEMUX(parse);
  // Only MPEG-1 system headers are read. For MPEG-2 the pads are made when the first packet of
  // each stream reaches route().
  if (parse->packetize->MPEG2)
    return TRUE;
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  const guint size = PMF_BUFFER_SIZE(buffer);
  // The fixed fields reach up to data[11], so twelve bytes are needed before the stream list is
  // looked at.
  if (size < 12)
    return FALSE;
  demux->header_length = pmf::load_be<guint16>(data + 4);
  PMF_DEBUG_OBJECT(demux, "header_length %d", demux->header_length);
  // A 22-bit number spread over three bytes, with a marker bit at either end that is masked or
  // shifted out. Bytes 0x80 0x04 0xE3 give 0 + 512 + 113 = 625.
  demux->rate_bound = ((data[6] & 0x7Fu) << 15) | (data[7] << 7) | (data[8] >> 1);
  demux->audio_bound = data[9] >> 2;
  demux->fixed = (data[9] >> 1) & 1;
  demux->constrained = data[9] & 1;
  demux->audio_lock = (data[10] >> 7) & 1;
  demux->video_lock = (data[10] >> 6) & 1;
  demux->video_bound = data[10] & 0x1F;
  demux->packet_rate_restriction = (data[11] >> 7) & 1;
  // Starts again from zero because each header brings its own list; the callback below adds up the
  // bounds.
  demux->total_size_bound = 0;
  PmfMPEGDemuxClass *klass = klass_of(demux);
  const bool ok = pmf::mpegdemux::for_each_system_header_stream(
      data, size, [&](const pmf::mpegdemux::SystemHeaderStream &s) {
        PMF_DEBUG_OBJECT(demux, "stream 0x%02x, STD buffer size bound %d bytes", s.stream_id,
                         s.size_bound);
        // Asking for a stream makes its pad, so listed streams appear before their first packet.
        // An unknown id leaves this null and its bound is not counted.
        PmfMPEGStream *outstream = nullptr;
        if (s.stream_id == 0xBD) {
          outstream = klass->get_private_stream(demux, 0, PMF_MPEG_DEMUX_PRIVATE_UNKNOWN, nullptr);
        } else if (s.stream_id == 0xBF) {
          outstream = klass->get_private_stream(demux, 1, PMF_MPEG_DEMUX_PRIVATE_UNKNOWN, nullptr);
        } else if (s.stream_id >= 0xC0 && s.stream_id <= 0xDF) {
          outstream = klass->get_audio_stream(demux, s.stream_id - 0xC0, PMF_MPEG_DEMUX_AUDIO_MPEG,
                                              nullptr);
        } else if (s.stream_id >= 0xE0 && s.stream_id <= 0xEF) {
          gint version = parse->packetize->MPEG2 ? 2 : 1;
          outstream = klass->get_video_stream(demux, s.stream_id - 0xE0, PMF_MPEG_DEMUX_VIDEO_MPEG,
                                              &version);
        } else {
          PMF_WARNING_OBJECT(demux, "unknown stream id 0x%02x", s.stream_id);
        }
        if (outstream) {
          outstream->size_bound = s.size_bound;
          demux->total_size_bound += s.size_bound;
        }
      });
  if (!ok)
    PMF_DEBUG_OBJECT(demux, "malformed system header stream list");
  // FALSE reports a malformed list, but streams the callback has already made are kept.
  return ok ? TRUE : FALSE;
}

// Sends |datalen| bytes at |headerlen| + 4 of the packet to the stream its id names.
PmfFlowReturn route(PmfMPEGDemux *demux, PmfBuffer *buffer, guint8 id, PmfClockTime timestamp,
                    guint headerlen, guint datalen) {
  PmfMPEGDemuxClass *klass = klass_of(demux);
  PmfMPEGStream *outstream = nullptr;
  // The id picks the table and the slot: 0xC3 is audio stream 3 and 0xE0 is video stream 0.
  // Padding and unknown ids return OK, so they are dropped without stopping the stream.
  if (id == 0xBD) {
    PMF_LOG_OBJECT(demux, "we have a private 1 packet");
    return klass->process_private(demux, buffer, 0, timestamp, headerlen, datalen);
  } else if (id == 0xBF) {
    PMF_LOG_OBJECT(demux, "we have a private 2 packet");
    return klass->process_private(demux, buffer, 1, timestamp, headerlen, datalen);
  } else if (id >= 0xC0 && id <= 0xDF) {
    PMF_LOG_OBJECT(demux, "we have an audio packet");
    outstream = klass->get_audio_stream(demux, id - 0xC0, PMF_MPEG_DEMUX_AUDIO_MPEG, nullptr);
  } else if (id >= 0xE0 && id <= 0xEF) {
    PMF_LOG_OBJECT(demux, "we have a video packet");
    gint version = PMF_MPEG_PARSE(demux)->packetize->MPEG2 ? 2 : 1;
    outstream = klass->get_video_stream(demux, id - 0xE0, PMF_MPEG_DEMUX_VIDEO_MPEG, &version);
  } else if (id == 0xBE) {
    PMF_LOG_OBJECT(demux, "we have a padding packet");
    return PMF_FLOW_OK;
  } else {
    PMF_WARNING_OBJECT(demux, "unknown stream id 0x%02x", id);
    return PMF_FLOW_OK;
  }
  // A getter returns null when it rejects its arguments; the packet is then dropped.
  if (outstream == nullptr)
    return PMF_FLOW_OK;
  return klass->send_subbuffer(demux, outstream, buffer, timestamp, headerlen + 4, datalen);
}

// MPEG-1 packets. A packet shorter than the header its bytes announce is ignored.
PmfFlowReturn parse_packet(PmfMPEGParse *parse, PmfBuffer *buffer) noexcept {
  PmfMPEGDemux *demux = PMF_MPEG_DEMUX(parse);
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  const guint size = PMF_BUFFER_SIZE(buffer);
  if (size < 6)
    return PMF_FLOW_OK;
  const guint8 id = data[3];
  const guint length = pmf::load_be<guint16>(data + 4);
  PMF_LOG_OBJECT(demux, "got packet_length %d", length);
  // headerlen counts from the length field and pos from the start of the packet, so pos is
  // headerlen + 4 throughout the loop. Both must advance together.
  guint headerlen = 2;
  guint pos = 6;
  while (pos < size) {
    const guint8 b = data[pos];
    // Leading bits 11 mark one stuffing byte and 01 a two-byte STD field. Other patterns end the
    // loop with pos on the time stamp byte.
    if ((b & 0xC0) == 0xC0) {
      if (b == 0xFF)
        PMF_LOG_OBJECT(demux, "have stuffing byte");
      else
        PMF_LOG_OBJECT(demux, "expected stuffing byte");
      headerlen++;
      pos++;
    } else if ((b & 0xC0) == 0x40) {
      PMF_LOG_OBJECT(demux, "have STD");
      headerlen += 2;
      pos += 2;
    } else {
      break;
    }
  }
  // An STD field can carry pos one past the end, hence the comparison with >= before data[pos] is
  // read.
  if (pos >= size) {
    PMF_DEBUG_OBJECT(demux, "packet ends inside its header, ignored");
    return PMF_FLOW_OK;
  }
  PmfClockTime timestamp = PMF_CLOCK_TIME_NONE;
  const guint8 b = data[pos];
  gint64 pts = -1;
  // 0x3 in the high half means PTS and DTS, ten bytes; 0x2 means PTS alone, five bytes. The DTS is
  // read only for the log, and the output time comes from the PTS.
  if ((b & 0xF0) == 0x30 || (b & 0xF0) == 0x20) {
    const guint n = (b & 0xF0) == 0x30 ? 10 : 5;
    if (pos + n > size || !pmf::mpegdemux::read_pes_timestamp(data + pos, &pts)) {
      PMF_DEBUG_OBJECT(demux, "packet ends inside its time stamps, ignored");
      return PMF_FLOW_OK;
    }
    if (n == 10) {
      gint64 dts = -1;
      pmf::mpegdemux::read_pes_timestamp(data + pos + 5, &dts);
      PMF_DEBUG_OBJECT(demux, "PTS = %" G_GINT64_FORMAT ", DTS = %" G_GINT64_FORMAT, pts, dts);
    } else {
      PMF_DEBUG_OBJECT(demux, "PTS = %" G_GINT64_FORMAT, pts);
    }
    headerlen += n;
  } else if (b == 0x0F) {
    PMF_LOG_OBJECT(demux, "have no pts/dts");
    PMF_LOG_OBJECT(demux, "got trailer bits %x", b & 0x0F);
    // 0x0F was handled above, so this drops the rest of 0x00 to 0x0E. Bytes such as 0x1x or 0x8x
    // match no branch: headerlen stays and that byte counts as payload.
    headerlen += 1;
  } else if ((b & 0xF0) == 0x00) {
    PMF_DEBUG_OBJECT(demux, "not a valid packet time sequence");
    return PMF_FLOW_OK;
  }
  // Tested before the subtraction below, which is unsigned and would wrap, and before pes_time(),
  // so that an ignored packet does not move last_pts. A length of 4 with a PTS gives 7 > 6 and is
  // ignored.
  if (headerlen > length + 2) {
    PMF_DEBUG_OBJECT(demux, "packet shorter than its header, ignored");
    return PMF_FLOW_OK;
  }
  if (pts >= 0)
    timestamp = pes_time(demux, pts);
  // Length 100 with a PTS and no stuffing gives headerlen 7 and datalen 95: the payload starts at
  // byte 11 and ends at byte 106, the end of the packet.
  const guint datalen = length + 2 - headerlen;
  PMF_LOG_OBJECT(demux, "headerlen is %d, datalen is %d", headerlen, datalen);
  return route(demux, buffer, id, timestamp, headerlen, datalen);
}

// MPEG-2 packets. A packet shorter than the header its bytes announce is ignored.
PmfFlowReturn parse_pes(PmfMPEGParse *parse, PmfBuffer *buffer) noexcept {
  PmfMPEGDemux *demux = PMF_MPEG_DEMUX(parse);
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  const guint size = PMF_BUFFER_SIZE(buffer);
  if (size < 6)
    return PMF_FLOW_OK;
  const guint8 id = data[3];
  const guint length = pmf::load_be<guint16>(data + 4);
  PMF_LOG_OBJECT(demux, "packet_length %d", length);
  guint headerlen;
  guint datalen;
  PmfClockTime timestamp = PMF_CLOCK_TIME_NONE;
  switch (id) {
    case 0xBC:
    case 0xBE:
    case 0xBF:
    case 0xF0:
    case 0xF1:
    case 0xFF:
      // These ids have no flags or optional header, so the payload follows the length field
      // directly. Only 0xBE and 0xBF go on to route(); the others are dropped below with a
      // warning.
      headerlen = 2;
      datalen = length;
      break;
    default: {
      // The three bytes at 6 to 8, two of flags and one of header length, must be in the buffer
      // and also be covered by the length field.
      if (size < 9 || length < 3) {
        PMF_DEBUG_OBJECT(demux, "packet ends inside its header, ignored");
        return PMF_FLOW_OK;
      }
      // An MPEG-2 header starts with the bits 10; a packet without them is ignored.
      if ((data[6] & 0xC0) != 0x80)
        return PMF_FLOW_OK;
      const guint8 flags = data[7];
      const guint hlen = data[8];
      PMF_LOG_OBJECT(demux, "header_data_length: %d", hlen);
      // Keeps the unsigned datalen below from wrapping. A header that fills the whole packet is
      // allowed and gives a datalen of 0.
      if (hlen + 3 > length) {
        PMF_DEBUG_OBJECT(demux, "packet shorter than its header, ignored");
        return PMF_FLOW_OK;
      }
      if (flags & 0x80) {
        gint64 pts = -1;
        // A PTS takes five bytes, so a shorter optional header cannot hold the one its flag
        // announces.
        if (hlen < 5 || !pmf::mpegdemux::read_pes_timestamp(data + 9, &pts)) {
          PMF_DEBUG_OBJECT(demux, "unreadable PTS, packet ignored");
          return PMF_FLOW_OK;
        }
        timestamp = pes_time(demux, pts);
        PMF_LOG_OBJECT(demux, "0x%02x (% " G_GINT64_FORMAT ") PTS = %" G_GINT64_FORMAT, flags, pts,
                       pts);
      }
      // These fields are only logged. hlen covers them together with the PTS and any stuffing, so
      // the payload is found without reading them.
      if (flags & 0x40)
        PMF_LOG_OBJECT(demux, "%x DTS found", flags);
      if (flags & 0x20)
        PMF_LOG_OBJECT(demux, "%x ESCR found", flags);
      if (flags & 0x10)
        PMF_LOG_OBJECT(demux, "%x ES Rate found", flags);
      // Two length bytes and three fixed bytes come before the optional header. Length 100 with
      // hlen 5 gives headerlen 10 and datalen 92, with the payload at byte 14.
      headerlen = hlen + 5;
      datalen = length - (hlen + 3);
      break;
    }
  }
  PMF_LOG_OBJECT(demux, "headerlen is %d, datalen is %d", headerlen, datalen);
  if (id == 0xBC || id == 0xF0 || id == 0xF1 || id == 0xFF) {
    PMF_WARNING_OBJECT(demux, "unknown stream id 0x%02x", id);
    return PMF_FLOW_OK;
  }
  return route(demux, buffer, id, timestamp, headerlen, datalen);
}

gboolean process_event(PmfMPEGParse *parse, PmfEvent *event) noexcept {
  PmfMPEGDemux *demux = PMF_MPEG_DEMUX(parse);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP: {
      // The base handles the flush first; then the streams are made ready for a new start.
      // Clearing segment_sent makes each one send the segment again before its next buffer.
      const gboolean res = parent_class->process_event(parse, event);
      demux->pending_tags = TRUE;
      for_each_stream(demux, [](PmfMPEGStream *s) {
        s->last_flow = PMF_FLOW_OK;
        s->segment_sent = FALSE;
      });
      // Positions may jump at a flush, so the next PTS must not be unwrapped against the old one.
      demux->last_pts = -1;
      return res;
    }
    case PMF_EVENT_NEWSEGMENT:
      // Positions reached in the old segment mean nothing in the new one, so they are cleared
      // before the base handles the event.
      for_each_stream(demux, [](PmfMPEGStream *s) { s->cur_ts = 0; });
      return parent_class->process_event(parse, event);
    default:
      return parent_class->process_event(parse, event);
  }
}

void reset(PmfMPEGDemux *demux) {
  PMF_INFO_OBJECT(demux, "Resetting the MPEG Demuxer");
  // The three tables differ in size, so each is recognised by its first element to find its
  // length.
  for (auto *table :
       {&demux->video_stream[0], &demux->audio_stream[0], &demux->private_stream[0]}) {
    const size_t n = table == &demux->video_stream[0]   ? PMF_MPEG_DEMUX_NUM_VIDEO_STREAMS
                     : table == &demux->audio_stream[0] ? PMF_MPEG_DEMUX_NUM_AUDIO_STREAMS
                                                        : PMF_MPEG_DEMUX_NUM_PRIVATE_STREAMS;
    for (size_t i = 0; i < n; i++) {
      if (table[i] == nullptr)
        continue;
      // Each pad sends end of stream before it goes. The slot is cleared right after, while the
      // remaining streams are still in the tables.
      free_stream(demux, table[i], true);
      table[i] = nullptr;
    }
  }
  demux->header_length = 0;
  demux->rate_bound = 0;
  demux->audio_bound = 0;
  demux->fixed = FALSE;
  demux->constrained = FALSE;
  demux->audio_lock = FALSE;
  demux->video_lock = FALSE;
  demux->video_bound = 0;
  demux->packet_rate_restriction = FALSE;
  demux->total_size_bound = 0;
  demux->last_pts = -1;
  demux->pending_tags = FALSE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfMPEGDemux *demux = PMF_MPEG_DEMUX(element);
  // The base makes the transition first; the streams are torn down only after that. The result is
  // returned as it came and does not affect the cleanup.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    reset(demux);
    pmf::object_lock(demux)->lock();
    // The index is dropped here, so the application has to set it again before the next run. It is
    // unreferenced outside the lock, because the last reference may run the cleanup code of the
    // index.
    PmfIndex *index = std::exchange(demux->index, nullptr);
    pmf::object_lock(demux)->unlock();
    if (index)
      pmf_object_unref(index);
  }
  return ret;
}

void set_index(PmfElement *element, PmfIndex *index) noexcept {
  PmfMPEGDemux *demux = PMF_MPEG_DEMUX(element);
  // The new reference is taken before the old one is dropped, so setting the same index again
  // cannot destroy it. Writer ids are asked for in init_stream, so streams made while no index was
  // set stay unrecorded.
  if (index)
    pmf_object_ref(index);
  pmf::object_lock(demux)->lock();
  PmfIndex *old = std::exchange(demux->index, index);
  pmf::object_lock(demux)->unlock();
  if (old)
    pmf_object_unref(old);
}

PmfIndex *get_index(PmfElement *element) noexcept {
  PmfMPEGDemux *demux = PMF_MPEG_DEMUX(element);
  // The caller gets a reference of its own and must release it; the result is null when no index
  // is set.
  return index_of(demux).release();
}

void dispose(GObject *object) noexcept {
  PmfMPEGDemux *demux = PMF_MPEG_DEMUX(object);
  PmfIndex *index;
  {
    pmf::MutexGuard guard(pmf::object_lock(demux));
    // dispose may run more than once on a GObject; taking the pointer out leaves null, so the
    // index is released a single time.
    index = std::exchange(demux->index, nullptr);
  }
  if (index)
    pmf_object_unref(index);
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

}  // namespace

G_DEFINE_TYPE(PmfMPEGDemux, pmf_mpeg_demux, PMF_TYPE_MPEG_PARSE)

static void pmf_mpeg_demux_class_init(PmfMPEGDemuxClass *klass) {
  // Must be set before an instance exists, since the overrides call the base through it.
  parent_class = PMF_MPEG_PARSE_CLASS(pmf_mpeg_demux_parent_class);
  G_OBJECT_CLASS(klass)->dispose = dispose;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  element_class->set_index = set_index;
  element_class->get_index = get_index;

  PmfMPEGParseClass *parse_class = PMF_MPEG_PARSE_CLASS(klass);
  parse_class->parse_packhead = parse_packhead;
  parse_class->parse_syshead = parse_syshead;
  parse_class->parse_packet = parse_packet;
  parse_class->parse_pes = parse_pes;
  // There is no single output to hand whole packets to: payloads leave through send_subbuffer on
  // the pads of their streams.
  parse_class->send_buffer = nullptr;
  parse_class->process_event = process_event;

  klass->new_output_pad = new_output_pad;
  klass->init_stream = init_stream;
  klass->get_video_stream = get_video_stream;
  klass->get_audio_stream = get_audio_stream;
  klass->get_private_stream = get_private_stream;
  klass->send_subbuffer = send_subbuffer;
  klass->combine_flows = combine_flows;
  klass->process_private = process_private;
  klass->synchronise_pads = synchronise_pads;
  klass->sync_stream_to_time = sync_stream_to_time;

  // Kept in the class because the getters pass them to init_stream when they make a pad.
  klass->video_template = pmf_static_pad_template_get(&video_factory);
  klass->audio_template = pmf_static_pad_template_get(&audio_factory);
  klass->private_template = pmf_static_pad_template_get(&private_factory);
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_factory));
  pmf_element_class_add_pad_template(element_class, klass->video_template);
  pmf_element_class_add_pad_template(element_class, klass->audio_template);
  pmf_element_class_add_pad_template(element_class, klass->private_template);
  pmf_element_class_set_details_simple(element_class, "MPEG Demuxer", "Codec/Demuxer",
                                       "Demultiplexes MPEG1 and MPEG2 System Streams",
                                       "Plumora developers");
}

static void pmf_mpeg_demux_init(PmfMPEGDemux *demux) {
  // GObject zeroes the instance, so the stream tables start out null. These fields need other
  // defaults, as 0 is a valid time.
  demux->last_pts = -1;
  demux->max_gap = PMF_CLOCK_TIME_NONE;
  demux->max_gap_tolerance = PMF_CLOCK_TIME_NONE;
}

gboolean pmf_mpeg_demux_plugin_init(PmfPlugin *plugin) {
  // The category comes before the registration, so that it exists when the first element logs to
  // it.
  if (pmf_mpegdemux_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_mpegdemux_debug, "mpegdemux", 0, "MPEG demuxer element");
  return pmf_element_register(plugin, "mpegdemux", PMF_RANK_SECONDARY, PMF_TYPE_MPEG_DEMUX);
}
