// PmfAVMux: container muxers over libavformat. The collected function opens the container
// on its first call (a stream per pad with caps), then writes the earliest waiting buffer as
// a packet per call, and at the end drains the held packets, writes the trailer and ends the
// stream.
#include <pmf/avmux/pmfavmux.h>

#include <pmf/audio/endtrim.h>
#include <pmf/avdemux/nsscale.h>
#include <pmf/avmux/avoutput.h>
#include <pmf/avmux/capscodec.h>
#include <pmf/avmux/decodetimes.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

PMF_DEBUG_CATEGORY(pmf_av_mux_debug);
#define PMF_CAT_DEFAULT pmf_av_mux_debug

namespace {

using pmf::avdemux::NsScale;
using pmf::avmux::AVOutput;
using pmf::avmux::DecodeTimes;

enum { PROP_0, PROP_STREAMABLE };

constexpr gboolean kDefaultStreamable = FALSE;
// Pictures held to find decode times for codecs that reorder (more than any B-frame depth).
constexpr size_t kReorderWindow = 16;
constexpr AVRational kNanoseconds = {1, 1000000000};

// What the pad's streaming thread (caps, tag events) and the collected function share, guarded
// by the muxer's object lock.
struct PadShared {
  pmf::CapsRef caps;
  std::string language;     // of the pad's tag events
  bool has_stream = false;  // the container has a stream for the pad: its codec stays
};

// What a sink pad holds beyond its collect record; all but |shared| the collected function's.
struct PadState {
  pmf::ObjectLocked<PadShared> shared;  // the muxer's object lock
  int stream_index = -1;                // -1: no stream (no caps when the container was opened)
  std::unique_ptr<DecodeTimes> times;
  NsScale from_ns;  // nanoseconds to the stream's time base, as the header left it
  int64_t next_pts = AV_NOPTS_VALUE;  // where the last packet ended, in the stream's time base
  bool ended_empty = false;           // the last packet had no bytes
};

// What the application thread and the pads' streaming threads share with the collected
// function, guarded by the object lock.
struct MuxShared {
  PmfTagList *tags = nullptr;  // merged from the sink pads' tag events
  gboolean streamable = kDefaultStreamable;
  std::map<std::string, guint> pad_count;  // pads named so far, by name template
  bool header_written = false;             // the container is open: no new pads
};

struct MuxCollect {
  PmfCollectData collect;
  PadState *state;
};

struct PmfAVMuxPrivate {
  explicit PmfAVMuxPrivate(PmfPad *srcpad) : output(srcpad) {}

  // The collected function's (collect pads' stream lock):
  AVOutput output;
  AVFormatContext *format = nullptr;
  bool started = false;
  bool finished = false;
  PmfFlowReturn failure = PMF_FLOW_OK;  // the container could not be opened: every call returns it
  gchar *temp_path = nullptr;           // the temporary file when the file is copied at the end
  std::vector<AVPacket *> spare_packets;  // written, blank: the next buffers' packets
  // One stream to a muxer that orders by decode time: packets go to it as they come, each
  // pointing at its buffer's bytes (the buffer held in the packet's opaque field).
  bool direct = false;

  pmf::ObjectLocked<MuxShared> shared;
};

}  // namespace

// Registered by hand: the instance set-up needs the class of the instance being made (the
// subclass's, for its source template and muxer), which GLib gives only as an argument.
namespace {

gpointer pmf_av_mux_parent_class = nullptr;
gint private_offset = 0;

PmfAVMuxPrivate *pmf_av_mux_get_instance_private(PmfAVMux *mux) {
  return static_cast<PmfAVMuxPrivate *>(G_STRUCT_MEMBER_P(mux, private_offset));
}

}  // namespace

PMF_DEFINE_CXX_PRIVATE(PmfAVMux, pmf_av_mux, PmfAVMuxPrivate)

namespace {

PmfAVMuxPrivate *priv_of(PmfAVMux *mux) {
  return pmf_av_mux_get_instance_private(mux);
}

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

bool codec_reorders(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_DIRAC:
      return true;
    default:
      return false;
  }
}

// Our tags under libavformat's metadata keys.
void set_metadata(AVDictionary **metadata, const PmfTagList *tags) {
  static constexpr struct {
    const char *tag;
    const char *key;
  } kKeys[] = {
      {PMF_TAG_TITLE, "title"},     {PMF_TAG_ARTIST, "artist"},
      {PMF_TAG_ALBUM, "album"},     {PMF_TAG_GENRE, "genre"},
      {PMF_TAG_COMMENT, "comment"}, {PMF_TAG_COPYRIGHT, "copyright"},
      {PMF_TAG_ENCODER, "encoder"}, {PMF_TAG_LANGUAGE_CODE, "language"},
  };
  if (tags == nullptr)
    return;
  for (const auto &key : kKeys) {
    gchar *value = nullptr;
    if (pmf_tag_list_get_string(tags, key.tag, &value) && value != nullptr)
      av_dict_set(metadata, key.key, value, 0);
    g_free(value);
  }
}

void free_pad_state(PmfCollectData *data) noexcept {
  delete reinterpret_cast<MuxCollect *>(data)->state;
}

PadState *state_of(PmfCollectData *data) {
  return reinterpret_cast<MuxCollect *>(data)->state;
}

// Closes the container without writing more. Collected function, or stopped.
void close_container(PmfAVMux *mux) {
  PmfAVMuxPrivate *priv = priv_of(mux);
  if (priv->format) {
    if (priv->format->flags & AVFMT_FLAG_CUSTOM_IO)
      priv->output.close_context(&priv->format->pb);
    else
      avio_closep(&priv->format->pb);
    avformat_free_context(priv->format);
    priv->format = nullptr;
  }
  if (priv->temp_path) {
    g_unlink(priv->temp_path);
    g_free(priv->temp_path);
    priv->temp_path = nullptr;
  }
  for (AVPacket *packet : priv->spare_packets)
    av_packet_free(&packet);
  priv->spare_packets.clear();
  priv->output.reset();
  priv->started = false;
  {
    pmf::MutexGuard guard(pmf::object_lock(mux));
    priv->shared.get(mux).header_written = false;
  }
  priv->finished = false;
  priv->failure = PMF_FLOW_OK;
}

// Whether downstream can seek in bytes; yes when it does not say.
bool downstream_seeks(PmfAVMux *mux) {
  PmfQuery *query = pmf_query_new_seeking(PMF_FORMAT_BYTES);
  gboolean seekable = TRUE;
  if (pmf_pad_peer_query(mux->srcpad, query))
    pmf_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  pmf_query_unref(query);
  return seekable;
}

// The output caps: the first structure of the source template.
void start_output(PmfAVMux *mux) {
  const PmfCaps *templ = pmf_pad_get_pad_template_caps(mux->srcpad);
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_new_full(pmf_structure_copy(pmf_caps_get_structure(templ, 0)), NULL));
  pmf_pad_set_caps(mux->srcpad, caps.get());
  pmf_pad_push_event(mux->srcpad,
                     pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
}

// A stream for |data|'s pad. Collected function.
bool add_stream(PmfAVMux *mux, PmfCollectData *data, const PmfCaps *caps) {
  PmfAVMuxPrivate *priv = priv_of(mux);
  AVStream *stream = avformat_new_stream(priv->format, nullptr);
  if (stream == nullptr || !pmf::avmux::codec_parameters_of(caps, stream->codecpar)) {
    PMF_ELEMENT_ERROR(mux, CORE, NEGOTIATION, (nullptr),
                      ("no stream for the caps of %s", PMF_PAD_NAME(data->pad)));
    return false;
  }
  const AVCodecParameters *par = stream->codecpar;
  const AVRational period = pmf::avmux::frame_period_of(caps);
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    stream->time_base = period.num > 0 ? period : AVRational{1, 90000};
    if (period.num > 0)
      stream->avg_frame_rate = av_inv_q(period);
  } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) {
    stream->time_base = AVRational{1, par->sample_rate};
  } else {
    stream->time_base = AVRational{1, 1000};
  }
  PadState *state = state_of(data);
  {
    pmf::MutexGuard guard(pmf::object_lock(mux));
    PadShared &shared = state->shared.get(mux);
    if (!shared.language.empty())
      av_dict_set(&stream->metadata, "language", shared.language.c_str(), 0);
    shared.has_stream = true;
  }
  state->stream_index = stream->index;
  state->times = std::make_unique<DecodeTimes>(codec_reorders(par->codec_id) ? kReorderWindow : 0);
  return true;
}

// The header libavformat wrote into memory, rewritten by the subclass (or as written when it
// declines), written to the output, which libavformat writes to from then on. |result|:
// writing the header's; the result. Collected function.
int rewrite_header(PmfAVMux *mux,
                   const std::vector<std::pair<PmfCollectData *, pmf::CapsRef>> &inputs,
                   bool seekable, int result) {
  PmfAVMuxPrivate *priv = priv_of(mux);
  uint8_t *header = nullptr;
  const int size = avio_close_dyn_buf(priv->format->pb, &header);
  priv->format->pb = priv->output.open_context(seekable);
  priv->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (priv->format->pb == nullptr)
    result = AVERROR(ENOMEM);
  if (result >= 0) {
    std::vector<PmfCaps *> caps(priv->format->nb_streams, nullptr);
    for (const auto &[data, stream_caps] : inputs)
      if (state_of(data)->stream_index >= 0)
        caps[size_t(state_of(data)->stream_index)] = stream_caps.get();
    GByteArray *out = g_byte_array_new();
    const bool rewritten = PMF_AV_MUX_GET_CLASS(mux)->rewrite_header(
        mux, priv->format, caps.data(), header, gsize(MAX(size, 0)), out);
    avio_write(priv->format->pb, rewritten ? out->data : header,
               rewritten ? int(out->len) : MAX(size, 0));
    avio_flush(priv->format->pb);
    g_byte_array_unref(out);
  }
  av_free(header);
  return result;
}

// Opens the container: a stream per pad with caps, the options, the header. Collected
// function.
PmfFlowReturn open_container(PmfAVMux *mux, PmfCollectPads *pads) {
  PmfAVMuxPrivate *priv = priv_of(mux);
  pmf::object_lock(mux)->lock();
  const bool streamable = priv->shared.get(mux).streamable;
  pmf::object_lock(mux)->unlock();
  const bool seekable = !streamable && downstream_seeks(mux);

  if (avformat_alloc_output_context2(&priv->format, nullptr, mux->format_name, nullptr) < 0) {
    PMF_ELEMENT_ERROR(mux, CORE, MISSING_PLUGIN, (nullptr),
                      ("libavformat has no \"%s\" muxer", mux->format_name));
    return PMF_FLOW_ERROR;
  }
  std::vector<std::pair<PmfCollectData *, pmf::CapsRef>> inputs;
  pmf::object_lock(pads)->lock();
  for (GSList *l = pads->data; l; l = l->next) {
    auto *data = static_cast<PmfCollectData *>(l->data);
    pmf::object_lock(mux)->lock();
    pmf::CapsRef caps = state_of(data)->shared.get(mux).caps;
    pmf::object_lock(mux)->unlock();
    if (caps)
      inputs.emplace_back(data, caps);
  }
  pmf::object_lock(pads)->unlock();
  if (inputs.empty()) {
    PMF_ELEMENT_ERROR(mux, STREAM, MUX, (nullptr), ("no input had caps before the end"));
    return PMF_FLOW_ERROR;
  }
  for (auto &[data, caps] : inputs)
    if (!add_stream(mux, data, caps.get()))
      return PMF_FLOW_NOT_NEGOTIATED;

  pmf::object_lock(mux)->lock();
  set_metadata(&priv->format->metadata, priv->shared.get(mux).tags);
  pmf::object_lock(mux)->unlock();

  AVDictionary *options = nullptr;
  PmfAVMuxClass *klass = PMF_AV_MUX_GET_CLASS(mux);
  const bool via_file = klass->configure && klass->configure(mux, &options, seekable);
  // Output that seeks (a file) goes downstream in whole buffers of the I/O context, not a
  // buffer per packet, unless the subclass asks for packets flushed.
  if (seekable)
    av_dict_set(&options, "flush_packets", "0", AV_DICT_DONT_OVERWRITE);
  const bool rewrite = klass->rewrite_header != nullptr && !via_file;
  int result;
  if (via_file) {
    gint fd = g_file_open_tmp("pmfavmux-XXXXXX", &priv->temp_path, nullptr);
    if (fd >= 0)
      close(fd);
    result =
        fd < 0 ? AVERROR(EIO) : avio_open(&priv->format->pb, priv->temp_path, AVIO_FLAG_READ_WRITE);
    if (result >= 0)
      priv->format->url = av_strdup(priv->temp_path);
  } else if (rewrite) {
    result = avio_open_dyn_buf(&priv->format->pb);
  } else {
    priv->format->pb = priv->output.open_context(seekable);
    priv->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    result = priv->format->pb ? 0 : AVERROR(ENOMEM);
  }
  start_output(mux);
  if (result >= 0)
    result = avformat_write_header(priv->format, &options);
  av_dict_free(&options);
  if (rewrite && priv->format->pb != nullptr)
    result = rewrite_header(mux, inputs, seekable, result);
  if (result < 0) {
    if (priv->output.flow() != PMF_FLOW_OK)
      return priv->output.flow();
    PMF_ELEMENT_ERROR(mux, STREAM, MUX,
                      ("Could not write the %s header%s.", mux->format_name,
                       seekable ? "" : " for an output that does not seek"),
                      ("libavformat: %s", av_error_text(result).c_str()));
    return PMF_FLOW_ERROR;
  }
  for (const auto &input : inputs) {
    PadState *state = state_of(input.first);
    state->from_ns = NsScale(kNanoseconds, priv->format->streams[state->stream_index]->time_base);
  }
  priv->started = true;
  {
    pmf::MutexGuard guard(pmf::object_lock(mux));
    priv->shared.get(mux).header_written = true;
  }
  priv->direct = klass->interleaves_by_decode_time && priv->format->nb_streams == 1;
  if (klass->header_written)
    klass->header_written(mux, priv->format);
  return PMF_FLOW_OK;
}

// Writes |packet| (taken: kept blank for a next buffer). Collected function.
PmfFlowReturn write_packet(PmfAVMux *mux, AVPacket *packet) {
  PmfAVMuxPrivate *priv = priv_of(mux);
  PmfAVMuxClass *klass = PMF_AV_MUX_GET_CLASS(mux);
  if (klass->packet_written)
    klass->packet_written(mux, priv->format, packet);
  const int result = priv->direct ? av_write_frame(priv->format, packet)
                                  : av_interleaved_write_frame(priv->format, packet);
  pmf::avmux::release_packet_buffer(packet);
  av_packet_unref(packet);
  priv->spare_packets.push_back(packet);
  if (result >= 0)
    return PMF_FLOW_OK;
  if (priv->output.flow() != PMF_FLOW_OK)
    return priv->output.flow();
  PMF_ELEMENT_ERROR(mux, STREAM, MUX, (nullptr),
                    ("libavformat: %s", av_error_text(result).c_str()));
  return PMF_FLOW_ERROR;
}

// The running time of a buffer without a time, which sorts first.
constexpr gint64 kUntimed = G_MININT64;

// The running time of |ts| in |segment|, negative before the segment's start (an encoder's
// priming, or what a demuxer gives before an edit list's start: stored before the stream's
// start, where players drop it); kUntimed after the segment's stop.
gint64 signed_running_time(PmfSegment *segment, PmfClockTime ts) {
  if (segment->format != PMF_FORMAT_TIME)
    return gint64(ts);
  if (segment->rate > 0 && segment->start >= 0 && gint64(ts) < segment->start)
    return segment->accum - gint64(double(segment->start - gint64(ts)) / segment->abs_rate);
  const gint64 time = pmf_segment_to_running_time(segment, PMF_FORMAT_TIME, gint64(ts));
  return time >= 0 ? time : kUntimed;
}

// The waiting buffer with the earliest running time, dropping header buffers that the caps
// carry (|*dropped| says whether it did: the pad's next buffer is then still to come); null
// when no buffer waits.
PmfCollectData *earliest(PmfCollectPads *pads, gint64 *running_time, bool *dropped) {
  *dropped = false;
  PmfCollectData *best = nullptr;
  gint64 best_time = 0;
  for (GSList *l = pads->data; l; l = l->next) {
    auto *data = static_cast<PmfCollectData *>(l->data);
    pmf::MiniObjectRef<PmfBuffer> buf(pmf::kAdopt, pmf_collect_pads_peek(pads, data));
    while (buf && PMF_BUFFER_FLAG_IS_SET(buf.get(), PMF_BUFFER_FLAG_IN_CAPS)) {
      pmf_buffer_unref(pmf_collect_pads_pop(pads, data));
      buf.reset(pmf_collect_pads_peek(pads, data));
      *dropped = true;
    }
    if (!buf)
      continue;
    const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buf.get());
    const gint64 time =
        PMF_CLOCK_TIME_IS_VALID(ts) ? signed_running_time(&data->segment, ts) : kUntimed;
    if (best == nullptr || time < best_time) {
      best = data;
      best_time = time;
    }
  }
  *running_time = best_time;
  return best;
}

// Drains what the streams hold, writes the trailer, copies a temporary file downstream and
// ends the stream. Collected function.
PmfFlowReturn finish(PmfAVMux *mux, PmfCollectPads *pads) {
  PmfAVMuxPrivate *priv = priv_of(mux);
  for (GSList *l = pads->data; l; l = l->next) {
    PadState *state = state_of(static_cast<PmfCollectData *>(l->data));
    if (!state->times)
      continue;
    while (AVPacket *packet = state->times->pop(true)) {
      const PmfFlowReturn ret = write_packet(mux, packet);
      if (ret != PMF_FLOW_OK)
        return ret;
    }
  }
  bool ended_empty = false;
  for (GSList *l = pads->data; l; l = l->next)
    ended_empty |= state_of(static_cast<PmfCollectData *>(l->data))->ended_empty;
  if (ended_empty && PMF_AV_MUX_GET_CLASS(mux)->flush_after_empty_end) {
    int flushed = av_interleaved_write_frame(priv->format, nullptr);
    if (flushed >= 0)
      flushed = av_write_frame(priv->format, nullptr);
    if (flushed < 0 && priv->output.flow() == PMF_FLOW_OK) {
      PMF_ELEMENT_ERROR(mux, STREAM, MUX, (nullptr),
                        ("flushing the last pages: %s", av_error_text(flushed).c_str()));
      return PMF_FLOW_ERROR;
    }
  }
  const int result = av_write_trailer(priv->format);
  if (result < 0 && priv->output.flow() == PMF_FLOW_OK) {
    PMF_ELEMENT_ERROR(mux, STREAM, MUX, (nullptr),
                      ("writing the trailer: %s", av_error_text(result).c_str()));
    return PMF_FLOW_ERROR;
  }
  if (priv->output.flow() != PMF_FLOW_OK)
    return priv->output.flow();
  if (priv->temp_path) {
    avio_closep(&priv->format->pb);
    gchar *contents = nullptr;
    gsize length = 0;
    GError *error = nullptr;
    if (!g_file_get_contents(priv->temp_path, &contents, &length, &error)) {
      PMF_ELEMENT_ERROR(mux, RESOURCE, READ, (nullptr), ("%s", error->message));
      g_error_free(error);
      return PMF_FLOW_ERROR;
    }
    constexpr gsize kChunk = 64 * 1024;
    for (gsize at = 0; at < length && priv->output.flow() == PMF_FLOW_OK; at += kChunk)
      priv->output.write(reinterpret_cast<const uint8_t *>(contents) + at,
                         int(MIN(kChunk, length - at)));
    g_free(contents);
    if (priv->output.flow() != PMF_FLOW_OK)
      return priv->output.flow();
  } else {
    priv->output.close_context(&priv->format->pb);
  }
  priv->finished = true;
  if (PMF_AV_MUX_GET_CLASS(mux)->trailer_written)
    PMF_AV_MUX_GET_CLASS(mux)->trailer_written(mux);
  pmf_pad_push_event(mux->srcpad, pmf_event_new_eos());
  return PMF_FLOW_UNEXPECTED;
}

void release_buffer(void *buffer, uint8_t *) noexcept {
  pmf_buffer_unref(static_cast<PmfBuffer *>(buffer));
}

// A packet of the bytes of |buffer|: its memory itself, which the packet keeps a reference to
// (or, written directly, holds the buffer for) and only reads (libavformat copies it before
// changing it); an empty buffer gets a packet of its own. A written packet is used again.
// Null when out of memory. Collected function.
AVPacket *packet_of(PmfAVMuxPrivate *priv, PmfBuffer *buffer) {
  AVPacket *packet;
  if (priv->spare_packets.empty()) {
    packet = av_packet_alloc();
    if (packet == nullptr)
      return nullptr;
  } else {
    packet = priv->spare_packets.back();
    priv->spare_packets.pop_back();
  }
  const guint size = PMF_BUFFER_SIZE(buffer);
  if (size == 0) {
    if (av_new_packet(packet, 0) < 0)
      av_packet_free(&packet);
    return packet;
  }
  if (priv->direct) {
    packet->opaque = pmf_buffer_ref(buffer);
  } else {
    packet->buf = av_buffer_create(PMF_BUFFER_DATA(buffer), size, release_buffer,
                                   pmf_buffer_ref(buffer), AV_BUFFER_FLAG_READONLY);
  }
  if (packet->buf == nullptr && packet->opaque == nullptr) {
    pmf_buffer_unref(buffer);
    av_packet_free(&packet);
    return nullptr;
  }
  packet->data = PMF_BUFFER_DATA(buffer);
  packet->size = int(size);
  return packet;
}

// Marks the last |samples| samples that |packet| decodes to as padding, as libavformat's
// muxers read it (Matroska's DiscardPadding); false when out of memory.
bool mark_end_padding(AVPacket *packet, guint64 samples) {
  if (samples == 0 || samples > G_MAXUINT32)
    return true;
  uint8_t *skip = av_packet_new_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
  if (skip == nullptr)
    return false;
  AV_WL32(skip, 0);
  AV_WL32(skip + 4, guint32(samples));
  skip[8] = skip[9] = 0;
  return true;
}

// Streaming thread, collect pads' stream lock held.
PmfFlowReturn collected(PmfCollectPads *pads, gpointer user_data) noexcept {
  PmfAVMux *mux = PMF_AV_MUX(user_data);
  PmfAVMuxPrivate *priv = priv_of(mux);
  if (priv->finished)
    return PMF_FLOW_UNEXPECTED;
  if (priv->failure != PMF_FLOW_OK)
    return priv->failure;
  gint64 running_time = 0;
  bool dropped = false;
  PmfCollectData *data = earliest(pads, &running_time, &dropped);
  if (data == nullptr && dropped)
    return PMF_FLOW_OK;  // called again once the data after the headers waits
  if (!priv->started) {
    const PmfFlowReturn ret = open_container(mux, pads);
    if (ret != PMF_FLOW_OK) {
      close_container(mux);
      priv->failure = ret;
      return ret;
    }
  }
  if (data == nullptr)
    return finish(mux, pads);

  PadState *state = state_of(data);
  pmf::MiniObjectRef<PmfBuffer> buf(pmf::kAdopt, pmf_collect_pads_pop(pads, data));
  // A flush on that pad may have taken its buffer since it was looked at: nothing to write
  // then, and the pads are collected again when data comes.
  if (!buf)
    return PMF_FLOW_OK;
  if (state->stream_index < 0) {
    PMF_ELEMENT_ERROR(mux, STREAM, MUX, (nullptr),
                      ("%s had no caps when the container was started", PMF_PAD_NAME(data->pad)));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  AVPacket *packet = packet_of(priv, buf.get());
  if (packet == nullptr) {
    PMF_ELEMENT_ERROR(mux, RESOURCE, FAILED, (nullptr), ("Out of memory"));
    return PMF_FLOW_ERROR;
  }
  packet->stream_index = state->stream_index;
  state->ended_empty = PMF_BUFFER_SIZE(buf.get()) == 0;
  if (PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_DURATION(buf.get())))
    packet->duration = state->from_ns(gint64(PMF_BUFFER_DURATION(buf.get())));
  // A buffer without a time follows the one before it; one that starts the stream (such as
  // an encoder's priming frame) comes just before the start.
  if (running_time != kUntimed)
    packet->pts = state->from_ns(running_time);
  else if (state->next_pts != AV_NOPTS_VALUE)
    packet->pts = state->next_pts;
  else
    packet->pts = -packet->duration;
  state->next_pts = packet->pts + packet->duration;
  if (!PMF_BUFFER_FLAG_IS_SET(buf.get(), PMF_BUFFER_FLAG_DELTA_UNIT))
    packet->flags |= AV_PKT_FLAG_KEY;
  if (!mark_end_padding(packet, pmf_audio_buffer_get_end_trim(buf.get()))) {
    PMF_ELEMENT_ERROR(mux, RESOURCE, FAILED, (nullptr), ("Out of memory"));
    pmf::avmux::release_packet_buffer(packet);
    av_packet_unref(packet);
    priv->spare_packets.push_back(packet);
    return PMF_FLOW_ERROR;
  }
  state->times->push(packet);
  while (AVPacket *ready = state->times->pop(false)) {
    const PmfFlowReturn ret = write_packet(mux, ready);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

// A sink pad's template caps without what libavformat's muxer cannot take: negotiation
// refuses those rather than the header once data comes. Any thread.
PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PmfCaps *caps = pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  pmf::ObjectRef<PmfAVMux> mux(pmf::kAdopt, PMF_AV_MUX(pmf_pad_get_parent_element(pad)));
  if (!mux)
    return caps;
  for (guint i = pmf_caps_get_size(caps); i-- > 0;)
    if (!pmf::avmux::muxer_takes(mux->format_name, pmf_caps_get_structure(caps, i)))
      pmf_caps_remove_structure(caps, i);
  return caps;
}

// Streaming thread of the pad. Caps that no stream fits, or that the muxer cannot take, are
// refused; once the container is open a pad keeps the codec it started with.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  pmf::ObjectRef<PmfAVMux> mux(pmf::kAdopt, PMF_AV_MUX(pmf_pad_get_parent_element(pad)));
  auto *data = static_cast<PmfCollectData *>(pmf_pad_get_element_private(pad));
  if (!mux || data == nullptr)
    return FALSE;
  AVCodecParameters *par = avcodec_parameters_alloc();
  const bool fits = par && pmf::avmux::codec_parameters_of(caps, par) &&
                    pmf::avmux::muxer_takes(mux->format_name, pmf_caps_get_structure(caps, 0));
  const AVCodecID id = par ? par->codec_id : AV_CODEC_ID_NONE;
  avcodec_parameters_free(&par);
  if (!fits) {
    PMF_WARNING_OBJECT(mux.get(), "%s: no codec for %" PMF_PTR_FORMAT, PMF_PAD_NAME(pad), caps);
    return FALSE;
  }
  pmf::MutexGuard guard(pmf::object_lock(mux.get()));
  PadShared &shared = state_of(data)->shared.get(mux.get());
  bool same = true;
  if (shared.caps && shared.has_stream) {
    AVCodecParameters *old = avcodec_parameters_alloc();
    same = old && pmf::avmux::codec_parameters_of(shared.caps.get(), old) && old->codec_id == id;
    avcodec_parameters_free(&old);
  }
  if (same)
    shared.caps = pmf::CapsRef(pmf::kNewRef, caps);
  return same;
}

// Streaming thread of the pad: tags are kept for the container, the rest goes to the
// collect pads.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  pmf::ObjectRef<PmfAVMux> mux(pmf::kAdopt, PMF_AV_MUX(pmf_pad_get_parent_element(pad)));
  if (mux && PMF_EVENT_TYPE(event) == PMF_EVENT_TAG) {
    PmfTagList *list = nullptr;
    pmf_event_parse_tag(event, &list);
    PmfAVMuxPrivate *priv = priv_of(mux.get());
    auto *data = static_cast<PmfCollectData *>(pmf_pad_get_element_private(pad));
    gchar *language = nullptr;
    pmf_tag_list_get_string(list, PMF_TAG_LANGUAGE_CODE, &language);
    {
      pmf::MutexGuard guard(pmf::object_lock(mux.get()));
      if (language != nullptr && data != nullptr)
        state_of(data)->shared.get(mux.get()).language = language;
      MuxShared &shared = priv->shared.get(mux.get());
      if (shared.tags == nullptr)
        shared.tags = pmf_tag_list_new();
      pmf_tag_list_insert(shared.tags, list, PMF_TAG_MERGE_REPLACE);
      pmf_tag_list_remove_tag(shared.tags, PMF_TAG_LANGUAGE_CODE);
    }
    g_free(language);
  }
  auto *saved =
      reinterpret_cast<PmfPadEventFunction>(g_object_get_data(G_OBJECT(pad), "pmf-av-mux-event"));
  return saved(pad, event);
}

// Application thread.
PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *) noexcept {
  PmfAVMux *mux = PMF_AV_MUX(element);
  PmfAVMuxPrivate *priv = priv_of(mux);
  if (PMF_PAD_TEMPLATE_DIRECTION(templ) != PMF_PAD_SINK)
    return nullptr;
  // Pads are numbered per template: "video_%d" gives video_0, video_1, ... A subclass's
  // always template ("sink") gives its one pad, which the subclass makes with its instance.
  const gchar *name_template = PMF_PAD_TEMPLATE_NAME_TEMPLATE(templ);
  const gchar *number_at = strstr(name_template, "%d");
  if (number_at == nullptr && PMF_PAD_TEMPLATE_PRESENCE(templ) != PMF_PAD_ALWAYS)
    return nullptr;
  pmf::object_lock(mux)->lock();
  const bool started = priv->shared.get(mux).header_written;
  const guint number = priv->shared.get(mux).pad_count[name_template]++;
  pmf::object_lock(mux)->unlock();
  if (started) {
    PMF_WARNING_OBJECT(mux, "no new pads once the container is written");
    return nullptr;
  }
  pmf::GCharPtr name(number_at ? g_strdup_printf("%.*s%u%s", int(number_at - name_template),
                                                 name_template, number, number_at + 2)
                               : g_strdup(name_template));
  PmfPad *pad = pmf_pad_new_from_template(templ, name.get());
  pmf_pad_set_setcaps_function(pad, sink_setcaps);
  pmf_pad_set_getcaps_function(pad, sink_getcaps);
  auto *data = reinterpret_cast<MuxCollect *>(
      pmf_collect_pads_add_pad_full(mux->collect, pad, sizeof(MuxCollect), free_pad_state));
  data->state = new PadState();
  pmf_pad_set_element_private(pad, data);
  g_object_set_data(G_OBJECT(pad), "pmf-av-mux-event",
                    reinterpret_cast<gpointer>(PMF_PAD_EVENTFUNC(pad)));
  pmf_pad_set_event_function(pad, sink_event);
  if (!pmf_element_add_pad(element, pad)) {
    pmf_collect_pads_remove_pad(mux->collect, pad);
    return nullptr;
  }
  return pad;
}

// Application thread.
void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfAVMux *mux = PMF_AV_MUX(element);
  pmf_collect_pads_remove_pad(mux->collect, pad);
  pmf_element_remove_pad(element, pad);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfAVMux *mux = PMF_AV_MUX(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    pmf_collect_pads_start(mux->collect);
  else if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    pmf_collect_pads_stop(mux->collect);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_av_mux_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    PMF_COLLECT_PADS_STREAM_LOCK(mux->collect);
    close_container(mux);
    PMF_COLLECT_PADS_STREAM_UNLOCK(mux->collect);
    PmfAVMuxPrivate *priv = priv_of(mux);
    pmf::MutexGuard guard(pmf::object_lock(mux));
    MuxShared &shared = priv->shared.get(mux);
    if (shared.tags)
      pmf_tag_list_free(shared.tags);
    shared.tags = nullptr;
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAVMux *mux = PMF_AV_MUX(object);
  if (prop_id != PROP_STREAMABLE) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  pmf::MutexGuard guard(pmf::object_lock(mux));
  priv_of(mux)->shared.get(mux).streamable = g_value_get_boolean(value);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAVMux *mux = PMF_AV_MUX(object);
  if (prop_id != PROP_STREAMABLE) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  pmf::MutexGuard guard(pmf::object_lock(mux));
  g_value_set_boolean(value, priv_of(mux)->shared.get(mux).streamable);
}

void finalize(GObject *object) noexcept {
  PmfAVMux *mux = PMF_AV_MUX(object);
  close_container(mux);
  MuxShared &shared = priv_of(mux)->shared.unshared();
  if (shared.tags)
    pmf_tag_list_free(shared.tags);
  pmf_object_unref(mux->collect);
  pmf_av_mux_private_delete(mux);
  G_OBJECT_CLASS(pmf_av_mux_parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  pmf_av_mux_parent_class = g_type_class_peek_parent(g_class);
  g_type_class_adjust_private_offset(g_class, &private_offset);
  if (pmf_av_mux_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_av_mux_debug, "avmux", 0, "libavformat muxers");
  GObjectClass *gobject_class = G_OBJECT_CLASS(g_class);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_STREAMABLE,
      g_param_spec_boolean("streamable", "Determines whether output should be streamable",
                           "If set to true, the output should be as if it is to be streamed "
                           "and hence no indexes written or duration written.",
                           kDefaultStreamable,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
}

// The source pad and the muxer come from the class being made.
void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfAVMux *mux = reinterpret_cast<PmfAVMux *>(instance);
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(g_class), "src");
  mux->srcpad = pmf_pad_new_from_template(templ, "src");
  pmf_pad_use_fixed_caps(mux->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(mux), mux->srcpad);
  mux->collect = pmf_collect_pads_new();
  pmf_collect_pads_set_function(mux->collect, collected, mux);
  mux->format_name = static_cast<PmfAVMuxClass *>(g_class)->format_name;
  pmf_av_mux_private_new(mux, mux->srcpad);
}

}  // namespace

GType pmf_av_mux_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GTypeInfo info = {
        sizeof(PmfAVMuxClass), nullptr, nullptr,       class_init, nullptr, nullptr,
        sizeof(PmfAVMux),      0,       instance_init, nullptr};
    const GType registered =
        g_type_register_static(PMF_TYPE_ELEMENT, "PmfAVMux", &info, G_TYPE_FLAG_ABSTRACT);
    private_offset = g_type_add_instance_private(registered, sizeof(PmfAVMuxPrivate));
    g_once_init_leave(&type, registered);
  }
  return GType(type);
}
