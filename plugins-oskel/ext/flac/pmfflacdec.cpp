// "flacdec": the FLAC decoder over libFLAC.
#include "plugins-oskel/ext/flac/pmfflacdec.h"

#include <FLAC/stream_decoder.h>
#include <pmf/tag/vorbiscomment.h>

#include <cstring>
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

// Bytes kept queued before decoding: more than any frame the reference encoder writes, so that
// the decoder never runs out within a frame while more input is to come.
constexpr guint kMinQueued = 64 * 1024;

FLAC__StreamDecoder *decoder_of(PmfFlacDec *dec) {
  return static_cast<FLAC__StreamDecoder *>(dec->decoder);
}

}  // namespace

G_DEFINE_TYPE(PmfFlacDec, pmf_flac_dec, PMF_TYPE_ELEMENT)

namespace {

// The decoder's callbacks run inside FLAC__stream_decoder_process_*, in the streaming thread.

FLAC__StreamDecoderReadStatus read_input(const FLAC__StreamDecoder *, FLAC__byte buffer[],
                                         size_t *bytes, void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  const guint available = pmf_adapter_available(dec->adapter);
  if (available == 0) {
    *bytes = 0;
    return dec->eos ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  const guint n = guint(MIN(*bytes, std::size_t(available)));
  pmf_adapter_copy(dec->adapter, buffer, 0, n);
  pmf_adapter_flush(dec->adapter, n);
  *bytes = n;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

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
  if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
    const FLAC__StreamMetadata_StreamInfo &info = metadata->data.stream_info;
    dec->have_info = TRUE;
    dec->rate = gint(info.sample_rate);
    dec->channels = gint(info.channels);
    dec->depth = gint(info.bits_per_sample);
    dec->width = dec->depth <= 8 ? 8 : dec->depth <= 16 ? 16 : 32;
    // The caps wait for the first frame, so that the comments that follow STREAMINFO are
    // known before downstream (a decoding bin exposing its pads) learns the format.
    dec->caps_pending = TRUE;
  } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    PmfTagList *tags = tags_of(metadata->data.vorbis_comment);
    if (tags) {
      pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_AUDIO_CODEC, "FLAC", nullptr);
      if (dec->tags)
        pmf_tag_list_free(dec->tags);
      dec->tags = tags;
    }
  }
}

template <typename Sample>
void interleave(guint8 *out, const FLAC__int32 *const planes[], guint samples, gint channels) {
  auto *o = reinterpret_cast<Sample *>(out);
  for (guint i = 0; i < samples; i++)
    for (gint c = 0; c < channels; c++)
      o[i * guint(channels) + guint(c)] = Sample(planes[c][i]);
}

FLAC__StreamDecoderWriteStatus on_frame(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                        const FLAC__int32 *const planes[], void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  if (!dec->have_info || gint(frame->header.channels) != dec->channels) {
    PMF_WARNING_OBJECT(dec, "a frame that does not fit the STREAMINFO");
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  pmf_decode_error_run_reset(&dec->errors);
  if (dec->tags) {
    PmfTagList *tags = dec->tags;
    dec->tags = nullptr;
    pmf_element_found_tags_for_pad(PMF_ELEMENT(dec), dec->srcpad, tags);
  }
  if (dec->caps_pending) {
    dec->caps_pending = FALSE;
    PmfCaps *caps = pmf_caps_new_simple(
        "audio/x-raw-int", "endianness", G_TYPE_INT, G_BYTE_ORDER, "signed", G_TYPE_BOOLEAN, TRUE,
        "width", G_TYPE_INT, dec->width, "depth", G_TYPE_INT, dec->depth, "rate", G_TYPE_INT,
        dec->rate, "channels", G_TYPE_INT, dec->channels, nullptr);
    pmf_pad_set_caps(dec->srcpad, caps);
    pmf_caps_unref(caps);
  }
  const guint samples = frame->header.blocksize;
  PmfBuffer *out = nullptr;
  dec->last_flow = pmf_pad_alloc_buffer_and_set_caps(
      dec->srcpad, PMF_BUFFER_OFFSET_NONE, gint(samples) * dec->channels * (dec->width / 8),
      PMF_PAD_CAPS(dec->srcpad), &out);
  if (dec->last_flow != PMF_FLOW_OK)
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  switch (dec->width) {
    case 8:
      interleave<gint8>(PMF_BUFFER_DATA(out), planes, samples, dec->channels);
      break;
    case 16:
      interleave<gint16>(PMF_BUFFER_DATA(out), planes, samples, dec->channels);
      break;
    default:
      interleave<gint32>(PMF_BUFFER_DATA(out), planes, samples, dec->channels);
      break;
  }
  const guint64 first = frame->header.number.sample_number;
  PMF_BUFFER_TIMESTAMP(out) = pmf_util_uint64_scale_int(first, PMF_SECOND, dec->rate);
  PMF_BUFFER_DURATION(out) =
      pmf_util_uint64_scale_int(first + samples, PMF_SECOND, dec->rate) - PMF_BUFFER_TIMESTAMP(out);
  PMF_BUFFER_OFFSET(out) = first;
  PMF_BUFFER_OFFSET_END(out) = first + samples;
  if (dec->discont) {
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    dec->discont = FALSE;
  }
  dec->last_flow = pmf_pad_push(dec->srcpad, out);
  return dec->last_flow == PMF_FLOW_OK ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                       : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

void on_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status,
              void *data) noexcept {
  auto *dec = static_cast<PmfFlacDec *>(data);
  dec->discont = TRUE;
  const PmfFlowReturn ret = PMF_DECODE_ERROR(&dec->errors, dec, (NULL),
                                             ("%s", FLAC__StreamDecoderErrorStatusString[status]));
  if (ret != PMF_FLOW_OK)
    dec->last_flow = ret;
}

// Opens the decoder on the callbacks. Application thread.
bool open_decoder(PmfFlacDec *dec) {
  FLAC__StreamDecoder *decoder = FLAC__stream_decoder_new();
  if (!decoder)
    return false;
  FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (FLAC__stream_decoder_init_stream(decoder, read_input, nullptr, nullptr, nullptr, nullptr,
                                       on_frame, on_metadata, on_error,
                                       dec) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    FLAC__stream_decoder_delete(decoder);
    return false;
  }
  dec->decoder = decoder;
  return true;
}

void close_decoder(PmfFlacDec *dec) {
  if (dec->decoder) {
    FLAC__stream_decoder_finish(decoder_of(dec));
    FLAC__stream_decoder_delete(decoder_of(dec));
    dec->decoder = nullptr;
  }
}

// Decodes what is queued, keeping a large frame's worth unless the input has ended, then to the
// end of the stream.
// Streaming thread.
PmfFlowReturn decode_queued(PmfFlacDec *dec) {
  FLAC__StreamDecoder *decoder = decoder_of(dec);
  // At the end of the input the decoder also empties what it read ahead.
  while (dec->last_flow == PMF_FLOW_OK &&
         (dec->eos || pmf_adapter_available(dec->adapter) > kMinQueued)) {
    const FLAC__bool ok = FLAC__stream_decoder_process_single(decoder);
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder);
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
      break;
    if (!ok || state == FLAC__STREAM_DECODER_ABORTED) {
      if (dec->last_flow == PMF_FLOW_OK)
        PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL),
                          ("decoder state %s", FLAC__StreamDecoderStateString[state]));
      return dec->last_flow == PMF_FLOW_OK ? PMF_FLOW_ERROR : dec->last_flow;
    }
  }
  return dec->last_flow;
}

// Streaming thread.
PmfFlowReturn pmf_flac_dec_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *dec = PMF_FLAC_DEC(PMF_PAD_PARENT(pad));
  pmf_adapter_push(dec->adapter, buffer);
  return decode_queued(dec);
}

// Streaming thread.
gboolean pmf_flac_dec_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *dec = PMF_FLAC_DEC(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      dec->eos = TRUE;
      decode_queued(dec);
      if (!dec->have_info)
        PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("no FLAC stream: STREAMINFO missing"));
      break;
    case PMF_EVENT_FLUSH_STOP:
      pmf_adapter_clear(dec->adapter);
      FLAC__stream_decoder_flush(decoder_of(dec));
      dec->discont = TRUE;
      dec->last_flow = PMF_FLOW_OK;
      pmf_decode_error_run_reset(&dec->errors);
      break;
    case PMF_EVENT_NEWSEGMENT: {
      // The frames carry their own sample numbers: the segment downstream is in time from 0.
      pmf_event_unref(event);
      event = pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0);
      break;
    }
    default:
      break;
  }
  return pmf_pad_push_event(dec->srcpad, event);
}

// Application thread.
PmfStateChangeReturn pmf_flac_dec_change_state(PmfElement *element,
                                               PmfStateChange transition) noexcept {
  auto *dec = PMF_FLAC_DEC(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    pmf_adapter_clear(dec->adapter);
    if (!open_decoder(dec)) {
      PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, (NULL), ("cannot create a libFLAC decoder"));
      return PMF_STATE_CHANGE_FAILURE;
    }
    dec->eos = FALSE;
    dec->have_info = FALSE;
    dec->caps_pending = FALSE;
    dec->discont = TRUE;
    dec->last_flow = PMF_FLOW_OK;
    pmf_decode_error_run_reset(&dec->errors);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_flac_dec_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    close_decoder(dec);
    pmf_adapter_clear(dec->adapter);
    if (dec->tags) {
      pmf_tag_list_free(dec->tags);
      dec->tags = nullptr;
    }
  }
  return ret;
}

void pmf_flac_dec_finalize(GObject *object) {
  auto *dec = PMF_FLAC_DEC(object);
  close_decoder(dec);
  g_object_unref(dec->adapter);
  if (dec->tags)
    pmf_tag_list_free(dec->tags);
  G_OBJECT_CLASS(pmf_flac_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_flac_dec_class_init(PmfFlacDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_flac_dec_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_flac_dec_change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "FLAC audio decoder", "Codec/Decoder/Audio",
                                       "Decodes FLAC lossless audio streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_flac_dec_init(PmfFlacDec *dec) {
  dec->sinkpad = pmf_pad_new_from_static_template(&sink_factory, "sink");
  pmf_pad_set_chain_function(dec->sinkpad, pmf_flac_dec_chain);
  pmf_pad_set_event_function(dec->sinkpad, pmf_flac_dec_sink_event);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);

  dec->srcpad = pmf_pad_new_from_static_template(&src_factory, "src");
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);

  dec->adapter = pmf_adapter_new();
  dec->discont = TRUE;
  pmf_decode_error_run_init(&dec->errors, PMF_DECODE_ERROR_RUN_DEFAULT_MAX);
}
