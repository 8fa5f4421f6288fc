// "flacdec": the FLAC decoder over libFLAC, fed by upstream's pushes or pulling ranges from the
// demuxer base's task.
#include "plugins-oskel/ext/flac/pmfflacdec.h"

#include <FLAC/stream_decoder.h>
#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfdecodeerrors.h>
#include <pmf/base/pmfdecoderqueries.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/tag/vorbiscomment.h>

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

PMF_DEBUG_CATEGORY(pmf_flacdec_debug);
#define PMF_CAT_DEFAULT pmf_flacdec_debug

namespace {

PmfStaticPadTemplate sink_factory =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-flac"));
PmfStaticPadTemplate src_factory = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, "
                    "width = (int) 8, depth = (int) 8, rate = (int) [ 1, 655350 ], "
                    "channels = (int) [ 1, 8 ]; "
                    "audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, "
                    "width = (int) 16, depth = (int) { 12, 16 }, rate = (int) [ 1, 655350 ], "
                    "channels = (int) [ 1, 8 ]; "
                    "audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, "
                    "width = (int) 32, depth = (int) { 20, 24 }, rate = (int) [ 1, 655350 ], "
                    "channels = (int) [ 1, 8 ]"));

// Bytes kept queued before decoding in push mode, at least: more than most frames, so that the
// decoder never runs out within one while more input is to come; a stream whose STREAMINFO
// tells of larger frames keeps its largest queued.
constexpr guint kMinQueued = 64 * 1024;

// The metadata push mode waits to have queued in whole before reading it, at most.
constexpr guint64 kMaxMetadataQueued = 64 * 1024 * 1024;

// No sample: an open end, or a count STREAMINFO does not give.
constexpr guint64 kNoSample = G_MAXUINT64;

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder *decoder) const noexcept {
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
  }
};

struct TagListDeleter {
  void operator()(PmfTagList *list) const noexcept { pmf_tag_list_free(list); }
};

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

}  // namespace

struct _PmfFlacDecPrivate {
  // The libFLAC decoder, from READY to PAUSED until back in READY. Its callbacks run inside
  // the process and seek calls, in whichever thread holds the stream (see below).
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder;

  // What seeks and queries read, guarded by the object lock; written by the streaming side.
  struct Info {
    gint rate = 0;                      // of STREAMINFO, 0 before it
    guint64 total = kNoSample;          // samples STREAMINFO counts
    bool ready = false;                 // pull mode: the metadata is read and decoding can seek
    guint64 upstream_size = kNoSample;  // bytes upstream serves, when it tells
  };
  pmf::ObjectLocked<Info> info;
  PmfDecoderUnits units{};  // its own locking: pmf_decoder_units_set

  // The rest belongs to the streaming side: upstream's streaming thread in push mode; in pull
  // mode the sink pad's task, or a seek holding the sink pad's stream lock with the task
  // paused.
  bool have_info = false;     // STREAMINFO came
  bool caps_pending = false;  // its caps go out with the next buffer, after its tags
  gint rate = 0, channels = 0, depth = 0, width = 0;
  std::unique_ptr<PmfTagList, TagListDeleter> tags;  // of the Vorbis comment, not yet sent
  PmfFlowReturn last_flow = PMF_FLOW_OK;             // of the last push from the callbacks
  bool discont = true;
  bool error_posted = false;  // an error went to the bus: the stream just ends
  guint64 next_sample = 0;    // after the last frame decoded
  PmfDecodeErrorRun errors{};

  // Push mode: input not yet read by the decoder, whether more will come, and how much of it
  // must be there before decoding while more will come.
  std::unique_ptr<PmfAdapter, decltype(&g_object_unref)> adapter{pmf_adapter_new(), g_object_unref};
  bool eos = false;
  guint min_queued = kMinQueued;

  // Pull mode: the bytes upstream serves (kNoSample when it does not tell), the byte the next
  // read starts at and whether upstream said it has no more; whether a seek is positioning the
  // decoder; buffers of a seek's target frame waiting for the task; the sample the segment stops
  // at, and whether the segment's start lies at the end of the stream.
  guint64 input_size = kNoSample;
  guint64 offset = 0;
  bool upstream_ended = false;
  bool seeking = false;
  std::deque<BufferRef> pending;
  guint64 stop_sample = kNoSample;
  bool at_end = false;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfFlacDec, pmf_flac_dec, PMF_TYPE_BASE_DEMUX)
PMF_DEFINE_CXX_PRIVATE(PmfFlacDec, pmf_flac_dec, PmfFlacDecPrivate)

namespace {

PmfBaseDemux *base_of(PmfFlacDec *dec) {
  return PMF_BASE_DEMUX_CAST(dec);
}

PmfBaseDemuxClass *parent_class() {
  return PMF_BASE_DEMUX_CLASS(pmf_flac_dec_parent_class);
}

PmfClockTime time_of(guint64 sample, gint rate) {
  return pmf_util_uint64_scale_int(sample, PMF_SECOND, rate);
}

// Whether the sink pad pulls.
bool pulling(PmfFlacDec *dec) {
  return pmf_base_demux_is_pull_mode(base_of(dec));
}

// The first sample at or after |time|: the inverse of time_of for the times it gives.
guint64 sample_at(guint64 time, gint rate) {
  return pmf_util_uint64_scale_int_ceil(time, rate, PMF_SECOND);
}

// The bytes upstream serves, when it tells. Any thread.
guint64 query_upstream_size(PmfFlacDec *dec) {
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = -1;
  if (pmf_pad_query_peer_duration(base_of(dec)->sinkpad, &format, &size) &&
      format == PMF_FORMAT_BYTES && size >= 0)
    return guint64(size);
  return kNoSample;
}

// --- the decoder's input ----------------------------------------------------------------------

// Push mode reads the queued input; pull mode pulls from upstream at the read position.
FLAC__StreamDecoderReadStatus read_input(const FLAC__StreamDecoder *, FLAC__byte buffer[],
                                         size_t *bytes, void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  PmfFlacDecPrivate *priv = dec->priv;
  if (!pulling(dec)) {
    const guint available = pmf_adapter_available(priv->adapter.get());
    if (available == 0) {
      *bytes = 0;
      return priv->eos ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    const guint n = guint(MIN(*bytes, std::size_t(available)));
    pmf_adapter_copy(priv->adapter.get(), buffer, 0, n);
    pmf_adapter_flush(priv->adapter.get(), n);
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  const guint want = guint(MIN(*bytes, std::size_t(G_MAXUINT)));
  PmfBuffer *got = nullptr;
  const PmfFlowReturn ret = pmf_pad_pull_range(base_of(dec)->sinkpad, priv->offset, want, &got);
  if (ret == PMF_FLOW_UNEXPECTED) {
    priv->upstream_ended = true;
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(dec, "pull at %" G_GUINT64_FORMAT ": %s", priv->offset,
                     pmf_flow_get_name(ret));
    priv->last_flow = ret;
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  const guint n = MIN(PMF_BUFFER_SIZE(got), want);
  if (n > 0)
    memcpy(buffer, PMF_BUFFER_DATA(got), n);
  pmf_buffer_unref(got);
  *bytes = n;
  priv->offset += n;
  if (n == 0) {
    priv->upstream_ended = true;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Pull mode only: moving the read position, telling it, the input's length and its end.
FLAC__StreamDecoderSeekStatus seek_input(const FLAC__StreamDecoder *, FLAC__uint64 offset,
                                         void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  PmfFlacDecPrivate *priv = dec->priv;
  if (!pulling(dec))
    return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
  if (priv->input_size != kNoSample && offset > priv->input_size)
    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  priv->offset = offset;
  priv->upstream_ended = false;
  return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tell_input(const FLAC__StreamDecoder *, FLAC__uint64 *offset,
                                         void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  PmfFlacDecPrivate *priv = dec->priv;
  if (!pulling(dec))
    return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
  *offset = priv->offset;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus input_length(const FLAC__StreamDecoder *, FLAC__uint64 *length,
                                             void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  PmfFlacDecPrivate *priv = dec->priv;
  if (!pulling(dec) || priv->input_size == kNoSample)
    return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
  *length = priv->input_size;
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool input_ended(const FLAC__StreamDecoder *, void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  PmfFlacDecPrivate *priv = dec->priv;
  if (!pulling(dec))
    return false;  // the read callback says when the queued input is over
  return priv->upstream_ended ||
         (priv->input_size != kNoSample && priv->offset >= priv->input_size);
}

// --- the decoder's output ---------------------------------------------------------------------

// The tags of a Vorbis comment block, through the tag library's reader of the same record.
PmfTagList *tags_of(const FLAC__StreamMetadata_VorbisComment &vc) {
  std::vector<guint8> record;
  const auto append = [&](const FLAC__byte *text, FLAC__uint32 length) {
    for (int shift = 0; shift < 32; shift += 8)
      record.push_back(guint8(length >> shift));
    record.insert(record.end(), text, text + length);
  };
  append(vc.vendor_string.entry, vc.vendor_string.length);
  for (int shift = 0; shift < 32; shift += 8)
    record.push_back(guint8(vc.num_comments >> shift));
  for (FLAC__uint32 i = 0; i < vc.num_comments; i++)
    append(vc.comments[i].entry, vc.comments[i].length);
  return pmf_tag_list_from_vorbiscomment(record.data(), record.size(), nullptr, 0, nullptr);
}

void on_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata,
                 void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  PmfFlacDecPrivate *priv = dec->priv;
  if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
    const FLAC__StreamMetadata_StreamInfo &info = metadata->data.stream_info;
    // No sample rate: nothing can be timed, the stream is not usable.
    if (info.sample_rate == 0) {
      PMF_DEBUG_OBJECT(dec, "a STREAMINFO without sample rate");
      return;
    }
    priv->have_info = true;
    priv->channels = gint(info.channels);
    priv->depth = gint(info.bits_per_sample);
    priv->width = priv->depth <= 8 ? 8 : priv->depth <= 16 ? 16 : 32;
    priv->min_queued = MAX(kMinQueued, info.max_framesize);
    // The caps wait for the first frame, so that the comments that follow STREAMINFO are
    // known before downstream (a decoding bin exposing its pads) learns the format.
    priv->caps_pending = true;
    const gint rate = priv->rate = gint(info.sample_rate);
    pmf_decoder_units_set(&priv->units, PMF_ELEMENT(dec), rate, 1,
                          gint64(priv->channels) * (priv->width / 8));
    pmf::MutexGuard guard(pmf::object_lock(dec));
    priv->info.get(dec).rate = rate;
    priv->info.get(dec).total = info.total_samples > 0 ? info.total_samples : kNoSample;
    pmf_segment_set_duration(
        &base_of(dec)->segment, PMF_FORMAT_TIME,
        info.total_samples > 0 ? gint64(time_of(info.total_samples, rate)) : -1);
  } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    PmfTagList *tags = tags_of(metadata->data.vorbis_comment);
    if (tags) {
      pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_AUDIO_CODEC, "FLAC", nullptr);
      priv->tags.reset(tags);
    }
  }
}

// Sets the caps of STREAMINFO on the source pad when they are still to go out.
void send_caps(PmfFlacDec *dec) {
  PmfFlacDecPrivate *priv = dec->priv;
  if (!priv->caps_pending)
    return;
  priv->caps_pending = false;
  PmfCaps *caps = pmf_caps_new_simple(
      "audio/x-raw-int", "endianness", G_TYPE_INT, G_BYTE_ORDER, "signed", G_TYPE_BOOLEAN, TRUE,
      "width", G_TYPE_INT, priv->width, "depth", G_TYPE_INT, priv->depth, "rate", G_TYPE_INT,
      priv->rate, "channels", G_TYPE_INT, priv->channels, nullptr);
  pmf_pad_set_caps(dec->srcpad, caps);
  pmf_caps_unref(caps);
}

// Sends what goes before the next buffer and is still to go: the segment, the tags, then the
// caps. Streaming side.
void send_before_data(PmfFlacDec *dec) {
  PmfFlacDecPrivate *priv = dec->priv;
  if (base_of(dec)->need_segment)
    pmf_base_demux_push_segment(base_of(dec));
  if (priv->tags)
    pmf_element_found_tags_for_pad(PMF_ELEMENT(dec), dec->srcpad, priv->tags.release());
  send_caps(dec);
}

// Sends |out| (transfer full) after what must go before it. Streaming side.
PmfFlowReturn push_output(PmfFlacDec *dec, PmfBuffer *out) {
  PmfFlacDecPrivate *priv = dec->priv;
  send_before_data(dec);
  if (!PMF_BUFFER_CAPS(out))
    pmf_buffer_set_caps(out, PMF_PAD_CAPS(dec->srcpad));
  if (priv->discont) {
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    priv->discont = false;
  }
  if (pulling(dec)) {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    base_of(dec)->segment.last_stop = gint64(PMF_BUFFER_TIMESTAMP(out) + PMF_BUFFER_DURATION(out));
  }
  return pmf_base_demux_push(base_of(dec), dec->srcpad, out);
}

template <typename Sample>
void interleave(guint8 *out, const FLAC__int32 *const planes[], guint samples, gint channels) {
  auto *o = reinterpret_cast<Sample *>(out);
  for (guint i = 0; i < samples; i++)
    for (gint c = 0; c < channels; c++)
      o[i * guint(channels) + guint(c)] = Sample(planes[c][i]);
}

// A decoded frame, cut at the segment's stop: pushed, or kept for the task while a seek
// positions the decoder.
FLAC__StreamDecoderWriteStatus on_frame(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                        const FLAC__int32 *const planes[], void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  PmfFlacDecPrivate *priv = dec->priv;
  if (!priv->have_info || gint(frame->header.channels) != priv->channels ||
      gint(frame->header.bits_per_sample) != priv->depth) {
    PMF_WARNING_OBJECT(dec, "a frame that does not fit the STREAMINFO");
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  pmf_decode_error_run_reset(&priv->errors);
  const guint64 first = frame->header.number.sample_number;
  guint samples = frame->header.blocksize;
  if (priv->stop_sample != kNoSample)
    samples = guint(MIN(guint64(samples), priv->stop_sample - MIN(first, priv->stop_sample)));
  priv->next_sample = first + samples;
  if (samples == 0) {
    if (priv->seeking)
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    priv->last_flow = PMF_FLOW_UNEXPECTED;  // past the stop
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const gint size = gint(samples) * priv->channels * (priv->width / 8);
  PmfBuffer *out = nullptr;
  if (priv->seeking) {
    // The source pad may be flushing: downstream's buffers wait for the task.
    out = pmf_buffer_new_and_alloc(guint(size));
  } else {
    send_before_data(dec);
    priv->last_flow = pmf_pad_alloc_buffer_and_set_caps(dec->srcpad, PMF_BUFFER_OFFSET_NONE, size,
                                                        PMF_PAD_CAPS(dec->srcpad), &out);
    if (priv->last_flow != PMF_FLOW_OK)
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  switch (priv->width) {
    case 8:
      interleave<gint8>(PMF_BUFFER_DATA(out), planes, samples, priv->channels);
      break;
    case 16:
      interleave<gint16>(PMF_BUFFER_DATA(out), planes, samples, priv->channels);
      break;
    default:
      interleave<gint32>(PMF_BUFFER_DATA(out), planes, samples, priv->channels);
      break;
  }
  PMF_BUFFER_TIMESTAMP(out) = time_of(first, priv->rate);
  PMF_BUFFER_DURATION(out) = time_of(first + samples, priv->rate) - PMF_BUFFER_TIMESTAMP(out);
  PMF_BUFFER_OFFSET(out) = first;
  PMF_BUFFER_OFFSET_END(out) = first + samples;
  if (priv->seeking) {
    priv->pending.emplace_back(pmf::kAdopt, out);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  priv->last_flow = push_output(dec, out);
  return priv->last_flow == PMF_FLOW_OK ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                        : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

void on_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status,
              void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  PmfFlacDecPrivate *priv = dec->priv;
  priv->discont = true;
  const PmfFlowReturn ret = PMF_DECODE_ERROR(&priv->errors, dec, (NULL),
                                             ("%s", FLAC__StreamDecoderErrorStatusString[status]));
  if (ret != PMF_FLOW_OK) {
    priv->error_posted = true;
    priv->last_flow = ret;
  }
}

// --- the decoder ------------------------------------------------------------------------------

// Opens the decoder on the callbacks, which serve push or pull mode as the pad is activated.
// Application thread.
bool open_decoder(PmfFlacDec *dec) {
  FLAC__StreamDecoder *decoder = FLAC__stream_decoder_new();
  if (!decoder)
    return false;
  FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (FLAC__stream_decoder_init_stream(decoder, read_input, seek_input, tell_input, input_length,
                                       input_ended, on_frame, on_metadata, on_error,
                                       dec) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    FLAC__stream_decoder_delete(decoder);
    return false;
  }
  dec->priv->decoder.reset(decoder);
  return true;
}

// Posts a decode error of the decoder's |state| unless a push already failed; what ends the
// stream. Streaming side.
PmfFlowReturn decoding_failed(PmfFlacDec *dec, FLAC__StreamDecoderState state) {
  PmfFlacDecPrivate *priv = dec->priv;
  if (priv->last_flow != PMF_FLOW_OK)
    return priv->last_flow;
  PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL),
                    ("decoder state %s", FLAC__StreamDecoderStateString[state]));
  priv->error_posted = true;
  return PMF_FLOW_ERROR;
}

// The input is over: an error when it ended before the samples STREAMINFO counts. Streaming
// side.
PmfFlowReturn input_over(PmfFlacDec *dec) {
  PmfFlacDecPrivate *priv = dec->priv;
  guint64 total;
  {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    total = priv->info.get(dec).total;
  }
  if (total != kNoSample && priv->next_sample < total && priv->stop_sample == kNoSample) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL),
                      ("the stream ends at sample %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT,
                       priv->next_sample, total));
    priv->error_posted = true;
    return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_UNEXPECTED;
}

// --- push mode --------------------------------------------------------------------------------

// The bytes from the start of the queued input to the end of its metadata blocks (an ID3v2 tag
// before them included); none while their headers are not all queued, 0 when the input does
// not start with FLAC's metadata.
std::optional<guint64> queued_metadata_size(PmfAdapter *adapter) {
  const guint64 available = pmf_adapter_available(adapter);
  guint8 head[10];
  guint64 at = 0;
  if (available < 4)
    return std::nullopt;
  pmf_adapter_copy(adapter, head, 0, 4);
  if (memcmp(head, "ID3", 3) == 0) {
    if (available < sizeof head)
      return std::nullopt;
    pmf_adapter_copy(adapter, head, 0, sizeof head);
    const guint64 body = guint64(head[6] & 0x7f) << 21 | guint64(head[7] & 0x7f) << 14 |
                         guint64(head[8] & 0x7f) << 7 | guint64(head[9] & 0x7f);
    at = sizeof head + body + ((head[5] & 0x10) ? sizeof head : 0);  // a footer after the body
    if (available < at + 4)
      return std::nullopt;
    pmf_adapter_copy(adapter, head, guint(at), 4);
  }
  if (memcmp(head, "fLaC", 4) != 0)
    return 0;
  at += 4;
  for (;;) {
    if (available < at + 4)
      return std::nullopt;
    pmf_adapter_copy(adapter, head, guint(at), 4);
    at += 4 + (guint64(head[1]) << 16 | guint64(head[2]) << 8 | head[3]);
    if (head[0] & 0x80)
      return at;
  }
}

// How much must be queued before decoding goes on while more input is to come: the whole
// metadata before it is read (a large picture block among it), then the largest frame.
// Streaming thread.
guint64 queue_needed(PmfFlacDec *dec) {
  PmfFlacDecPrivate *priv = dec->priv;
  if (FLAC__stream_decoder_get_state(priv->decoder.get()) !=
      FLAC__STREAM_DECODER_SEARCH_FOR_METADATA)
    return priv->min_queued;
  const std::optional<guint64> metadata = queued_metadata_size(priv->adapter.get());
  // Metadata that never ends, or claims more than any real stream has, is libFLAC's to refuse.
  if (pmf_adapter_available(priv->adapter.get()) > kMaxMetadataQueued)
    return priv->min_queued;
  return metadata ? MAX(guint64(priv->min_queued), *metadata) : G_MAXUINT64;
}

// Decodes what is queued, keeping the next unit's worth unless the input has ended, then to the
// end of the stream. Streaming thread.
PmfFlowReturn decode_queued(PmfFlacDec *dec) {
  PmfFlacDecPrivate *priv = dec->priv;
  FLAC__StreamDecoder *decoder = priv->decoder.get();
  // At the end of the input the decoder also empties what it read ahead.
  while (priv->last_flow == PMF_FLOW_OK &&
         (priv->eos || pmf_adapter_available(priv->adapter.get()) > queue_needed(dec))) {
    const FLAC__bool ok = FLAC__stream_decoder_process_single(decoder);
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
      break;
    if (!ok || state == FLAC__STREAM_DECODER_ABORTED)
      return decoding_failed(dec, state);
  }
  return priv->last_flow;
}

// Streaming thread.
PmfFlowReturn chain(PmfBaseDemux *demux, PmfBuffer *buffer) noexcept {
  PmfFlacDec *dec = PMF_FLAC_DEC(demux);
  pmf_adapter_push(dec->priv->adapter.get(), buffer);
  return decode_queued(dec);
}

// Streaming thread.
gboolean sink_event(PmfBaseDemux *demux, PmfEvent *event) noexcept {
  PmfFlacDec *dec = PMF_FLAC_DEC(demux);
  PmfFlacDecPrivate *priv = dec->priv;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      priv->eos = true;
      if (decode_queued(dec) == PMF_FLOW_OK && !priv->error_posted) {
        if (!priv->have_info)
          PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("no FLAC stream: no usable STREAMINFO"));
        else
          input_over(dec);
      }
      break;
    case PMF_EVENT_FLUSH_STOP:
      pmf_adapter_clear(priv->adapter.get());
      FLAC__stream_decoder_flush(priv->decoder.get());
      priv->eos = false;
      priv->discont = true;
      priv->last_flow = PMF_FLOW_OK;
      priv->error_posted = false;
      pmf_decode_error_run_reset(&priv->errors);
      break;
    case PMF_EVENT_NEWSEGMENT: {
      // The frames carry their own sample numbers: a segment in time (flacparse's) holds for
      // them; in bytes it becomes one in time from 0.
      PmfFormat format;
      pmf_event_parse_new_segment(event, nullptr, nullptr, &format, nullptr, nullptr, nullptr);
      if (format != PMF_FORMAT_TIME) {
        pmf_event_unref(event);
        event = pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0);
      }
      break;
    }
    default:
      break;
  }
  return parent_class()->sink_event(demux, event);
}

// Seeks go upstream (flacparse, or a source that seeks in time). Any thread.
gboolean push_seek(PmfBaseDemux *demux, PmfEvent *event) noexcept {
  return pmf_pad_push_event(demux->sinkpad, event);
}

// --- pull mode --------------------------------------------------------------------------------

// The task ends the stream as the flow says, or just ends it after an error posted with its own
// text.
PmfFlowReturn task_flow(PmfFlacDec *dec, PmfFlowReturn ret) {
  return ret != PMF_FLOW_OK && dec->priv->error_posted ? PMF_FLOW_CUSTOM_ERROR : ret;
}

// Reads the metadata up to the first frame; a stream without STREAMINFO is an error. Task
// thread, stream lock held.
PmfFlowReturn read_metadata(PmfFlacDec *dec) {
  PmfFlacDecPrivate *priv = dec->priv;
  FLAC__StreamDecoder *decoder = priv->decoder.get();
  const FLAC__StreamDecoderState before = FLAC__stream_decoder_get_state(decoder);
  // A flush that cut the metadata short: from the start again.
  if (before != FLAC__STREAM_DECODER_SEARCH_FOR_METADATA &&
      before != FLAC__STREAM_DECODER_READ_METADATA)
    FLAC__stream_decoder_reset(decoder);
  priv->last_flow = PMF_FLOW_OK;
  const FLAC__bool ok = FLAC__stream_decoder_process_until_end_of_metadata(decoder);
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
  if (priv->last_flow != PMF_FLOW_OK)
    return priv->last_flow;
  if (!priv->have_info) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("no FLAC stream: no usable STREAMINFO"));
    priv->error_posted = true;
    return PMF_FLOW_ERROR;
  }
  if (!ok && state != FLAC__STREAM_DECODER_END_OF_STREAM)
    return decoding_failed(dec, state);
  pmf::MutexGuard guard(pmf::object_lock(dec));
  priv->info.get(dec).ready = true;
  return PMF_FLOW_OK;
}

// Learns upstream's size, then reads the metadata. Task thread, stream lock held.
PmfFlowReturn open(PmfBaseDemux *demux) noexcept {
  PmfFlacDec *dec = PMF_FLAC_DEC(demux);
  PmfFlacDecPrivate *priv = dec->priv;
  if (priv->input_size == kNoSample) {
    priv->input_size = query_upstream_size(dec);
    pmf::MutexGuard guard(pmf::object_lock(dec));
    priv->info.get(dec).upstream_size = priv->input_size;
  }
  return task_flow(dec, read_metadata(dec));
}

// The next frame, or a buffer a seek left. Task thread, stream lock held.
PmfFlowReturn decode_frame(PmfFlacDec *dec) {
  PmfFlacDecPrivate *priv = dec->priv;
  if (!priv->pending.empty()) {
    PmfBuffer *out = priv->pending.front().release();
    priv->pending.pop_front();
    return push_output(dec, out);
  }
  if (priv->at_end || (priv->stop_sample != kNoSample && priv->next_sample >= priv->stop_sample))
    return PMF_FLOW_UNEXPECTED;
  FLAC__StreamDecoder *decoder = priv->decoder.get();
  priv->last_flow = PMF_FLOW_OK;
  const FLAC__bool ok = FLAC__stream_decoder_process_single(decoder);
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
  if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
    return input_over(dec);
  if (!ok || state == FLAC__STREAM_DECODER_ABORTED)
    return decoding_failed(dec, state);
  return priv->last_flow;
}

PmfFlowReturn read_packet(PmfBaseDemux *demux) noexcept {
  PmfFlacDec *dec = PMF_FLAC_DEC(demux);
  return task_flow(dec, decode_frame(dec));
}

// A seek's start or stop in samples: |value| in |format| as |type| says, from |current| (CUR)
// or |total| (END); |keep| when NONE or counted from an unknown total. None for an open end.
std::optional<guint64> seek_target(PmfFormat format, PmfSeekType type, gint64 value,
                                   std::optional<guint64> keep, guint64 current, guint64 total,
                                   gint rate) {
  // Times become the first sample at or after them; offsets keep their sign.
  gint64 samples = value;
  if (format == PMF_FORMAT_TIME) {
    const guint64 magnitude = sample_at(guint64(value < 0 ? -value : value), rate);
    samples = value < 0 ? -gint64(magnitude) : gint64(magnitude);
  }
  gint64 at;
  switch (type) {
    case PMF_SEEK_TYPE_SET:
      if (value < 0)
        return std::nullopt;
      at = samples;
      break;
    case PMF_SEEK_TYPE_CUR:
      at = gint64(current) + samples;
      break;
    case PMF_SEEK_TYPE_END:
      if (total == kNoSample)
        return keep;
      at = gint64(total) + samples;
      break;
    default:
      return keep;
  }
  return guint64(MAX(at, 0));
}

// A seek in time or in samples as the seek in time to the samples it lands on (the first at or
// after a time), both ends set; nullptr when the stream cannot seek or the target lies outside
// it, before anything moves. Application thread.
PmfEvent *seek_in_samples(PmfFlacDec *dec, PmfEvent *event) {
  PmfFlacDecPrivate *priv = dec->priv;
  const pmf::detail::SeekRequest seek(event);
  if ((seek.format != PMF_FORMAT_TIME && seek.format != PMF_FORMAT_DEFAULT) || seek.rate <= 0.0) {
    PMF_DEBUG_OBJECT(dec, "seek refused: format %d, rate %g", seek.format, seek.rate);
    return nullptr;
  }
  PmfFlacDecPrivate::Info info;
  PmfSegment segment;
  {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    info = priv->info.get(dec);
    segment = base_of(dec)->segment;
  }
  // Upstream may know its size by now.
  if (info.ready && info.upstream_size == kNoSample) {
    info.upstream_size = query_upstream_size(dec);
    pmf::MutexGuard guard(pmf::object_lock(dec));
    priv->info.get(dec).upstream_size = info.upstream_size;
  }
  if (!info.ready || info.upstream_size == kNoSample) {
    PMF_DEBUG_OBJECT(dec, "seek refused: the stream is not read yet or its size unknown");
    return nullptr;
  }
  const gint rate = info.rate;
  const guint64 current = sample_at(guint64(MAX(segment.last_stop, 0)), rate);
  const std::optional<guint64> old_start = sample_at(guint64(MAX(segment.start, 0)), rate);
  const std::optional<guint64> old_stop =
      segment.stop >= 0 ? std::optional<guint64>(sample_at(guint64(segment.stop), rate))
                        : std::nullopt;
  const guint64 first =
      seek_target(seek.format, seek.start_type, seek.start, old_start, current, info.total, rate)
          .value_or(0);
  std::optional<guint64> last =
      seek_target(seek.format, seek.stop_type, seek.stop, old_stop, current, info.total, rate);
  if (last && info.total != kNoSample)
    last = MIN(*last, info.total);
  if ((info.total != kNoSample && first > info.total) || (last && *last < first)) {
    PMF_DEBUG_OBJECT(dec,
                     "seek refused: samples %" G_GUINT64_FORMAT " to %" G_GINT64_FORMAT
                     " outside the stream",
                     first, last ? gint64(*last) : gint64(-1));
    return nullptr;
  }
  PmfEvent *landing = pmf_event_new_seek(seek.rate, PMF_FORMAT_TIME, seek.flags, PMF_SEEK_TYPE_SET,
                                         gint64(time_of(first, rate)), PMF_SEEK_TYPE_SET,
                                         last ? gint64(time_of(*last, rate)) : -1);
  pmf_event_set_seqnum(landing, pmf_event_get_seqnum(event));
  return landing;
}

// Puts the decoder on |sample|; the part of its frame from there waits for the task. Holding
// the stream lock, the task paused.
bool position_decoder(PmfFlacDec *dec, guint64 sample) {
  PmfFlacDecPrivate *priv = dec->priv;
  FLAC__StreamDecoder *decoder = priv->decoder.get();
  // A decoder that a flush or a failed seek stopped starts again from its input's next frame.
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
  if (state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_SEEK_ERROR)
    FLAC__stream_decoder_flush(decoder);
  priv->pending.clear();
  priv->seeking = true;
  priv->last_flow = PMF_FLOW_OK;
  const bool ok = FLAC__stream_decoder_seek_absolute(decoder, sample);
  priv->seeking = false;
  if (!ok) {
    priv->pending.clear();
    FLAC__stream_decoder_flush(decoder);
  }
  return ok;
}

// Pull mode: puts the decoder on the sample |segment| starts at (a time seek_in_samples gave) and
// stops the stream at the one it stops at. Where libFLAC cannot seek there, playback goes on from
// where it was; after a flush downstream needs the segment again, now starting there. The seeking
// thread, the task stopped and the stream lock held.
gboolean seek_segment(PmfBaseDemux *demux, PmfSegment *segment) noexcept {
  PmfFlacDec *dec = PMF_FLAC_DEC(demux);
  PmfFlacDecPrivate *priv = dec->priv;
  PmfFlacDecPrivate::Info info;
  {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    info = priv->info.get(dec);
  }
  const gint rate = info.rate;
  const guint64 first = sample_at(guint64(MAX(segment->start, 0)), rate);
  priv->input_size = info.upstream_size;
  const guint64 old_stop_sample = priv->stop_sample;
  priv->stop_sample = segment->stop >= 0 ? sample_at(guint64(segment->stop), rate) : kNoSample;
  bool ok;
  if (info.total != kNoSample && first >= info.total) {
    // The end itself: an empty segment.
    priv->pending.clear();
    priv->at_end = true;
    ok = true;
  } else {
    priv->at_end = false;
    ok = position_decoder(dec, first);
  }
  priv->discont = true;
  if (ok) {
    PMF_DEBUG_OBJECT(dec, "seek lands on sample %" G_GUINT64_FORMAT, first);
    priv->next_sample = first;
    priv->error_posted = false;
    pmf_decode_error_run_reset(&priv->errors);
    return TRUE;
  }
  PMF_DEBUG_OBJECT(dec, "libFLAC cannot seek to sample %" G_GUINT64_FORMAT, first);
  priv->stop_sample = old_stop_sample;
  const guint64 current = sample_at(guint64(MAX(demux->segment.last_stop, 0)), rate);
  if (!position_decoder(dec, current))
    PMF_WARNING_OBJECT(dec, "could not return to sample %" G_GUINT64_FORMAT, current);
  if (segment->flags & PMF_SEEK_FLAG_FLUSH) {
    demux->need_segment = TRUE;
    pmf::MutexGuard guard(pmf::object_lock(dec));
    demux->segment.start = demux->segment.time = demux->segment.last_stop;
  }
  return FALSE;
}

// --- source pad ---------------------------------------------------------------------------------

// Pull mode: a seek in time or in samples goes to the base as the seek in time it lands on. Any
// thread.
gboolean src_event(PmfBaseDemux *demux, PmfPad *pad, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK || !pmf_base_demux_is_pull_mode(demux))
    return parent_class()->src_event(demux, pad, event);
  PmfEvent *landing = seek_in_samples(PMF_FLAC_DEC(demux), event);
  pmf_event_unref(event);
  return landing && parent_class()->src_event(demux, pad, landing);
}

// The duration in time from STREAMINFO, or -1. Any thread.
gint64 duration(PmfBaseDemux *demux) noexcept {
  PmfFlacDec *dec = PMF_FLAC_DEC(demux);
  pmf::MutexGuard guard(pmf::object_lock(dec));
  const PmfFlacDecPrivate::Info &info = dec->priv->info.get(dec);
  if (info.rate <= 0 || info.total == kNoSample)
    return -1;
  return gint64(time_of(info.total, info.rate));
}

// Seeks are taken once the metadata is read and upstream tells its size. Any thread.
gboolean seekable(PmfBaseDemux *demux) noexcept {
  PmfFlacDec *dec = PMF_FLAC_DEC(demux);
  pmf::MutexGuard guard(pmf::object_lock(dec));
  const PmfFlacDecPrivate::Info &info = dec->priv->info.get(dec);
  return info.ready && info.upstream_size != kNoSample;
}

// The duration and seeking in samples from STREAMINFO (in time the base answers them), seeking
// in push mode from upstream, and the decoder's conversions and latency. Any thread.
gboolean src_query(PmfBaseDemux *demux, PmfPad *pad, PmfQuery *query) noexcept {
  PmfFlacDec *dec = PMF_FLAC_DEC(demux);
  PmfFlacDecPrivate *priv = dec->priv;
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_DURATION:
      pmf_query_parse_duration(query, &format, nullptr);
      break;
    case PMF_QUERY_SEEKING:
      if (!pmf_base_demux_is_pull_mode(demux))
        return pmf_pad_query_default(pad, query);
      pmf_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      break;
    case PMF_QUERY_CONVERT:
    case PMF_QUERY_LATENCY:
      return pmf_decoder_src_query(pad, query, demux->sinkpad, &priv->units, 0);
    default:
      break;
  }
  if (format != PMF_FORMAT_DEFAULT)
    return parent_class()->src_query(demux, pad, query);
  PmfFlacDecPrivate::Info info;
  {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    info = priv->info.get(dec);
  }
  const gint64 total = info.rate > 0 && info.total != kNoSample ? gint64(info.total) : -1;
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_SEEKING) {
    pmf_query_set_seeking(query, format, seekable(demux), 0, total);
    return TRUE;
  }
  if (total < 0)
    return pmf_pad_query_default(pad, query);
  pmf_query_set_duration(query, format, total);
  return TRUE;
}

const PmfQueryType *src_query_types(PmfPad *) noexcept {
  static const PmfQueryType types[] = {PMF_QUERY_DURATION, PMF_QUERY_SEEKING, PMF_QUERY_CONVERT,
                                       PMF_QUERY_LATENCY, PmfQueryType(0)};
  return types;
}

// --- state ------------------------------------------------------------------------------------

// Back to the state of a new stream. Application thread, no data flowing.
void reset(PmfFlacDec *dec) {
  PmfFlacDecPrivate *priv = dec->priv;
  pmf_adapter_clear(priv->adapter.get());
  priv->tags.reset();
  priv->pending.clear();
  priv->have_info = priv->caps_pending = false;
  priv->rate = priv->channels = priv->depth = priv->width = 0;
  priv->eos = false;
  priv->min_queued = kMinQueued;
  priv->discont = true;
  priv->error_posted = false;
  priv->last_flow = PMF_FLOW_OK;
  priv->next_sample = 0;
  priv->input_size = kNoSample;
  priv->offset = 0;
  priv->upstream_ended = priv->seeking = priv->at_end = false;
  priv->stop_sample = kNoSample;
  pmf_decode_error_run_reset(&priv->errors);
  pmf_decoder_units_set(&priv->units, PMF_ELEMENT(dec), 0, 1, 0);
  pmf::MutexGuard guard(pmf::object_lock(dec));
  priv->info.get(dec) = {};
}

// READY to PAUSED, before the pads activate. Application thread.
gboolean start(PmfBaseDemux *demux) noexcept {
  PmfFlacDec *dec = PMF_FLAC_DEC(demux);
  reset(dec);
  if (!open_decoder(dec)) {
    PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, (NULL), ("cannot create a libFLAC decoder"));
    return FALSE;
  }
  return TRUE;
}

// PAUSED to READY, the pads inactive. Application thread.
gboolean stop(PmfBaseDemux *demux) noexcept {
  PmfFlacDec *dec = PMF_FLAC_DEC(demux);
  dec->priv->decoder.reset();
  reset(dec);
  return TRUE;
}

void finalize(GObject *object) noexcept {
  pmf_flac_dec_private_delete(PMF_FLAC_DEC(object));
  G_OBJECT_CLASS(pmf_flac_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_flac_dec_class_init(PmfFlacDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // The "sink" template names the base's sink pad.
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "FLAC audio decoder", "Codec/Decoder/Audio",
                                       "Decodes FLAC lossless audio streams",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseDemuxClass *demux_class = PMF_BASE_DEMUX_CLASS(klass);
  demux_class->start = start;
  demux_class->stop = stop;
  demux_class->open = open;
  demux_class->read_packet = read_packet;
  demux_class->seek = seek_segment;
  demux_class->duration = duration;
  demux_class->seekable = seekable;
  demux_class->chain = chain;
  demux_class->sink_event = sink_event;
  demux_class->push_seek = push_seek;
  demux_class->src_event = src_event;
  demux_class->src_query = src_query;
}

static void pmf_flac_dec_init(PmfFlacDec *dec) {
  dec->priv = pmf_flac_dec_private_new(dec);
  pmf_decode_error_run_init(&dec->priv->errors, PMF_DECODE_ERROR_RUN_DEFAULT_MAX);
  dec->srcpad = pmf_pad_new_from_static_template(&src_factory, "src");
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_pad_set_query_type_function(dec->srcpad, src_query_types);
  pmf_base_demux_add_src_pad(base_of(dec), dec->srcpad);
}
