// "wavparse": RIFF WAVE streams into raw or coded audio.

#include "plugins-vellam/pmf/wavparse/pmfwavparse.h"

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/cxx/lock.h>
#include <pmf/riff/riffchunks.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_wavparse_debug);
#define PMF_CAT_DEFAULT pmf_wavparse_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-wav"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) LITTLE_ENDIAN, channels = (int) [ 1, "
                    "MAX ], rate = (int) [ 1, MAX ], width = (int) { 8, 16, 24, 32 }, depth = "
                    "(int) [ 1, 32 ], signed = (boolean) { true, false }; "
                    "audio/x-raw-float, endianness = (int) LITTLE_ENDIAN, channels = (int) [ 1, "
                    "MAX ], rate = (int) [ 1, MAX ], width = (int) { 32, 64 }; "
                    "audio/x-alaw, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]; "
                    "audio/x-mulaw, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]; "
                    "audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ], rate = (int) [ "
                    "1, MAX ], channels = (int) [ 1, MAX ]"));

// About a tenth of a second of data per output buffer.
constexpr guint64 kBuffersPerSecond = 10;
// Pull mode reads the chunks before the data in steps of this many bytes.
constexpr guint kHeaderStep = 4096;

enum class Phase { kFileHeader, kChunks, kData };

}  // namespace

struct _PmfWavParsePrivate {
  // Streaming thread, except where said: the bytes not yet used and the stream offset of
  // their first byte, the parsing phase, the format, where the data starts and ends in the
  // stream (its end G_MAXUINT64 when it runs to the end). The base's need_segment says
  // whether a new time segment must go out before the next buffer.
  std::vector<guint8> queued;
  guint64 offset = 0;
  Phase phase = Phase::kFileHeader;
  pmf::riff::WaveFormat format;
  bool have_format = false;
  guint64 data_start = 0;
  guint64 data_end = G_MAXUINT64;
  // Push mode: whether the end of the data chunk has been sent on as end of stream (the one
  // upstream sends later is dropped).
  bool eos_sent = false;
  gdouble segment_rate = 1.0;

  // The object lock guards what a seek needs, copied when the data starts: whether it has,
  // the format and the data's start and end.
  struct SeekInfo {
    bool ready = false;
    pmf::riff::WaveFormat format;
    guint64 data_start = 0;
    guint64 data_end = G_MAXUINT64;
  };
  pmf::ObjectLocked<SeekInfo> seek_info;

  // Pull mode, the stream lock of the sink pad: the byte range of the data the base's segment
  // covers (its duration the data's), the size upstream reports (G_MAXUINT64 unknown), and
  // whether the next buffer follows a seek.
  guint64 range_begin = 0;
  guint64 range_end = G_MAXUINT64;
  guint64 upstream_size = G_MAXUINT64;
  bool discont = false;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfWavParse, pmf_wavparse, PMF_TYPE_BASE_DEMUX)

namespace {

using pmf::riff::fourcc;

PmfBaseDemux *base_of(PmfWavParse *self) {
  return PMF_BASE_DEMUX_CAST(self);
}

// After the base's state went back to its start. Application thread.
gboolean stop(PmfBaseDemux *demux) noexcept {
  PmfWavParse *self = PMF_WAVPARSE(demux);
  PmfWavParsePrivate *priv = self->priv;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    priv->seek_info.get(self) = {};
  }
  priv->queued.clear();
  priv->offset = 0;
  priv->phase = Phase::kFileHeader;
  priv->have_format = false;
  priv->data_start = 0;
  priv->data_end = G_MAXUINT64;
  priv->eos_sent = false;
  priv->segment_rate = 1.0;
  priv->range_begin = 0;
  priv->range_end = G_MAXUINT64;
  priv->upstream_size = G_MAXUINT64;
  priv->discont = false;
  return TRUE;
}

void drop_front(PmfWavParsePrivate *priv, std::size_t bytes) {
  priv->queued.erase(priv->queued.begin(),
                     priv->queued.begin() + static_cast<std::ptrdiff_t>(bytes));
  priv->offset += bytes;
}

// The time of the data byte at stream offset |offset|.
PmfClockTime time_at(const PmfWavParsePrivate *priv, guint64 offset) {
  const guint64 bytes = offset > priv->data_start ? offset - priv->data_start : 0;
  return pmf_util_uint64_scale(bytes, PMF_SECOND, priv->format.bytes_per_second);
}

// The stream offset of the block at or before |time| in the data |info| describes.
guint64 offset_at(const PmfWavParsePrivate::SeekInfo &info, PmfClockTime time) {
  const guint64 bytes = pmf_util_uint64_scale(time, info.format.bytes_per_second, PMF_SECOND);
  return info.data_start + bytes / info.format.block_align * info.format.block_align;
}

// The stream offset of the block at or after |time|, at most the data's end.
guint64 offset_after(const PmfWavParsePrivate::SeekInfo &info, PmfClockTime time) {
  const guint64 bytes = pmf_util_uint64_scale_ceil(time, info.format.bytes_per_second, PMF_SECOND);
  const guint64 block = info.format.block_align;
  const guint64 blocks = bytes / block + (bytes % block != 0 ? 1 : 0);
  if (blocks > (G_MAXUINT64 - info.data_start) / block)
    return info.data_end;
  return std::min(info.data_start + blocks * block, info.data_end);
}

// Gives |buffer| (transfer full, |size| bytes of data from stream offset |offset|) its times,
// offsets and caps. Streaming thread.
PmfBuffer *stamp(PmfWavParse *self, PmfBuffer *buffer, guint64 offset, guint64 size) {
  PmfWavParsePrivate *priv = self->priv;
  const guint64 block = priv->format.block_align;
  buffer = pmf_buffer_make_metadata_writable(buffer);
  PMF_BUFFER_TIMESTAMP(buffer) = time_at(priv, offset);
  PMF_BUFFER_DURATION(buffer) = time_at(priv, offset + size) - PMF_BUFFER_TIMESTAMP(buffer);
  PMF_BUFFER_OFFSET(buffer) = (offset - priv->data_start) / block;
  PMF_BUFFER_OFFSET_END(buffer) = (offset + size - priv->data_start) / block;
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(self->srcpad));
  return buffer;
}

// Reads the chunk headers before the data: FALSE after posting an error. Streaming thread.
bool parse_chunks(PmfWavParse *self) {
  PmfWavParsePrivate *priv = self->priv;
  if (priv->phase == Phase::kFileHeader) {
    if (priv->queued.size() < pmf::riff::kFileHeaderSize)
      return true;
    guint32 form = 0;
    if (!pmf::riff::read_file_header(priv->queued.data(), &form) || form != fourcc("WAVE")) {
      PMF_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, (nullptr), ("not a RIFF WAVE stream"));
      return false;
    }
    drop_front(priv, pmf::riff::kFileHeaderSize);
    priv->phase = Phase::kChunks;
  }
  while (priv->phase == Phase::kChunks && priv->queued.size() >= pmf::riff::kChunkHeaderSize) {
    const pmf::riff::ChunkHeader chunk = pmf::riff::read_chunk_header(priv->queued.data());
    if (chunk.id == fourcc("data")) {
      if (!priv->have_format) {
        PMF_ELEMENT_ERROR(self, STREAM, DEMUX, (nullptr), ("data chunk before the format chunk"));
        return false;
      }
      drop_front(priv, pmf::riff::kChunkHeaderSize);
      priv->data_start = priv->offset;
      priv->data_end = chunk.size == 0 || chunk.size == 0xffffffffu ? G_MAXUINT64
                                                                    : priv->data_start + chunk.size;
      priv->phase = Phase::kData;
      pmf::MutexGuard guard(pmf::object_lock(self));
      priv->seek_info.get(self) = {true, priv->format, priv->data_start, priv->data_end};
      break;
    }
    const guint64 body = pmf::riff::padded_size(chunk.size);
    if (chunk.id == fourcc("fmt ")) {
      if (priv->queued.size() < pmf::riff::kChunkHeaderSize + body)
        return true;
      pmf::riff::WaveFormat format;
      if (!pmf::riff::parse_wave_format(priv->queued.data() + pmf::riff::kChunkHeaderSize,
                                        chunk.size, &format)) {
        PMF_ELEMENT_ERROR(self, STREAM, DEMUX, (nullptr), ("the format chunk is damaged"));
        return false;
      }
      std::string why;
      PmfCaps *caps = pmf::riff::wave_format_caps(format, &why);
      if (!caps) {
        PMF_ELEMENT_ERROR(self, STREAM, CODEC_NOT_FOUND, (nullptr),
                          ("the WAVE data is in an unknown %s", why.c_str()));
        return false;
      }
      const gboolean set = pmf_pad_set_caps(self->srcpad, caps);
      pmf_caps_unref(caps);
      if (!set) {
        PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("downstream refuses the format"));
        return false;
      }
      if (format.bytes_per_second == 0)
        format.bytes_per_second = format.rate * format.block_align;
      priv->format = format;
      priv->have_format = true;
      drop_front(priv, static_cast<std::size_t>(pmf::riff::kChunkHeaderSize + body));
      continue;
    }
    if (chunk.id == fourcc("LIST")) {
      if (priv->queued.size() < pmf::riff::kChunkHeaderSize + body)
        return true;
      if (PmfTagList *tags = pmf::riff::parse_info_list(
              priv->queued.data() + pmf::riff::kChunkHeaderSize, chunk.size)) {
        PMF_DEBUG_OBJECT(self, "INFO tags %" PMF_PTR_FORMAT, tags);
        pmf_element_post_message(PMF_ELEMENT(self),
                                 pmf_message_new_tag(PMF_OBJECT(self), pmf_tag_list_copy(tags)));
        // Sent downstream after the first segment.
        pmf_base_demux_set_pending_tags(base_of(self), tags);
      }
      drop_front(priv, static_cast<std::size_t>(pmf::riff::kChunkHeaderSize + body));
      continue;
    }
    // Any other chunk (fact, JUNK, ...) is passed over, arrived or not.
    PMF_DEBUG_OBJECT(self, "skipping chunk %s of %u bytes",
                     pmf::riff::fourcc_name(chunk.id).c_str(), chunk.size);
    const guint64 skip = pmf::riff::kChunkHeaderSize + body;
    if (priv->queued.size() < skip)
      return true;
    drop_front(priv, static_cast<std::size_t>(skip));
  }
  return true;
}

// Pushes the whole blocks queued; at |end| also the data's last whole block. Streaming
// thread.
PmfFlowReturn push_data(PmfWavParse *self, bool end) {
  PmfWavParsePrivate *priv = self->priv;
  const guint64 block = priv->format.block_align;
  const guint64 chunk =
      std::max<guint64>(block, priv->format.bytes_per_second / kBuffersPerSecond / block * block);
  for (;;) {
    guint64 available = priv->queued.size();
    if (priv->data_end != G_MAXUINT64)
      available = std::min<guint64>(
          available, priv->data_end > priv->offset ? priv->data_end - priv->offset : 0);
    guint64 size = std::min(available, chunk) / block * block;
    if (size == 0 || (size < chunk && !end && available < chunk &&
                      (priv->data_end == G_MAXUINT64 || priv->offset + available < priv->data_end)))
      return PMF_FLOW_OK;
    if (base_of(self)->need_segment) {
      base_of(self)->need_segment = FALSE;
      const gint64 start = static_cast<gint64>(time_at(priv, priv->offset));
      const gint64 stop =
          priv->data_end == G_MAXUINT64 ? -1 : static_cast<gint64>(time_at(priv, priv->data_end));
      pmf_pad_push_event(
          self->srcpad, pmf_event_new_new_segment(FALSE, priv->segment_rate, PMF_FORMAT_TIME, start,
                                                  stop, start));
      pmf_base_demux_push_pending_tags(base_of(self));
    }
    PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(static_cast<guint>(size));
    if (!buffer) {
      PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, (nullptr),
                        ("no memory for %" G_GUINT64_FORMAT " bytes", size));
      return PMF_FLOW_ERROR;
    }
    std::memcpy(PMF_BUFFER_DATA(buffer), priv->queued.data(), size);
    buffer = stamp(self, buffer, priv->offset, size);
    drop_front(priv, static_cast<std::size_t>(size));
    const PmfFlowReturn ret = pmf_base_demux_push(base_of(self), self->srcpad, buffer);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// Pull mode: reads the chunks before the data from upstream's ranges, jumping over the ones it
// does not read, then bounds the data by what upstream holds. Task thread, stream lock held.
PmfFlowReturn read_header(PmfBaseDemux *demux) noexcept {
  PmfWavParse *self = PMF_WAVPARSE(demux);
  PmfWavParsePrivate *priv = self->priv;
  while (priv->phase != Phase::kData) {
    if (priv->phase == Phase::kChunks && priv->queued.size() >= pmf::riff::kChunkHeaderSize) {
      const pmf::riff::ChunkHeader chunk = pmf::riff::read_chunk_header(priv->queued.data());
      if (chunk.id != fourcc("data") && chunk.id != fourcc("fmt ") && chunk.id != fourcc("LIST")) {
        PMF_DEBUG_OBJECT(self, "jumping over chunk %s of %u bytes",
                         pmf::riff::fourcc_name(chunk.id).c_str(), chunk.size);
        priv->offset += pmf::riff::kChunkHeaderSize + pmf::riff::padded_size(chunk.size);
        priv->queued.clear();
        continue;
      }
    }
    PmfBuffer *buffer = nullptr;
    const PmfFlowReturn ret = pmf_pad_pull_range(
        base_of(self)->sinkpad, priv->offset + priv->queued.size(), kHeaderStep, &buffer);
    if (ret == PMF_FLOW_OK && PMF_BUFFER_SIZE(buffer) == 0) {
      pmf_buffer_unref(buffer);
      buffer = nullptr;
    }
    if (ret == PMF_FLOW_UNEXPECTED || (ret == PMF_FLOW_OK && buffer == nullptr)) {
      PMF_ELEMENT_ERROR(self, STREAM, DEMUX, (nullptr), ("the stream ended before its data chunk"));
      return PMF_FLOW_CUSTOM_ERROR;
    }
    if (ret != PMF_FLOW_OK)
      return ret;
    priv->queued.insert(priv->queued.end(), PMF_BUFFER_DATA(buffer),
                        PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
    pmf_buffer_unref(buffer);
    if (!parse_chunks(self))
      return PMF_FLOW_CUSTOM_ERROR;
  }
  priv->queued.clear();
  priv->offset = priv->data_start;
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = -1;
  if (pmf_pad_query_peer_duration(base_of(self)->sinkpad, &format, &size) &&
      format == PMF_FORMAT_BYTES && size >= 0)
    priv->upstream_size = static_cast<guint64>(size);
  // Data running past the end of the file (or to it) ends at its last whole block.
  if (priv->upstream_size != G_MAXUINT64)
    priv->data_end = std::min(priv->data_end, std::max(priv->upstream_size, priv->data_start));
  const guint64 block = priv->format.block_align;
  if (priv->data_end != G_MAXUINT64)
    priv->data_end = priv->data_start + (priv->data_end - priv->data_start) / block * block;
  priv->range_begin = priv->data_start;
  priv->range_end = priv->data_end;
  demux->need_segment = TRUE;
  pmf::MutexGuard guard(pmf::object_lock(self));
  priv->seek_info.get(self) = {true, priv->format, priv->data_start, priv->data_end};
  pmf_segment_init(&demux->segment, PMF_FORMAT_TIME);
  if (priv->data_end != G_MAXUINT64)
    demux->segment.duration = static_cast<gint64>(time_at(priv, priv->data_end));
  return PMF_FLOW_OK;
}

// Pull mode: the next run of blocks of the segment, forwards from the position or, at a
// negative rate, backwards from it. Task thread, stream lock held.
PmfFlowReturn read_packet(PmfBaseDemux *demux) noexcept {
  PmfWavParse *self = PMF_WAVPARSE(demux);
  PmfWavParsePrivate *priv = self->priv;
  const guint64 block = priv->format.block_align;
  const guint64 chunk =
      std::max<guint64>(block, priv->format.bytes_per_second / kBuffersPerSecond / block * block);
  const bool forward = demux->segment.rate > 0;
  guint64 begin, size;
  if (forward) {
    if (priv->offset >= priv->range_end)
      return PMF_FLOW_UNEXPECTED;
    begin = priv->offset;
    size = priv->range_end == G_MAXUINT64 ? chunk : std::min(chunk, priv->range_end - begin);
  } else {
    if (priv->offset <= priv->range_begin)
      return PMF_FLOW_UNEXPECTED;
    size = std::min(chunk, priv->offset - priv->range_begin);
    begin = priv->offset - size;
  }
  PmfBuffer *buffer = nullptr;
  const PmfFlowReturn ret =
      pmf_pad_pull_range(base_of(self)->sinkpad, begin, static_cast<guint>(size), &buffer);
  if (ret != PMF_FLOW_OK)
    return ret;
  // A short read ends the file, after its last whole block.
  const guint64 got = std::min<guint64>(PMF_BUFFER_SIZE(buffer), size) / block * block;
  if (got == 0) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_UNEXPECTED;
  }
  if (got < PMF_BUFFER_SIZE(buffer)) {
    PmfBuffer *whole = pmf_buffer_create_sub(buffer, 0, static_cast<guint>(got));
    pmf_buffer_unref(buffer);
    buffer = whole;
  }
  if (demux->need_segment)
    pmf_base_demux_push_segment(demux);
  buffer = stamp(self, buffer, begin, got);
  if (priv->discont || !forward)
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
  priv->discont = false;
  priv->offset = forward ? begin + got : begin;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    demux->segment.last_stop = static_cast<gint64>(time_at(priv, priv->offset));
  }
  return pmf_base_demux_push(demux, self->srcpad, buffer);
}

// Pull mode: the reading moves to |segment|'s start (forwards) or stop (backwards), at a block
// boundary. The data must have been found. The seeking thread, the task stopped.
gboolean seek_segment(PmfBaseDemux *demux, PmfSegment *segment) noexcept {
  PmfWavParse *self = PMF_WAVPARSE(demux);
  PmfWavParsePrivate *priv = self->priv;
  PmfWavParsePrivate::SeekInfo info;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    info = priv->seek_info.get(self);
  }
  // Backwards from an end nobody knows cannot start.
  if (!info.ready || (segment->rate < 0 && info.data_end == G_MAXUINT64))
    return FALSE;
  priv->range_begin = offset_at(info, static_cast<PmfClockTime>(segment->start));
  priv->range_end = segment->stop >= 0
                        ? offset_after(info, static_cast<PmfClockTime>(segment->stop))
                        : info.data_end;
  priv->range_begin = std::min(priv->range_begin, priv->range_end);
  // The segment starts at its first block, where the first buffer's time lies.
  segment->start = segment->time = static_cast<gint64>(time_at(priv, priv->range_begin));
  if (segment->stop < 0 && info.data_end != G_MAXUINT64)
    segment->stop = segment->duration;
  priv->offset = segment->rate > 0 ? priv->range_begin : priv->range_end;
  segment->last_stop = static_cast<gint64>(time_at(priv, priv->offset));
  priv->discont = true;
  return TRUE;
}

// Push mode. Streaming thread.
PmfFlowReturn chain(PmfBaseDemux *demux, PmfBuffer *buffer) noexcept {
  PmfWavParse *self = PMF_WAVPARSE(demux);
  PmfWavParsePrivate *priv = self->priv;
  if (PMF_BUFFER_OFFSET_IS_VALID(buffer) && priv->queued.empty() && priv->phase == Phase::kData &&
      PMF_BUFFER_OFFSET(buffer) != priv->offset)
    priv->offset = PMF_BUFFER_OFFSET(buffer);  // after a byte seek
  priv->queued.insert(priv->queued.end(), PMF_BUFFER_DATA(buffer),
                      PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);
  if (priv->phase != Phase::kData && !parse_chunks(self))
    return PMF_FLOW_ERROR;
  if (priv->phase != Phase::kData)
    return PMF_FLOW_OK;
  const PmfFlowReturn ret = push_data(self, false);
  if (ret == PMF_FLOW_OK && priv->data_end != G_MAXUINT64 && priv->offset >= priv->data_end) {
    // The data chunk is over: what follows is no audio. The stream ends here, whether or not
    // upstream sends its own end (a queue between drops it once told UNEXPECTED).
    if (!priv->eos_sent) {
      priv->eos_sent = true;
      pmf_base_demux_push_event(demux, pmf_event_new_eos());
    }
    return PMF_FLOW_UNEXPECTED;
  }
  return ret;
}

// Push mode. Streaming thread (serialized events), any thread (flush start).
gboolean sink_event(PmfBaseDemux *demux, PmfEvent *event) noexcept {
  PmfWavParse *self = PMF_WAVPARSE(demux);
  PmfWavParsePrivate *priv = self->priv;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT: {
      PmfFormat format;
      gint64 start;
      gdouble rate;
      pmf_event_parse_new_segment(event, nullptr, &rate, &format, &start, nullptr, nullptr);
      if (format == PMF_FORMAT_BYTES && priv->phase == Phase::kData && start >= 0) {
        // The answer to a byte seek: the data resumes at |start|.
        priv->queued.clear();
        priv->offset = static_cast<guint64>(start);
        priv->segment_rate = rate;
        demux->need_segment = TRUE;
        priv->eos_sent = false;
      }
      pmf_event_unref(event);
      return TRUE;
    }
    case PMF_EVENT_EOS:
      if (priv->eos_sent) {
        pmf_event_unref(event);
        return TRUE;
      }
      if (priv->phase == Phase::kData)
        push_data(self, true);
      else
        PMF_ELEMENT_ERROR(self, STREAM, DEMUX, (nullptr),
                          ("the stream ended before its data chunk"));
      break;
    case PMF_EVENT_FLUSH_STOP:
      priv->queued.clear();
      priv->eos_sent = false;
      break;
    default:
      break;
  }
  return pmf_base_demux_push_event(demux, event);
}

// Push mode: a time seek becomes a byte seek upstream at the block the start falls in (and
// goes forwards only). Any thread.
gboolean push_seek(PmfBaseDemux *demux, PmfEvent *event) noexcept {
  PmfWavParse *self = PMF_WAVPARSE(demux);
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  pmf_event_unref(event);
  PmfWavParsePrivate::SeekInfo info;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    info = self->priv->seek_info.get(self);
  }
  if (!info.ready || format != PMF_FORMAT_TIME || rate <= 0) {
    PMF_DEBUG_OBJECT(self, "cannot seek before the data or in this format");
    return FALSE;
  }
  const guint64 byte_start = offset_at(info, static_cast<PmfClockTime>(std::max<gint64>(start, 0)));
  const guint64 byte_stop =
      stop >= 0 ? std::min(offset_at(info, static_cast<PmfClockTime>(stop)), info.data_end) : 0;
  return pmf_pad_push_event(
      demux->sinkpad,
      pmf_event_new_seek(rate, PMF_FORMAT_BYTES, flags, start_type, static_cast<gint64>(byte_start),
                         stop >= 0 ? stop_type : PMF_SEEK_TYPE_NONE,
                         stop >= 0 ? static_cast<gint64>(byte_stop) : -1));
}

PmfWavParsePrivate::SeekInfo seek_info_of(PmfBaseDemux *demux) {
  PmfWavParse *self = PMF_WAVPARSE(demux);
  pmf::MutexGuard guard(pmf::object_lock(self));
  return self->priv->seek_info.get(self);
}

// The duration in time, once the data's end is known. Any thread.
gint64 duration(PmfBaseDemux *demux) noexcept {
  const PmfWavParsePrivate::SeekInfo info = seek_info_of(demux);
  if (!info.ready || info.data_end == G_MAXUINT64)
    return -1;
  return static_cast<gint64>(pmf_util_uint64_scale(info.data_end - info.data_start, PMF_SECOND,
                                                   info.format.bytes_per_second));
}

// Seeking works in either mode once the data has been found. Any thread.
gboolean seekable(PmfBaseDemux *demux) noexcept {
  return seek_info_of(demux).ready;
}

void finalize(GObject *object) noexcept {
  PMF_WAVPARSE(object)->priv->~PmfWavParsePrivate();
  G_OBJECT_CLASS(pmf_wavparse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_wavparse_class_init(PmfWavParseClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfBaseDemuxClass *demux_class = PMF_BASE_DEMUX_CLASS(klass);
  demux_class->stop = stop;
  demux_class->open = read_header;
  demux_class->read_packet = read_packet;
  demux_class->seek = seek_segment;
  demux_class->duration = duration;
  demux_class->seekable = seekable;
  demux_class->chain = chain;
  demux_class->sink_event = sink_event;
  demux_class->push_seek = push_seek;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "WAV audio demuxer", "Codec/Demuxer/Audio",
                                       "Parse a .wav file into raw audio",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_wavparse_init(PmfWavParse *self) {
  self->priv = static_cast<PmfWavParsePrivate *>(pmf_wavparse_get_instance_private(self));
  new (self->priv) PmfWavParsePrivate();

  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(self->srcpad);
  pmf_base_demux_add_src_pad(base_of(self), self->srcpad);
}
