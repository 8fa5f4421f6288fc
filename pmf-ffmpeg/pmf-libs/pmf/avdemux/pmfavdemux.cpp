// PmfAVDemux: container demuxers over libavformat. The task opens the container, adds a pad
// per mapped stream, then reads a packet per step and pushes it as one buffer on its pad;
// seeks go through av_seek_frame with the task paused. At a negative rate the task reads the
// file backwards in chunks, each from a key frame to where the chunk after it began, pushed in
// stream order with its first buffer on each pad marked discontinuous.
#include <pmf/avdemux/pmfavdemux.h>

#include <pmf/audio/endtrim.h>
#include <pmf/avdemux/avinput.h>
#include <pmf/avdemux/avstreamcaps.h>
#include <pmf/avdemux/containers.h>
#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfdemuxsrc.h>
#include <pmf/base/pmfflowcombine.h>
#include <pmf/cxx/private.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

PMF_DEBUG_CATEGORY(pmf_av_demux_debug);
#define PMF_CAT_DEFAULT pmf_av_demux_debug

namespace {

using pmf::avdemux::AVInput;
using pmf::avdemux::Container;
using pmf::avdemux::StreamKind;
using pmf::avdemux::StreamMapping;

PmfStaticPadTemplate video_template =
    PMF_STATIC_PAD_TEMPLATE("video_%02d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate audio_template =
    PMF_STATIC_PAD_TEMPLATE("audio_%02d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate subtitle_template = PMF_STATIC_PAD_TEMPLATE(
    "subtitle_%02d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

// A stream of the container and, when it is mapped, its pad.
struct OutputStream {
  PmfPad *pad = nullptr;  // owned by the element once added; null for an unmapped stream
  StreamMapping mapping;
  bool headers_sent = false;
  bool discont = true;
  bool eos = false;
  bool past_chunk = false;  // reverse playback: a packet at or after the chunk's end was read
  // How far the stream's first samples lie before its start, nanoseconds: an encoder's priming
  // that an edit list leaves out. Its buffers are stamped this much later and its segment
  // starts this much later, so that what comes before the start is clipped downstream.
  gint64 lead = 0;
  PmfFlowReturn last_flow = PMF_FLOW_OK;
};

struct PacketFree {
  void operator()(AVPacket *packet) const noexcept { av_packet_free(&packet); }
};

struct PmfAVDemuxPrivate {
  PmfAVDemuxPrivate(const Container *c, PmfPad *sinkpad)
      : container(c), input(sinkpad), packet(av_packet_alloc()) {}

  const Container *container;
  AVInput input;
  // The one packet every step of the task reads into, its bytes handed to the buffer it
  // pushes and its fields cleared after: no packet is allocated per step. Task thread, task
  // lock held; null when it could not be allocated.
  const std::unique_ptr<AVPacket, PacketFree> packet;

  // The task's stream lock: held by every step of the task and by seeks, which take it once
  // the task is paused. It guards everything down to |tags_sent|.
  PmfRecMutex task_lock;
  PmfTask *task = nullptr;
  AVFormatContext *format = nullptr;
  AVIOContext *io = nullptr;
  std::vector<OutputStream> streams;  // by libavformat's stream index
  gint64 start_time = 0;              // the container's start, nanoseconds
  gint64 seg_start = 0;
  gint64 seg_stop = -1;
  gdouble seg_rate = 1.0;
  // Reverse playback: the chunk being read runs from |chunk_start| (its first key frame, -1
  // until read) to |chunk_end|; the next one is sought |chunk_step| before its end.
  bool chunk_open = false;
  gint64 chunk_start = -1;
  gint64 chunk_end = -1;
  gint64 chunk_step = 0;
  gint64 chunk_target = 0;
  // Packets read before the chunk's key frame, kept until it tells where the chunk starts.
  std::vector<std::unique_ptr<AVPacket, PacketFree>> chunk_held;
  bool seg_is_segment = false;  // a segment seek: SEGMENT_DONE instead of end of stream
  bool seg_key_unit = false;    // the segment starts at the key frame the seek lands on
  bool pending_events = false;  // segment (and at first the tags) before the next buffer
  bool tags_sent = false;

  // Under the object lock: what queries read.
  bool pull = false;
  gint64 duration = -1;                      // nanoseconds, -1 unknown
  PmfFlowReturn chain_result = PMF_FLOW_OK;  // what pushing into push mode returns
  guint32 seek_seqnum = 0;                   // of the last seek event handled
  bool seek_seqnum_valid = false;
  // Application thread (seeks come one at a time from the pipeline).
  gboolean last_seek_result = FALSE;

  // The last pushed timestamp, -1 unknown: written by the task for every packet and by seeks,
  // read by queries, without a lock of its own.
  std::atomic<gint64> position{-1};
};

gint64 rescale_to_ns(int64_t value, AVRational base) {
  return av_rescale_q(value, base, AVRational{1, 1000000000});
}

// How far before a chunk's end reverse playback first looks for its key frame; doubled while
// none is found there.
constexpr gint64 kChunkStep = PMF_SECOND;
// Reverse playback reads a chunk's interleaved streams this far past its end, at most.
constexpr gint64 kChunkOverrun = PMF_SECOND;

}  // namespace

G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(PmfAVDemux, pmf_av_demux, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfAVDemux, pmf_av_demux, PmfAVDemuxPrivate)

namespace {

PmfAVDemuxPrivate *priv_of(PmfAVDemux *demux) {
  return static_cast<PmfAVDemuxPrivate *>(pmf_av_demux_get_instance_private(demux));
}

// Closes the container and removes its pads. Task stopped (state change) or task lock held.
void close_container(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  for (OutputStream &stream : priv->streams) {
    if (stream.mapping.caps)
      pmf_caps_unref(stream.mapping.caps);
    for (PmfBuffer *header : stream.mapping.headers)
      pmf_buffer_unref(header);
    if (stream.pad) {
      pmf_pad_set_active(stream.pad, FALSE);
      pmf_element_remove_pad(PMF_ELEMENT(demux), stream.pad);
    }
  }
  priv->streams.clear();
  if (priv->format)
    avformat_close_input(&priv->format);
  AVInput::close_context(&priv->io);
  priv->start_time = 0;
  priv->seg_start = 0;
  priv->seg_stop = -1;
  priv->seg_rate = 1.0;
  priv->chunk_open = false;
  priv->chunk_held.clear();
  priv->seg_is_segment = false;
  priv->seg_key_unit = false;
  priv->pending_events = false;
  priv->tags_sent = false;
  priv->position.store(-1, std::memory_order_relaxed);
  PMF_OBJECT_LOCK(demux);
  priv->duration = -1;
  priv->chain_result = PMF_FLOW_OK;
  PMF_OBJECT_UNLOCK(demux);
}

// Tags of a libavformat dictionary under our names; NULL when none is known.
PmfTagList *tags_of(const AVDictionary *metadata) {
  static constexpr struct {
    const char *key;
    const char *tag;
  } kKeys[] = {
      {"title", PMF_TAG_TITLE},     {"artist", PMF_TAG_ARTIST},
      {"album", PMF_TAG_ALBUM},     {"genre", PMF_TAG_GENRE},
      {"comment", PMF_TAG_COMMENT}, {"copyright", PMF_TAG_COPYRIGHT},
      {"encoder", PMF_TAG_ENCODER}, {"language", PMF_TAG_LANGUAGE_CODE},
  };
  PmfTagList *list = nullptr;
  for (const auto &key : kKeys) {
    const AVDictionaryEntry *entry = av_dict_get(metadata, key.key, nullptr, 0);
    if (entry == nullptr || entry->value == nullptr || entry->value[0] == '\0')
      continue;
    if (!g_utf8_validate(entry->value, -1, nullptr))
      continue;
    if (list == nullptr)
      list = pmf_tag_list_new();
    pmf_tag_list_add(list, PMF_TAG_MERGE_APPEND, key.tag, entry->value, NULL);
  }
  return list;
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept;
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept;
const PmfQueryType *src_query_types(PmfPad *pad) noexcept;

PmfPad *new_source_pad(StreamKind kind, guint number) {
  PmfStaticPadTemplate *templ = kind == StreamKind::kVideo   ? &video_template
                                : kind == StreamKind::kAudio ? &audio_template
                                                             : &subtitle_template;
  const char *prefix = kind == StreamKind::kVideo   ? "video"
                       : kind == StreamKind::kAudio ? "audio"
                                                    : "subtitle";
  gchar *name = g_strdup_printf("%s_%02u", prefix, number);
  PmfPad *pad = pmf_pad_new_from_static_template(templ, name);
  g_free(name);
  pmf_pad_use_fixed_caps(pad);
  pmf_pad_set_event_function(pad, src_event);
  pmf_pad_set_query_function(pad, src_query);
  pmf_pad_set_query_type_function(pad, src_query_types);
  return pad;
}

// In push mode, after libavformat asked to seek back: posts the error that says the file
// needs a seekable source; whether it did. Task thread.
bool post_seek_needed(PmfAVDemux *demux, const char *text) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  PMF_OBJECT_LOCK(demux);
  const bool pull = priv->pull;
  PMF_OBJECT_UNLOCK(demux);
  if (pull || !priv->input.seek_refused())
    return false;
  PMF_ELEMENT_ERROR(demux, STREAM, DEMUX,
                    ("This file cannot be played from a stream that does not seek: its layout "
                     "(such as an index at the end) needs seeking."),
                    ("libavformat: %s", text));
  return true;
}

// How far the first samples of the audio stream |av_stream| lie before the start (|start_time|,
// nanoseconds): the samples that libavformat's index marks to be discarded before the first
// that plays, where an edit list starts the stream later than its media (an AAC encoder's 1024
// or 2112 samples of priming).
gint64 lead_of(AVStream *av_stream, gint64 start_time) {
  if (av_stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
      avformat_index_get_entries_count(av_stream) == 0)
    return 0;
  const AVIndexEntry *first = avformat_index_get_entry(av_stream, 0);
  if (first == nullptr || !(first->flags & AVINDEX_DISCARD_FRAME))
    return 0;
  return MAX(start_time - rescale_to_ns(first->timestamp, av_stream->time_base), gint64(0));
}

// Opens the container and adds the pads. Task thread, task lock held.
PmfFlowReturn open_container(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  PMF_OBJECT_LOCK(demux);
  const bool pull = priv->pull;
  PMF_OBJECT_UNLOCK(demux);
  priv->io = priv->input.open_context(pull);
  AVFormatContext *format = priv->io ? avformat_alloc_context() : nullptr;
  if (format == nullptr) {
    PMF_ELEMENT_ERROR(demux, RESOURCE, FAILED, (NULL), ("Out of memory"));
    return PMF_FLOW_ERROR;
  }
  format->pb = priv->io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  const AVInputFormat *input_format = av_find_input_format(priv->container->av_format);
  int res = avformat_open_input(&format, nullptr, input_format, nullptr);
  if (res >= 0) {
    priv->format = format;
    res = avformat_find_stream_info(format, nullptr);
  }
  if (res < 0) {
    if (res == AVERROR_EXIT)
      return PMF_FLOW_WRONG_STATE;
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(res, text, sizeof text);
    if (!post_seek_needed(demux, text))
      PMF_ELEMENT_ERROR(demux, STREAM, DEMUX, ("Could not read the container's header."),
                        ("libavformat: %s", text));
    return PMF_FLOW_ERROR;
  }

  priv->start_time =
      format->start_time != AV_NOPTS_VALUE ? rescale_to_ns(format->start_time, AV_TIME_BASE_Q) : 0;
  PMF_OBJECT_LOCK(demux);
  priv->duration =
      format->duration != AV_NOPTS_VALUE ? rescale_to_ns(format->duration, AV_TIME_BASE_Q) : -1;
  PMF_OBJECT_UNLOCK(demux);

  priv->streams.resize(format->nb_streams);
  guint counts[3] = {0, 0, 0};
  for (unsigned i = 0; i < format->nb_streams; i++) {
    AVStream *av_stream = format->streams[i];
    OutputStream &stream = priv->streams[i];
    if (!pmf::avdemux::map_stream(av_stream, &stream.mapping)) {
      av_stream->discard = AVDISCARD_ALL;
      if (av_stream->codecpar->codec_type != AVMEDIA_TYPE_DATA &&
          av_stream->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT)
        PMF_ELEMENT_WARNING(demux, STREAM, CODEC_NOT_FOUND,
                            ("This stream's codec (%s) is not supported; it is left out.",
                             avcodec_get_name(av_stream->codecpar->codec_id)),
                            ("stream %u", i));
      continue;
    }
    stream.lead = lead_of(av_stream, priv->start_time);
    const guint kind = guint(stream.mapping.kind);
    stream.pad = new_source_pad(stream.mapping.kind, counts[kind]++);
    pmf_pad_set_active(stream.pad, TRUE);
    pmf_pad_set_caps(stream.pad, stream.mapping.caps);
    PMF_DEBUG_OBJECT(demux, "stream %u: %" PMF_PTR_FORMAT, i, stream.mapping.caps);
    pmf_element_add_pad(PMF_ELEMENT(demux), stream.pad);
  }
  // Nothing would ever come out: the end, rather than a wait for pads that never come.
  if (counts[0] + counts[1] + counts[2] == 0) {
    PMF_ELEMENT_ERROR(
        demux, STREAM, CODEC_NOT_FOUND, ("This file contains no playable streams."),
        ("none of its %u streams has a codec that can be played", format->nb_streams));
    return PMF_FLOW_ERROR;
  }
  pmf_element_no_more_pads(PMF_ELEMENT(demux));
  priv->pending_events = true;
  return PMF_FLOW_OK;
}

// The segment, then at first the tags, on every pad. Task thread, task lock held.
void send_pending_events(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  if (!priv->pending_events)
    return;
  priv->pending_events = false;
  for (OutputStream &stream : priv->streams) {
    if (stream.pad)
      pmf_pad_push_event(
          stream.pad,
          pmf_event_new_new_segment(
              FALSE, priv->seg_rate, PMF_FORMAT_TIME, priv->seg_start + stream.lead,
              priv->seg_stop >= 0 ? priv->seg_stop + stream.lead : -1, priv->seg_start));
  }
  if (priv->tags_sent)
    return;
  priv->tags_sent = true;
  if (PmfTagList *tags = tags_of(priv->format->metadata))
    pmf_element_found_tags(PMF_ELEMENT(demux), tags);
  for (size_t i = 0; i < priv->streams.size(); i++) {
    OutputStream &stream = priv->streams[i];
    if (stream.pad == nullptr)
      continue;
    PmfTagList *tags = tags_of(priv->format->streams[i]->metadata);
    if (tags == nullptr)
      tags = pmf_tag_list_new();
    const AVCodecParameters *par = priv->format->streams[i]->codecpar;
    const char *codec_tag = stream.mapping.kind == StreamKind::kVideo   ? PMF_TAG_VIDEO_CODEC
                            : stream.mapping.kind == StreamKind::kAudio ? PMF_TAG_AUDIO_CODEC
                                                                        : PMF_TAG_SUBTITLE_CODEC;
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(par->codec_id);
    if (descriptor && descriptor->long_name)
      pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, codec_tag, descriptor->long_name, NULL);
    if (par->bit_rate > 0 && par->bit_rate <= G_MAXUINT)
      pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_BITRATE, guint(par->bit_rate), NULL);
    pmf_element_found_tags_for_pad(PMF_ELEMENT(demux), stream.pad, tags);
  }
}

// The flow of the element from the flow of one pad: a pad that is not linked or at its end
// stops the element only when every pad is.
PmfFlowReturn combine_flows(PmfAVDemuxPrivate *priv, OutputStream &stream, PmfFlowReturn ret) {
  stream.last_flow = ret;
  if (ret == PMF_FLOW_UNEXPECTED)
    stream.eos = true;
  return pmf::combine_flows(ret, priv->streams,
                            [](const OutputStream &other) {
                              return other.pad ? std::optional(other.last_flow) : std::nullopt;
                            },
                            {.combine_end = true});
}

bool all_streams_ended(PmfAVDemuxPrivate *priv) {
  for (const OutputStream &stream : priv->streams) {
    if (stream.pad && !stream.eos)
      return false;
  }
  return true;
}

// The packet's bytes as a buffer over libavformat's memory, which holds the packet's
// reference to it (taken out of |packet|) and drops it when freed.
PmfBuffer *buffer_of_packet(AVPacket *packet) {
  PmfBuffer *buffer = pmf_buffer_new();
  PMF_BUFFER_DATA(buffer) = packet->data;
  PMF_BUFFER_SIZE(buffer) = guint(packet->size);
  PMF_BUFFER_MALLOCDATA(buffer) = reinterpret_cast<guint8 *>(std::exchange(packet->buf, nullptr));
  PMF_BUFFER_FREE_FUNC(buffer) = [](gpointer data) {
    AVBufferRef *bytes = static_cast<AVBufferRef *>(data);
    av_buffer_unref(&bytes);
  };
  return buffer;
}

// The samples libavformat marks as padding at the end of |packet| (the discard padding of its
// skip-samples side data), 0 when it marks none.
guint64 end_padding_of(const AVPacket *packet) {
  size_t size = 0;
  const uint8_t *skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
  return skip && size >= 8 ? AV_RL32(skip + 4) : 0;
}

// The time of |packet| from the container's start (its presentation time, else its decoding
// time), -1 when it has none. Task thread, task lock held.
gint64 packet_time(const PmfAVDemuxPrivate *priv, const AVPacket *packet) {
  const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  return ts != AV_NOPTS_VALUE
             ? rescale_to_ns(ts, priv->format->streams[packet->stream_index]->time_base) -
                   priv->start_time
             : -1;
}

// Pushes the headers, then the packet, on its stream's pad; the buffer takes the packet's
// bytes. Task thread, task lock.
PmfFlowReturn push_packet(PmfAVDemux *demux, AVPacket *packet) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  OutputStream &stream = priv->streams[size_t(packet->stream_index)];
  const AVStream *av_stream = priv->format->streams[packet->stream_index];
  if (stream.pad == nullptr || stream.eos)
    return PMF_FLOW_OK;
  const gint64 time = packet_time(priv, packet);
  if (priv->pending_events && priv->seg_key_unit && priv->seg_rate > 0 && time >= 0 &&
      time < priv->seg_start)
    priv->seg_start = time;
  send_pending_events(demux);

  if (priv->seg_rate > 0 && priv->seg_stop >= 0 && time >= priv->seg_stop) {
    stream.eos = true;
    return all_streams_ended(priv) ? PMF_FLOW_UNEXPECTED : PMF_FLOW_OK;
  }
  PmfCaps *caps = PMF_PAD_CAPS(stream.pad);
  if (!stream.headers_sent) {
    stream.headers_sent = true;
    for (PmfBuffer *header : stream.mapping.headers) {
      PmfBuffer *copy = pmf_buffer_copy(header);
      pmf_buffer_set_caps(copy, caps);
      PmfFlowReturn ret = pmf_pad_push(stream.pad, copy);
      if (ret != PMF_FLOW_OK)
        return combine_flows(priv, stream, ret);
    }
  }
  const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  const gint64 duration =
      packet->duration > 0 ? rescale_to_ns(packet->duration, av_stream->time_base) : -1;
  const guint64 padding =
      av_stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? end_padding_of(packet) : 0;
  PmfBuffer *buffer = buffer_of_packet(packet);
  if (padding > 0)
    pmf_audio_buffer_set_end_trim(buffer, padding);
  const bool timed = packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE;
  const gint64 stamp = timed ? time + stream.lead : -1;
  PMF_BUFFER_TIMESTAMP(buffer) = stamp >= 0 ? PmfClockTime(stamp) : PMF_CLOCK_TIME_NONE;
  PMF_BUFFER_DURATION(buffer) = duration >= 0 ? PmfClockTime(duration) : PMF_CLOCK_TIME_NONE;
  if (!key)
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  if (stream.discont) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    stream.discont = false;
  }
  pmf_buffer_set_caps(buffer, caps);
  if (time >= 0)
    priv->position.store(time, std::memory_order_relaxed);
  return combine_flows(priv, stream, pmf_pad_push(stream.pad, buffer));
}

// The end of the segment: SEGMENT_DONE after a segment seek, else end of stream on every
// pad. Task thread, task lock held.
void end_segment(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  send_pending_events(demux);
  if (priv->seg_is_segment) {
    PMF_OBJECT_LOCK(demux);
    const gint64 end = priv->seg_rate < 0    ? priv->seg_start
                       : priv->seg_stop >= 0 ? priv->seg_stop
                                             : priv->duration;
    PMF_OBJECT_UNLOCK(demux);
    pmf_element_post_message(PMF_ELEMENT(demux),
                             pmf_message_new_segment_done(PMF_OBJECT(demux), PMF_FORMAT_TIME, end));
    return;
  }
  for (OutputStream &stream : priv->streams) {
    if (stream.pad)
      pmf_pad_push_event(stream.pad, pmf_event_new_eos());
  }
}

// Pauses the task after |ret| and ends the stream as it says. Task thread, task lock held.
void pause_task(PmfAVDemux *demux, PmfFlowReturn ret) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  PMF_DEBUG_OBJECT(demux, "pausing task, %s", pmf_flow_get_name(ret));
  pmf_task_pause(priv->task);
  PMF_OBJECT_LOCK(demux);
  // Upstream's pushes end with the reader: at its end, or with an error once one was posted.
  priv->chain_result = ret == PMF_FLOW_WRONG_STATE       ? PMF_FLOW_OK
                       : pmf::detail::flow_is_fatal(ret) ? PMF_FLOW_ERROR
                                                         : ret;
  PMF_OBJECT_UNLOCK(demux);
  // The pushing side stops waiting for a reader that is gone.
  if (ret != PMF_FLOW_WRONG_STATE)
    priv->input.end_of_stream();
  if (ret == PMF_FLOW_UNEXPECTED) {
    end_segment(demux);
  } else if (pmf::detail::flow_is_fatal(ret)) {
    // CUSTOM_ERROR: the error has been posted with its own text.
    if (ret != PMF_FLOW_CUSTOM_ERROR)
      pmf::detail::post_flow_error(PMF_ELEMENT(demux), ret);
    for (OutputStream &stream : priv->streams) {
      if (stream.pad)
        pmf_pad_push_event(stream.pad, pmf_event_new_eos());
    }
  }
}

// Reverse playback: the stream whose key frames cut the chunks, the first video stream with a
// pad, else the first stream with one. Task thread, task lock held.
int chunk_reference(const PmfAVDemuxPrivate *priv) {
  int first = -1;
  for (size_t i = 0; i < priv->streams.size(); i++) {
    if (priv->streams[i].pad == nullptr)
      continue;
    if (priv->streams[i].mapping.kind == StreamKind::kVideo)
      return int(i);
    if (first < 0)
      first = int(i);
  }
  return first;
}

// Reverse playback: places the reading at the key frame at or before |chunk_step| before the
// chunk's end. Task thread, task lock held.
bool open_chunk(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  priv->chunk_target = std::max<gint64>(0, priv->chunk_end - priv->chunk_step);
  const int64_t ts = av_rescale_q(priv->chunk_target + priv->start_time, AVRational{1, 1000000000},
                                  AV_TIME_BASE_Q);
  if (av_seek_frame(priv->format, -1, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(priv->format, -1, ts, 0) < 0)
    return false;
  priv->io->error = 0;
  priv->io->eof_reached = 0;
  priv->chunk_open = true;
  priv->chunk_start = -1;
  priv->chunk_held.clear();
  for (OutputStream &stream : priv->streams) {
    stream.past_chunk = false;
    stream.discont = true;
  }
  PMF_DEBUG_OBJECT(demux, "chunk before %" PMF_TIME_FORMAT " from %" PMF_TIME_FORMAT,
                   PMF_TIME_ARGS(priv->chunk_end), PMF_TIME_ARGS(priv->chunk_target));
  return true;
}

// Reverse playback: one packet of the chunk, pushed when it lies in it; whether the chunk is
// read to its end. Task thread, task lock held.
bool take_chunk_packet(PmfAVDemux *demux, AVPacket *packet, PmfFlowReturn *ret) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  OutputStream &stream = priv->streams[size_t(packet->stream_index)];
  if (stream.pad == nullptr)
    return false;
  const gint64 time = packet_time(priv, packet);
  if (time >= priv->chunk_end) {
    stream.past_chunk = true;
    if (packet->stream_index == chunk_reference(priv) && time >= priv->chunk_end + kChunkOverrun)
      return true;
    for (const OutputStream &other : priv->streams) {
      if (other.pad && !other.eos && !other.past_chunk)
        return false;
    }
    return true;
  }
  // What lies before the key frame belongs to the chunk before.
  if (time < 0 || time >= priv->chunk_start)
    *ret = push_packet(demux, packet);
  return false;
}

// Reverse playback: a step of the task, reading the chunk that ends where the one pushed last
// began; end of stream once a chunk reached the segment's start. Task thread, task lock held.
PmfFlowReturn reverse_step(PmfAVDemux *demux, AVPacket *packet) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  if (!priv->chunk_open && !open_chunk(demux))
    return PMF_FLOW_UNEXPECTED;
  const int res = av_read_frame(priv->format, packet);
  if (res == AVERROR_EXIT)
    return PMF_FLOW_WRONG_STATE;
  bool chunk_done = res < 0;
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (res >= 0 && priv->chunk_start < 0) {
    const gint64 time = packet_time(priv, packet);
    if (packet->stream_index != chunk_reference(priv) || time < 0) {
      // Held until the key frame tells where the chunk starts.
      AVPacket *held = av_packet_alloc();
      if (held)
        av_packet_move_ref(held, packet);
      priv->chunk_held.emplace_back(held);
      av_packet_unref(packet);
      return PMF_FLOW_OK;
    }
    // No key frame before the chunk pushed last: the step grows. From the file's start the
    // chunk holds whatever lies before it (other streams may start before the first key frame).
    if (time >= priv->chunk_end && priv->chunk_target > 0) {
      av_packet_unref(packet);
      priv->chunk_open = false;
      priv->chunk_step *= 2;
      return PMF_FLOW_OK;
    }
    priv->chunk_start = priv->chunk_target > 0 ? time : 0;
    std::vector<std::unique_ptr<AVPacket, PacketFree>> held = std::move(priv->chunk_held);
    priv->chunk_held.clear();
    for (auto &earlier : held) {
      if (earlier && ret == PMF_FLOW_OK && !chunk_done)
        chunk_done = take_chunk_packet(demux, earlier.get(), &ret);
    }
  }
  if (res >= 0) {
    if (ret == PMF_FLOW_OK && !chunk_done)
      chunk_done = take_chunk_packet(demux, packet, &ret);
    av_packet_unref(packet);
  }
  if (ret != PMF_FLOW_OK)
    return ret;
  if (!chunk_done)
    return PMF_FLOW_OK;
  priv->chunk_open = false;
  if (priv->chunk_start < 0 || priv->chunk_start <= priv->seg_start)
    return PMF_FLOW_UNEXPECTED;
  priv->chunk_end = priv->chunk_start;
  priv->chunk_step = kChunkStep;
  return PMF_FLOW_OK;
}

// One step of the task: the header first, then a packet. Task thread, task lock held.
void demux_loop(gpointer data) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(data);
  PmfAVDemuxPrivate *priv = priv_of(demux);
  if (priv->format == nullptr) {
    const PmfFlowReturn ret = open_container(demux);
    if (ret != PMF_FLOW_OK) {
      // A failed header has already said why.
      pause_task(demux, ret == PMF_FLOW_ERROR ? PMF_FLOW_CUSTOM_ERROR : ret);
      return;
    }
  }
  AVPacket *packet = priv->packet.get();
  if (packet && priv->seg_rate < 0) {
    const PmfFlowReturn ret = reverse_step(demux, packet);
    if (ret != PMF_FLOW_OK)
      pause_task(demux, ret);
    return;
  }
  // A packet read is reference-counted (its |buf| set): the buffer can take the reference.
  const int res = packet ? av_read_frame(priv->format, packet) : AVERROR(ENOMEM);
  if (res < 0) {
    if (res == AVERROR_EXIT)
      return pause_task(demux, PMF_FLOW_WRONG_STATE);
    if (res != AVERROR_EOF) {
      // A damaged or cut file: what was read has been pushed; the stream ends here.
      char text[AV_ERROR_MAX_STRING_SIZE];
      av_strerror(res, text, sizeof text);
      if (post_seek_needed(demux, text))
        return pause_task(demux, PMF_FLOW_CUSTOM_ERROR);
      PMF_ELEMENT_WARNING(demux, STREAM, DEMUX, ("The stream ends early: the file is damaged."),
                          ("libavformat: %s", text));
    }
    return pause_task(demux, PMF_FLOW_UNEXPECTED);
  }
  const PmfFlowReturn ret = push_packet(demux, packet);
  av_packet_unref(packet);
  if (ret != PMF_FLOW_OK)
    pause_task(demux, ret);
}

// Starts the task reading in |pull| mode. Application or streaming thread (activation).
gboolean start_reading(PmfAVDemux *demux, bool pull) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  PMF_OBJECT_LOCK(demux);
  priv->pull = pull;
  priv->chain_result = PMF_FLOW_OK;
  PMF_OBJECT_UNLOCK(demux);
  priv->input.reset();
  priv->input.set_flushing(false);
  pmf_rec_mutex_lock(&priv->task_lock);
  const gboolean res = pmf_task_start(priv->task);
  pmf_rec_mutex_unlock(&priv->task_lock);
  return res;
}

void stop_reading(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  priv->input.set_flushing(true);
  for (OutputStream &stream : priv->streams) {
    if (stream.pad)
      pmf_pad_push_event(stream.pad, pmf_event_new_flush_start());
  }
  // A step of the task that is still running may pause the task as it ends: stop it again
  // once the step is over, then wait for its thread.
  pmf_task_stop(priv->task);
  pmf_rec_mutex_lock(&priv->task_lock);
  pmf_task_stop(priv->task);
  pmf_rec_mutex_unlock(&priv->task_lock);
  pmf_task_join(priv->task);
}

gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(PMF_PAD_PARENT(pad));
  if (active)
    return start_reading(demux, true);
  stop_reading(demux);
  return TRUE;
}

gboolean sink_activate_push(PmfPad *pad, gboolean active) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(PMF_PAD_PARENT(pad));
  if (active)
    return start_reading(demux, false);
  stop_reading(demux);
  return TRUE;
}

// Push mode: queues upstream's bytes for the task. Streaming thread upstream.
PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(PMF_PAD_PARENT(pad));
  PmfAVDemuxPrivate *priv = priv_of(demux);
  PMF_OBJECT_LOCK(demux);
  const PmfFlowReturn result = priv->chain_result;
  PMF_OBJECT_UNLOCK(demux);
  if (result != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return result;
  }
  return priv->input.push(buffer);
}

// Push mode: end of stream lets the reader finish; flushes are upstream's own (the demuxer
// does not seek in push mode). Streaming thread upstream.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(PMF_PAD_PARENT(pad));
  PmfAVDemuxPrivate *priv = priv_of(demux);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      priv->input.end_of_stream();
      pmf_event_unref(event);
      return TRUE;
    case PMF_EVENT_NEWSEGMENT:
    case PMF_EVENT_FLUSH_START:
    case PMF_EVENT_FLUSH_STOP:
      pmf_event_unref(event);
      return TRUE;
    default:
      return pmf_pad_event_default(pad, event);
  }
}

// A seek in time: flushing or not, from a key unit or accurate, segment or not, forwards or
// backwards (from the stop, or the end); seeks in push mode are refused. Application thread.
gboolean handle_seek(PmfAVDemux *demux, PmfEvent *event) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  PMF_OBJECT_LOCK(demux);
  const bool pull = priv->pull;
  const gint64 duration = priv->duration;
  const gint64 position = priv->position.load(std::memory_order_relaxed);
  PMF_OBJECT_UNLOCK(demux);
  // The pipeline sends its seek to every sink; each reaches us through its own pad.
  const guint32 seqnum = pmf_event_get_seqnum(event);
  PMF_OBJECT_LOCK(demux);
  const bool seen = priv->seek_seqnum_valid && priv->seek_seqnum == seqnum;
  priv->seek_seqnum = seqnum;
  priv->seek_seqnum_valid = true;
  PMF_OBJECT_UNLOCK(demux);
  if (seen)
    return priv->last_seek_result;
  if (format != PMF_FORMAT_TIME || rate == 0.0 || !pull) {
    PMF_DEBUG_OBJECT(demux, "seek refused: format %d, rate %g, pull %d", format, rate, pull);
    priv->last_seek_result = FALSE;
    return FALSE;
  }
  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;
  if (flush) {
    priv->input.set_flushing(true);
    for (OutputStream &stream : priv->streams) {
      if (stream.pad)
        pmf_pad_push_event(stream.pad, pmf_event_new_flush_start());
    }
  }
  pmf_task_pause(priv->task);
  pmf_rec_mutex_lock(&priv->task_lock);
  // The task is out of the way; libavformat reads again to find where to go.
  priv->input.set_flushing(false);

  auto resolve = [&](PmfSeekType type, gint64 value, gint64 current) -> gint64 {
    switch (type) {
      case PMF_SEEK_TYPE_SET:
        return value;
      case PMF_SEEK_TYPE_CUR:
        return current + value;
      case PMF_SEEK_TYPE_END:
        return duration >= 0 ? duration + value : -1;
      default:
        return current;
    }
  };
  gint64 target = resolve(start_type, start, position >= 0 ? position : priv->seg_start);
  if (target < 0)
    target = 0;
  if (duration >= 0 && target > duration)
    target = duration;
  gint64 new_stop = resolve(stop_type, stop, priv->seg_stop);
  const bool reverse = rate < 0.0;
  bool ok = priv->format != nullptr;
  if (ok && reverse) {
    // Backwards from the stop, which must be known.
    if (new_stop < 0 || (duration >= 0 && new_stop > duration))
      new_stop = duration;
    ok = new_stop >= 0 && new_stop >= target;
    priv->chunk_end = new_stop;
    priv->chunk_step = kChunkStep;
    priv->chunk_open = false;
    priv->chunk_held.clear();
  } else if (ok) {
    const int64_t ts =
        av_rescale_q(target + priv->start_time, AVRational{1, 1000000000}, AV_TIME_BASE_Q);
    ok = av_seek_frame(priv->format, -1, ts, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!ok)
      ok = av_seek_frame(priv->format, -1, ts, 0) >= 0;
    priv->io->error = 0;
    priv->io->eof_reached = 0;
    PMF_DEBUG_OBJECT(demux, "seek to %" PMF_TIME_FORMAT ": %s", PMF_TIME_ARGS(target),
                     ok ? "done" : "failed");
  }
  if (ok) {
    priv->seg_start = target;
    priv->seg_stop = new_stop;
    priv->seg_rate = rate;
    priv->seg_is_segment = (flags & PMF_SEEK_FLAG_SEGMENT) != 0;
    priv->seg_key_unit = (flags & PMF_SEEK_FLAG_KEY_UNIT) != 0;
    priv->pending_events = true;
    for (OutputStream &stream : priv->streams) {
      stream.discont = true;
      stream.eos = false;
      stream.last_flow = PMF_FLOW_OK;
    }
    priv->position.store(reverse ? new_stop : target, std::memory_order_relaxed);
  }
  if (flush) {
    for (OutputStream &stream : priv->streams) {
      if (stream.pad)
        pmf_pad_push_event(stream.pad, pmf_event_new_flush_stop());
    }
  }
  if (priv->seg_is_segment && ok)
    pmf_element_post_message(
        PMF_ELEMENT(demux),
        pmf_message_new_segment_start(PMF_OBJECT(demux), PMF_FORMAT_TIME, priv->seg_start));
  PMF_OBJECT_LOCK(demux);
  priv->chain_result = PMF_FLOW_OK;
  PMF_OBJECT_UNLOCK(demux);
  priv->last_seek_result = ok;
  pmf_task_start(priv->task);
  pmf_rec_mutex_unlock(&priv->task_lock);
  return ok;
}

// Application thread.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  return pmf::demux_src_event(pad, event, [](PmfElement *demux, PmfEvent *seek) -> gboolean {
    return handle_seek(PMF_AV_DEMUX(demux), seek);
  });
}

// Duration, position and seeking in time, from fields under the object lock and the position.
// Any thread.
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(PMF_PAD_PARENT(pad));
  PmfAVDemuxPrivate *priv = priv_of(demux);
  pmf::DemuxTimeFacts facts;
  PMF_OBJECT_LOCK(demux);
  facts.duration = priv->duration;
  facts.position = priv->position.load(std::memory_order_relaxed);
  facts.seekable = priv->pull && priv->duration >= 0;
  PMF_OBJECT_UNLOCK(demux);
  if (const std::optional<gboolean> answer = pmf::answer_time_query(query, facts))
    return *answer;
  return pmf_pad_query_default(pad, query);
}

const PmfQueryType *src_query_types(PmfPad *) noexcept {
  static const PmfQueryType types[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION, PMF_QUERY_SEEKING,
                                       PmfQueryType(0)};
  return types;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_av_demux_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    close_container(PMF_AV_DEMUX(element));
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(object);
  PmfAVDemuxPrivate *priv = priv_of(demux);
  if (priv->task) {
    pmf_task_join(priv->task);
    pmf_object_unref(priv->task);
    close_container(demux);
    pmf_rec_mutex_clear(&priv->task_lock);
    pmf_av_demux_private_delete(demux);
  }
  G_OBJECT_CLASS(pmf_av_demux_parent_class)->finalize(object);
}

// Class set-up of a table row's type: its sink caps and details.
void container_class_init(gpointer g_class, gpointer class_data) noexcept {
  auto *klass = static_cast<PmfAVDemuxClass *>(g_class);
  const auto *container = static_cast<const Container *>(class_data);
  klass->container = container;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                          pmf_caps_from_string(container->sink_caps)));
  pmf_element_class_add_static_pad_template(element_class, &video_template);
  pmf_element_class_add_static_pad_template(element_class, &audio_template);
  pmf_element_class_add_static_pad_template(element_class, &subtitle_template);
  pmf_element_class_set_details_simple(element_class, container->longname, container->klass,
                                       container->description, "Plumora developers");
}

// Instance set-up of a table row's type: the sink pad and the private state.
void container_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(instance);
  auto *klass = static_cast<PmfAVDemuxClass *>(g_class);
  demux->sinkpad = pmf_pad_new_from_template(
      pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(klass), "sink"), "sink");
  pmf_pad_set_activate_function(demux->sinkpad, pmf::detail::activate_pull_or_push);
  pmf_pad_set_activatepull_function(demux->sinkpad, sink_activate_pull);
  pmf_pad_set_activatepush_function(demux->sinkpad, sink_activate_push);
  pmf_pad_set_chain_function(demux->sinkpad, sink_chain);
  pmf_pad_set_event_function(demux->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(demux), demux->sinkpad);
  PmfAVDemuxPrivate *priv = pmf_av_demux_private_new(
      demux, static_cast<const Container *>(klass->container), demux->sinkpad);
  pmf_rec_mutex_init(&priv->task_lock);
  priv->task = pmf_task_create(demux_loop, demux);
  pmf_task_set_lock(priv->task, &priv->task_lock);
}

GType register_container(const Container *container) {
  const GTypeInfo info = {
      sizeof(PmfAVDemuxClass),
      nullptr,
      nullptr,
      container_class_init,
      nullptr,
      container,
      sizeof(PmfAVDemux),
      0,
      container_init,
      nullptr,
  };
  return g_type_register_static(PMF_TYPE_AV_DEMUX, container->type_name, &info, GTypeFlags(0));
}

}  // namespace

static void pmf_av_demux_class_init(PmfAVDemuxClass *klass) {
  if (pmf_av_demux_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_av_demux_debug, "avdemux", 0, "libavformat demuxers");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
}

static void pmf_av_demux_init(PmfAVDemux *) {}

#define PMF_AV_DEMUX_ROW_TYPE(function, row)                \
  GType function(void) {                                    \
    static gsize type = 0;                                  \
    if (g_once_init_enter(&type))                           \
      g_once_init_leave(&type, register_container(&(row))); \
    return GType(type);                                     \
  }

PMF_AV_DEMUX_ROW_TYPE(pmf_av_demux_qtdemux_get_type, pmf::avdemux::kQtDemux)
PMF_AV_DEMUX_ROW_TYPE(pmf_av_demux_matroskademux_get_type, pmf::avdemux::kMatroskaDemux)
PMF_AV_DEMUX_ROW_TYPE(pmf_av_demux_avidemux_get_type, pmf::avdemux::kAviDemux)
PMF_AV_DEMUX_ROW_TYPE(pmf_av_demux_flvdemux_get_type, pmf::avdemux::kFlvDemux)
PMF_AV_DEMUX_ROW_TYPE(pmf_av_demux_asfdemux_get_type, pmf::avdemux::kAsfDemux)
PMF_AV_DEMUX_ROW_TYPE(pmf_av_demux_rmdemux_get_type, pmf::avdemux::kRmDemux)
PMF_AV_DEMUX_ROW_TYPE(pmf_av_demux_aiffparse_get_type, pmf::avdemux::kAiffParse)
