// PmfAVDemux: container demuxers over libavformat, on the demuxer base. The reading task (the
// base's in pull mode, the element's own in push mode) opens the container, adds a pad per
// mapped stream, then reads a packet per step and pushes it as one buffer on its pad; the
// base stops the task for a seek, which goes through av_seek_frame. At a negative rate the task
// reads the file backwards in chunks, each from a key frame to where the chunk after it began,
// pushed in stream order with its first buffer on each pad marked discontinuous.
#include <pmf/avdemux/pmfavdemux.h>

#include <pmf/audio/endtrim.h>
#include <pmf/avdemux/avinput.h>
#include <pmf/avdemux/avstreamcaps.h>
#include <pmf/avdemux/containers.h>
#include <pmf/avdemux/nsscale.h>
#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfbasedemux.h>
#include <pmf/base/pmfdemuxsrc.h>
#include <pmf/base/pmfflowcombine.h>
#include <pmf/cxx/private.h>
#include <pmf/pmfpadflow_private.h>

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
#include <optional>
#include <utility>
#include <vector>

PMF_DEBUG_CATEGORY(pmf_av_demux_debug);
#define PMF_CAT_DEFAULT pmf_av_demux_debug

namespace {

using pmf::avdemux::AVInput;
using pmf::avdemux::Container;
using pmf::avdemux::NsScale;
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
  NsScale to_ns;       // the stream's time base to nanoseconds
  bool audio = false;  // libavformat's codec type is audio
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
  // pushes and whatever else it holds freed after: no packet is allocated per step. Reading
  // task; null when it could not be allocated.
  const std::unique_ptr<AVPacket, PacketFree> packet;

  // Push mode: the element's own task, which reads what upstream pushes, and its lock, held
  // by every step. In pull mode the base's task reads, holding the sink pad's stream lock;
  // seeks (pull mode only) take that lock once the task is stopped. The reading task's lock
  // guards everything down to |tags_sent|, and the segment the base keeps.
  PmfRecMutex task_lock;
  PmfTask *task = nullptr;
  AVFormatContext *format = nullptr;
  AVIOContext *io = nullptr;
  std::vector<OutputStream> streams;  // by libavformat's stream index
  gint64 start_time = 0;              // the container's start, nanoseconds
  // Reverse playback: the chunk being read runs from |chunk_start| (its first key frame, -1
  // until read) to |chunk_end|; the next one is sought |chunk_step| before its end.
  bool chunk_open = false;
  gint64 chunk_start = -1;
  gint64 chunk_end = -1;
  gint64 chunk_step = 0;
  gint64 chunk_target = 0;
  // Packets read before the chunk's key frame, kept until it tells where the chunk starts.
  std::vector<std::unique_ptr<AVPacket, PacketFree>> chunk_held;
  bool tags_sent = false;

  // Under the object lock: what queries read.
  gint64 duration = -1;                      // nanoseconds, -1 unknown
  PmfFlowReturn chain_result = PMF_FLOW_OK;  // what pushing into push mode returns
  guint32 seek_seqnum = 0;                   // of the last seek event handled
  bool seek_seqnum_valid = false;
  // Application thread (seeks come one at a time from the pipeline): the result of the last
  // seek, and the seek being taken, which the base's seek hook reads in the same thread.
  gboolean last_seek_result = FALSE;
  std::optional<pmf::detail::SeekRequest> seek;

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

G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(PmfAVDemux, pmf_av_demux, PMF_TYPE_BASE_DEMUX)
PMF_DEFINE_CXX_PRIVATE(PmfAVDemux, pmf_av_demux, PmfAVDemuxPrivate)

namespace {

PmfAVDemuxPrivate *priv_of(PmfAVDemux *demux) {
  return static_cast<PmfAVDemuxPrivate *>(pmf_av_demux_get_instance_private(demux));
}

PmfBaseDemux *base_of(PmfAVDemux *demux) {
  return PMF_BASE_DEMUX_CAST(demux);
}

// Closes the container and removes its pads. Reading stopped (state change, finalizing).
void close_container(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  for (OutputStream &stream : priv->streams) {
    if (stream.mapping.caps)
      pmf_caps_unref(stream.mapping.caps);
    for (PmfBuffer *header : stream.mapping.headers)
      pmf_buffer_unref(header);
  }
  pmf_base_demux_remove_src_pads(base_of(demux));
  priv->streams.clear();
  if (priv->format)
    avformat_close_input(&priv->format);
  AVInput::close_context(&priv->io);
  priv->start_time = 0;
  priv->chunk_open = false;
  priv->chunk_held.clear();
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
  pmf_pad_set_query_type_function(pad, src_query_types);
  return pad;
}

// In push mode, after libavformat asked to seek back: posts the error that says the file
// needs a seekable source; whether it did. Task thread.
bool post_seek_needed(PmfAVDemux *demux, const char *text) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  if (pmf_base_demux_is_pull_mode(base_of(demux)) || !priv->input.seek_refused())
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

// Opens the container and adds the pads. Reading task.
PmfFlowReturn open_container(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  priv->io = priv->input.open_context(pmf_base_demux_is_pull_mode(base_of(demux)));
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
    stream.to_ns = NsScale(av_stream->time_base);
    stream.audio = av_stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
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
    pmf_base_demux_add_src_pad(base_of(demux), stream.pad);
  }
  // Nothing would ever come out: the end, rather than a wait for pads that never come.
  if (counts[0] + counts[1] + counts[2] == 0) {
    PMF_ELEMENT_ERROR(
        demux, STREAM, CODEC_NOT_FOUND, ("This file contains no playable streams."),
        ("none of its %u streams has a codec that can be played", format->nb_streams));
    return PMF_FLOW_ERROR;
  }
  pmf_element_no_more_pads(PMF_ELEMENT(demux));
  return PMF_FLOW_OK;
}

// The segment, each pad's moved by its stream's lead, then at first the tags, on every pad.
// Reading task.
void send_pending_events(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  PmfBaseDemux *base = base_of(demux);
  if (!base->need_segment)
    return;
  base->need_segment = FALSE;
  const PmfSegment &segment = base->segment;
  for (OutputStream &stream : priv->streams) {
    if (stream.pad)
      pmf_pad_push_event(stream.pad,
                         pmf_event_new_new_segment(
                             FALSE, segment.rate, PMF_FORMAT_TIME, segment.start + stream.lead,
                             segment.stop >= 0 ? segment.stop + stream.lead : -1, segment.start));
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
  if (packet->side_data_elems == 0)
    return 0;
  size_t size = 0;
  const uint8_t *skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
  return skip && size >= 8 ? AV_RL32(skip + 4) : 0;
}

// The stream of |packet|, null for one libavformat found after the header (a container
// without one, such as FLV, adds streams while it is read): no pad was made for it, and
// its packets are left out. Task thread, task lock held.
OutputStream *stream_of(PmfAVDemuxPrivate *priv, const AVPacket *packet) {
  const auto index = size_t(packet->stream_index);
  return index < priv->streams.size() ? &priv->streams[index] : nullptr;
}

// The time of |packet| of |stream| from the container's start (its presentation time, else
// its decoding time), -1 when it has none. Task thread, task lock held.
[[gnu::always_inline]] inline gint64 packet_time(const PmfAVDemuxPrivate *priv,
                                                 const OutputStream &stream,
                                                 const AVPacket *packet) {
  const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  return ts != AV_NOPTS_VALUE ? stream.to_ns(ts) - priv->start_time : -1;
}

// Pushes the headers, then the packet, on its stream's pad; the buffer takes the packet's
// bytes. Inline where a packet is read: that is done for every packet. Task thread, task lock.
[[gnu::always_inline]] inline PmfFlowReturn push_packet(PmfAVDemux *demux, AVPacket *packet) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  OutputStream *found = stream_of(priv, packet);
  if (found == nullptr || found->pad == nullptr || found->eos)
    return PMF_FLOW_OK;
  OutputStream &stream = *found;
  const gint64 time = packet_time(priv, stream, packet);
  PmfSegment &segment = base_of(demux)->segment;
  if (G_UNLIKELY(base_of(demux)->need_segment) && (segment.flags & PMF_SEEK_FLAG_KEY_UNIT) &&
      segment.rate > 0 && time >= 0 && time < segment.start) {
    // The segment starts at the key frame the seek landed on.
    PMF_OBJECT_LOCK(demux);
    segment.start = time;
    PMF_OBJECT_UNLOCK(demux);
  }
  send_pending_events(demux);

  if (G_UNLIKELY(segment.rate > 0 && segment.stop >= 0 && time >= segment.stop)) {
    stream.eos = true;
    return all_streams_ended(priv) ? PMF_FLOW_UNEXPECTED : PMF_FLOW_OK;
  }
  PmfCaps *caps = PMF_PAD_CAPS(stream.pad);
  if (G_UNLIKELY(!stream.headers_sent)) {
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
  const gint64 duration = packet->duration > 0 ? stream.to_ns(packet->duration) : -1;
  const guint64 padding = stream.audio ? end_padding_of(packet) : 0;
  PmfBuffer *buffer = buffer_of_packet(packet);
  if (G_UNLIKELY(padding > 0))
    pmf_audio_buffer_set_end_trim(buffer, padding);
  const bool timed = packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE;
  const gint64 stamp = timed ? time + stream.lead : -1;
  PMF_BUFFER_TIMESTAMP(buffer) = stamp >= 0 ? PmfClockTime(stamp) : PMF_CLOCK_TIME_NONE;
  PMF_BUFFER_DURATION(buffer) = duration >= 0 ? PmfClockTime(duration) : PMF_CLOCK_TIME_NONE;
  if (!key)
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  if (G_UNLIKELY(stream.discont)) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    stream.discont = false;
  }
  pmf_buffer_set_caps(buffer, caps);
  if (time >= 0)
    priv->position.store(time, std::memory_order_relaxed);
  // The pad is one of ours and the buffer new: pmf_pad_push's checks would tell nothing.
  return combine_flows(priv, stream, pmf::detail::pad_push_unchecked(stream.pad, buffer));
}

// Before the segment ends: its events if still due, and where it ends for segment-done (the
// start backwards, else its stop, else the duration). Reading task.
void finish_segment(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  send_pending_events(demux);
  PmfSegment &segment = base_of(demux)->segment;
  PMF_OBJECT_LOCK(demux);
  segment.last_stop = segment.rate < 0    ? segment.start
                      : segment.stop >= 0 ? segment.stop
                                          : priv->duration;
  PMF_OBJECT_UNLOCK(demux);
}

// Push mode: pauses the element's task after |ret| and ends the stream as it says, as the
// base's task does in pull mode. Reading task.
void end_push_reading(PmfAVDemux *demux, PmfFlowReturn ret) {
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
  if (ret == PMF_FLOW_CUSTOM_ERROR) {
    // The error has been posted with its own text.
    pmf_base_demux_push_event(base_of(demux), pmf_event_new_eos());
    return;
  }
  if (PmfEvent *eos =
          pmf::detail::end_task(PMF_ELEMENT(demux), &base_of(demux)->segment, ret, std::nullopt))
    pmf_base_demux_push_event(base_of(demux), eos);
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
  OutputStream *found = stream_of(priv, packet);
  if (found == nullptr || found->pad == nullptr)
    return false;
  OutputStream &stream = *found;
  const gint64 time = packet_time(priv, stream, packet);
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
// began; end of stream once a chunk reached the segment's start. Out of line, so that reading
// forwards, done for every packet, keeps its code together. Task thread, task lock held.
[[gnu::noinline]] PmfFlowReturn reverse_step(PmfAVDemux *demux, AVPacket *packet) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  if (!priv->chunk_open && !open_chunk(demux))
    return PMF_FLOW_UNEXPECTED;
  const int res = av_read_frame(priv->format, packet);
  if (res == AVERROR_EXIT)
    return PMF_FLOW_WRONG_STATE;
  bool chunk_done = res < 0;
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (res >= 0 && stream_of(priv, packet) == nullptr) {
    av_packet_unref(packet);
    return PMF_FLOW_OK;
  }
  if (res >= 0 && priv->chunk_start < 0) {
    const gint64 time = packet_time(priv, *stream_of(priv, packet), packet);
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
  if (priv->chunk_start < 0 || priv->chunk_start <= base_of(demux)->segment.start)
    return PMF_FLOW_UNEXPECTED;
  priv->chunk_end = priv->chunk_start;
  priv->chunk_step = kChunkStep;
  return PMF_FLOW_OK;
}

// The header, read once before the first packet; a failure has already said why. Reading
// task.
PmfFlowReturn open_stream(PmfBaseDemux *base) noexcept {
  // A container is opened once, even when its header failed after it was opened.
  if (priv_of(PMF_AV_DEMUX(base))->format)
    return PMF_FLOW_OK;
  const PmfFlowReturn ret = open_container(PMF_AV_DEMUX(base));
  return ret == PMF_FLOW_ERROR ? PMF_FLOW_CUSTOM_ERROR : ret;
}

// One packet read and pushed. Reading task.
PmfFlowReturn read_step(PmfAVDemux *demux) {
  PmfAVDemuxPrivate *priv = priv_of(demux);
  AVPacket *packet = priv->packet.get();
  if (packet && base_of(demux)->segment.rate < 0)
    return reverse_step(demux, packet);
  // A packet read is reference-counted (its |buf| set): the buffer can take the reference.
  const int res = packet ? av_read_frame(priv->format, packet) : AVERROR(ENOMEM);
  if (res < 0) {
    if (res == AVERROR_EXIT)
      return PMF_FLOW_WRONG_STATE;
    if (res != AVERROR_EOF) {
      // A damaged or cut file: what was read has been pushed; the stream ends here.
      char text[AV_ERROR_MAX_STRING_SIZE];
      av_strerror(res, text, sizeof text);
      if (post_seek_needed(demux, text))
        return PMF_FLOW_CUSTOM_ERROR;
      PMF_ELEMENT_WARNING(demux, STREAM, DEMUX, ("The stream ends early: the file is damaged."),
                          ("libavformat: %s", text));
    }
    return PMF_FLOW_UNEXPECTED;
  }
  const PmfFlowReturn ret = push_packet(demux, packet);
  // av_read_frame fills in every field of the packet it reads into, which only must not hold
  // anything to free: the bytes mostly went to the buffer, and a packet has side data seldom.
  if (G_UNLIKELY(packet->buf || packet->side_data || packet->opaque_ref))
    av_packet_unref(packet);
  return ret;
}

// A step of the reading task after the header, in either mode. Reading task.
PmfFlowReturn read_packet(PmfBaseDemux *base) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(base);
  const PmfFlowReturn ret = read_step(demux);
  if (ret == PMF_FLOW_UNEXPECTED)
    finish_segment(demux);
  return ret;
}

// Push mode: packets one step of the element's task reads, so that the task's locks are
// taken once for that many packets instead of for every one. Only deactivating the sink pad
// stops this task, and it flushes first: reading and pushing then fail, ending the step at
// once.
constexpr int kPacketsPerStep = 32;

// Push mode: one step of the element's task, the header first. Its task, its lock held.
void push_mode_loop(gpointer data) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(data);
  PmfBaseDemux *base = base_of(demux);
  PmfFlowReturn ret = open_stream(base);
  for (int i = 0; i < kPacketsPerStep && ret == PMF_FLOW_OK; i++)
    ret = read_packet(base);
  if (ret != PMF_FLOW_OK)
    end_push_reading(demux, ret);
}

// Push mode: starts or stops the element's task reading what upstream pushes. Application or
// streaming thread (activation).
gboolean sink_activate_push(PmfPad *pad, gboolean active) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(PMF_PAD_PARENT(pad));
  PmfAVDemuxPrivate *priv = priv_of(demux);
  if (active) {
    PMF_OBJECT_LOCK(demux);
    priv->chain_result = PMF_FLOW_OK;
    PMF_OBJECT_UNLOCK(demux);
    priv->input.reset();
    priv->input.set_flushing(false);
    pmf_rec_mutex_lock(&priv->task_lock);
    const gboolean res = pmf_task_start(priv->task);
    pmf_rec_mutex_unlock(&priv->task_lock);
    return res;
  }
  priv->input.set_flushing(true);
  pmf_base_demux_push_event(base_of(demux), pmf_event_new_flush_start());
  // A step of the task that is still running may pause the task as it ends: stop it again
  // once the step is over, then wait for its thread.
  pmf_task_stop(priv->task);
  pmf_rec_mutex_lock(&priv->task_lock);
  pmf_task_stop(priv->task);
  pmf_rec_mutex_unlock(&priv->task_lock);
  pmf_task_join(priv->task);
  return TRUE;
}

// Push mode: queues upstream's bytes for the task. Streaming thread upstream.
PmfFlowReturn chain(PmfBaseDemux *base, PmfBuffer *buffer) noexcept {
  PmfAVDemuxPrivate *priv = priv_of(PMF_AV_DEMUX(base));
  PMF_OBJECT_LOCK(base);
  const PmfFlowReturn result = priv->chain_result;
  PMF_OBJECT_UNLOCK(base);
  if (result != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return result;
  }
  return priv->input.push(buffer);
}

// Push mode: end of stream lets the reader finish; flushes are upstream's own (the demuxer
// does not seek in push mode). Streaming thread upstream.
gboolean sink_event(PmfBaseDemux *base, PmfEvent *event) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(base);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      priv_of(demux)->input.end_of_stream();
      pmf_event_unref(event);
      return TRUE;
    case PMF_EVENT_NEWSEGMENT:
    case PMF_EVENT_FLUSH_START:
    case PMF_EVENT_FLUSH_STOP:
      pmf_event_unref(event);
      return TRUE;
    default:
      return PMF_BASE_DEMUX_CLASS(pmf_av_demux_parent_class)->sink_event(base, event);
  }
}

// Pull mode: moves the reading to the seek being taken: forwards from its start (a key unit
// or accurate) or backwards from its stop (or the end), in chunks. The seeking thread, the
// task stopped.
gboolean seek_segment(PmfBaseDemux *base, PmfSegment *segment) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(base);
  PmfAVDemuxPrivate *priv = priv_of(demux);
  if (!priv->seek || priv->format == nullptr)
    return FALSE;
  const pmf::detail::SeekRequest &seek = *priv->seek;
  PMF_OBJECT_LOCK(demux);
  const gint64 duration = priv->duration;
  PMF_OBJECT_UNLOCK(demux);
  const gint64 position = priv->position.load(std::memory_order_relaxed);
  const gint64 seg_start = base->segment.start;
  const gint64 seg_stop = base->segment.stop;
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
  gint64 target = resolve(seek.start_type, seek.start, position >= 0 ? position : seg_start);
  if (target < 0)
    target = 0;
  if (duration >= 0 && target > duration)
    target = duration;
  gint64 new_stop = resolve(seek.stop_type, seek.stop, seg_stop);
  const bool reverse = seek.rate < 0.0;
  bool ok;
  if (reverse) {
    // Backwards from the stop, which must be known.
    if (new_stop < 0 || (duration >= 0 && new_stop > duration))
      new_stop = duration;
    ok = new_stop >= 0 && new_stop >= target;
    priv->chunk_end = new_stop;
    priv->chunk_step = kChunkStep;
    priv->chunk_open = false;
    priv->chunk_held.clear();
  } else {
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
  if (!ok)
    return FALSE;
  segment->rate = seek.rate;
  segment->flags = seek.flags;
  segment->start = target;
  segment->time = target;
  segment->stop = new_stop;
  segment->last_stop = reverse ? new_stop : target;
  for (OutputStream &stream : priv->streams) {
    stream.discont = true;
    stream.eos = false;
    stream.last_flow = PMF_FLOW_OK;
  }
  priv->position.store(reverse ? new_stop : target, std::memory_order_relaxed);
  return TRUE;
}

// A seek reaches the demuxer once through each of its pads the pipeline sends it to: it is
// taken once, the others get its result. QoS and navigation end here; the rest is the base's.
// Application thread.
gboolean src_event(PmfBaseDemux *base, PmfPad *pad, PmfEvent *event) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(base);
  PmfAVDemuxPrivate *priv = priv_of(demux);
  if (pmf::demux_drops_event(event)) {
    pmf_event_unref(event);
    return FALSE;
  }
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return PMF_BASE_DEMUX_CLASS(pmf_av_demux_parent_class)->src_event(base, pad, event);
  const guint32 seqnum = pmf_event_get_seqnum(event);
  PMF_OBJECT_LOCK(demux);
  const bool seen = priv->seek_seqnum_valid && priv->seek_seqnum == seqnum;
  priv->seek_seqnum = seqnum;
  priv->seek_seqnum_valid = true;
  PMF_OBJECT_UNLOCK(demux);
  if (seen) {
    pmf_event_unref(event);
    return priv->last_seek_result;
  }
  priv->seek.emplace(event);
  priv->last_seek_result =
      PMF_BASE_DEMUX_CLASS(pmf_av_demux_parent_class)->src_event(base, pad, event);
  priv->seek.reset();
  return priv->last_seek_result;
}

// Any thread.
gint64 duration_of(PmfBaseDemux *base) noexcept {
  PMF_OBJECT_LOCK(base);
  const gint64 duration = priv_of(PMF_AV_DEMUX(base))->duration;
  PMF_OBJECT_UNLOCK(base);
  return duration;
}

// Seekable in pull mode once the duration is known. Any thread.
gboolean seekable(PmfBaseDemux *base) noexcept {
  return pmf_base_demux_is_pull_mode(base) && duration_of(base) >= 0;
}

// Any thread.
gint64 position_of(PmfBaseDemux *base) noexcept {
  return priv_of(PMF_AV_DEMUX(base))->position.load(std::memory_order_relaxed);
}

// After PAUSED to READY. Application thread.
gboolean stop(PmfBaseDemux *base) noexcept {
  close_container(PMF_AV_DEMUX(base));
  return TRUE;
}

const PmfQueryType *src_query_types(PmfPad *) noexcept {
  static const PmfQueryType types[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION, PMF_QUERY_SEEKING,
                                       PmfQueryType(0)};
  return types;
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

// Instance set-up of a table row's type: push mode on the base's sink pad and the private
// state.
void container_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfAVDemux *demux = PMF_AV_DEMUX(instance);
  auto *klass = static_cast<PmfAVDemuxClass *>(g_class);
  PmfPad *sinkpad = base_of(demux)->sinkpad;
  pmf_pad_set_activatepush_function(sinkpad, sink_activate_push);
  PmfAVDemuxPrivate *priv =
      pmf_av_demux_private_new(demux, static_cast<const Container *>(klass->container), sinkpad);
  pmf_rec_mutex_init(&priv->task_lock);
  priv->task = pmf_task_create(push_mode_loop, demux);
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
  PmfBaseDemuxClass *demux_class = PMF_BASE_DEMUX_CLASS(klass);
  demux_class->stop = stop;
  demux_class->open = open_stream;
  demux_class->read_packet = read_packet;
  demux_class->seek = seek_segment;
  demux_class->duration = duration_of;
  demux_class->seekable = seekable;
  demux_class->position = position_of;
  demux_class->chain = chain;
  demux_class->sink_event = sink_event;
  demux_class->src_event = src_event;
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
