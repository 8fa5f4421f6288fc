// "speexdec": the Speex decoder over libspeex.
#include "plugins-oskel/ext/speex/pmfspeexdec.h"

#include <pmf/base/pmfstreamheader.h>
#include <pmf/tag/vorbiscomment.h>
#include <speex/speex.h>
#include <speex/speex_callbacks.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include <cstring>
#include <utility>

PMF_DEBUG_CATEGORY(pmf_speexdec_debug);
#define PMF_CAT_DEFAULT pmf_speexdec_debug

namespace {

// A header packet: "Speex" padded to 8 bytes, then the header's fields, 80 bytes in all.
constexpr char kHeaderId[] = "Speex   ";
constexpr guint kHeaderSize = 80;

PmfStaticPadTemplate sink_factory =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-speex"));
PmfStaticPadTemplate src_factory = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, rate = (int) [ 6000, 48000 ], channels = (int) [ 1, 2 ], "
                    "endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, width = (int) 16, "
                    "depth = (int) 16"));

SpeexBits *bits_of(PmfSpeexDec *dec) {
  return static_cast<SpeexBits *>(dec->bits);
}

void close_decoder(PmfSpeexDec *dec) {
  if (dec->state) {
    speex_decoder_destroy(dec->state);
    dec->state = nullptr;
  }
  if (dec->bits) {
    speex_bits_destroy(bits_of(dec));
    delete bits_of(dec);
    dec->bits = nullptr;
  }
  if (dec->stereo) {
    speex_stereo_state_destroy(static_cast<SpeexStereoState *>(dec->stereo));
    dec->stereo = nullptr;
  }
  dec->packetno = 0;
  dec->decoded_any = FALSE;
  dec->tags_sent = FALSE;
  pmf_decoder_set_output_units(PMF_DECODER(dec), 0, 1, 0);
}

}  // namespace

G_DEFINE_TYPE(PmfSpeexDec, pmf_speex_dec, PMF_TYPE_DECODER)

namespace {

// The most frames a header may announce for one packet: the output of a packet is allocated
// for that many frames before the codec decodes into it.
constexpr int kMaxFramesPerPacket = 64;

// The header packet: mode, rate, channels. Streaming thread.
PmfFlowReturn take_header(PmfSpeexDec *dec, PmfBuffer *buffer) {
  SpeexHeader *header = speex_packet_to_header(reinterpret_cast<char *>(PMF_BUFFER_DATA(buffer)),
                                               int(PMF_BUFFER_SIZE(buffer)));
  if (!header || header->mode < 0 || header->mode >= SPEEX_NB_MODES || header->nb_channels < 1 ||
      header->nb_channels > 2 || header->rate < 6000 || header->rate > 48000 ||
      header->frames_per_packet > kMaxFramesPerPacket) {
    if (header)
      speex_header_free(header);
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("couldn't read the Speex header"));
    return PMF_FLOW_ERROR;
  }
  dec->rate = header->rate;
  dec->channels = header->nb_channels;
  dec->frames_per_packet = MAX(header->frames_per_packet, 1);
  const SpeexMode *mode = speex_lib_get_mode(header->mode);
  speex_header_free(header);
  dec->state = speex_decoder_init(mode);
  speex_decoder_ctl(dec->state, SPEEX_GET_FRAME_SIZE, &dec->frame_size);
  int rate = dec->rate;
  speex_decoder_ctl(dec->state, SPEEX_SET_SAMPLING_RATE, &rate);
  // The stream's first samples are the codec's delay: the encoder's look-ahead, which the
  // encoder takes off its granule positions, and the decoder's own, which it does not.
  void *encoder = speex_encoder_init(mode);
  int encoder_delay = 0;
  speex_encoder_ctl(encoder, SPEEX_GET_LOOKAHEAD, &encoder_delay);
  speex_encoder_destroy(encoder);
  speex_decoder_ctl(dec->state, SPEEX_GET_LOOKAHEAD, &dec->decoder_delay);
  dec->skip = encoder_delay + dec->decoder_delay;
  int enhance = 1;
  speex_decoder_ctl(dec->state, SPEEX_SET_ENH, &enhance);
  auto *bits = new SpeexBits;
  speex_bits_init(bits);
  dec->bits = bits;
  if (dec->channels == 2) {
    SpeexStereoState *stereo = speex_stereo_state_init();
    SpeexCallback callback{};
    callback.callback_id = SPEEX_INBAND_STEREO;
    callback.func = speex_std_stereo_request_handler;
    callback.data = stereo;
    speex_decoder_ctl(dec->state, SPEEX_SET_HANDLER, &callback);
    dec->stereo = stereo;
  }
  PmfCaps *caps = pmf_caps_new_simple("audio/x-raw-int", "rate", G_TYPE_INT, dec->rate, "channels",
                                      G_TYPE_INT, dec->channels, "endianness", G_TYPE_INT,
                                      G_BYTE_ORDER, "signed", G_TYPE_BOOLEAN, TRUE, "width",
                                      G_TYPE_INT, 16, "depth", G_TYPE_INT, 16, nullptr);
  const gboolean ok = pmf_pad_set_caps(PMF_DECODER_SRC_PAD(dec), caps);
  pmf_caps_unref(caps);
  if (!ok) {
    PMF_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (NULL), ("downstream refuses the decoded audio"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  pmf_decoder_set_output_units(PMF_DECODER(dec), dec->rate, 1, gint64(dec->channels) * 2);
  return PMF_FLOW_OK;
}

// The time of the output's sample |samples| (none before 0).
PmfClockTime samples_time(PmfSpeexDec *dec, gint64 samples) {
  return pmf_util_uint64_scale_int(guint64(MAX(samples, gint64(0))), PMF_SECOND, dec->rate);
}

// Decodes the frames of an audio packet, or conceals one packet's worth when |buffer| is NULL.
// Streaming thread.
PmfFlowReturn decode_audio(PmfSpeexDec *dec, PmfBuffer *buffer) {
  const gsize frame_bytes = gsize(dec->frame_size) * gsize(dec->channels) * 2;
  PmfBuffer *out = nullptr;
  PmfFlowReturn ret = pmf_pad_alloc_buffer_and_set_caps(
      PMF_DECODER_SRC_PAD(dec), PMF_BUFFER_OFFSET_NONE, guint(frame_bytes * dec->frames_per_packet),
      PMF_PAD_CAPS(PMF_DECODER_SRC_PAD(dec)), &out);
  if (ret != PMF_FLOW_OK)
    return ret;
  if (buffer)
    speex_bits_read_from(bits_of(dec), reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                         int(PMF_BUFFER_SIZE(buffer)));
  gint frames = 0;
  for (; frames < dec->frames_per_packet; frames++) {
    auto *pcm = reinterpret_cast<spx_int16_t *>(PMF_BUFFER_DATA(out) + frames * frame_bytes);
    const int status = speex_decode_int(dec->state, buffer ? bits_of(dec) : nullptr, pcm);
    if (status == -1)
      break;  // the packet holds fewer frames
    if (status == -2 || (buffer && speex_bits_remaining(bits_of(dec)) < 0)) {
      pmf_buffer_unref(out);
      dec->discont = TRUE;
      return PMF_DECODER_ERROR(dec, (NULL), ("corrupt Speex packet"));
    }
    if (dec->channels == 2)
      speex_decode_stereo_int(pcm, dec->frame_size, static_cast<SpeexStereoState *>(dec->stereo));
  }
  pmf_decode_error_run_reset(&PMF_DECODER(dec)->errors);
  if (frames == 0) {
    pmf_buffer_unref(out);
    return PMF_FLOW_OK;
  }
  gint64 samples = gint64(frames) * dec->frame_size;
  const bool timed = buffer && PMF_BUFFER_TIMESTAMP_IS_VALID(buffer);
  // The codec's delay at the start of the stream. Placed by its input's time, the output
  // starts after what is dropped.
  const gint64 skip = MIN(gint64(dec->skip), samples);
  if (skip > 0) {
    const gsize sample_bytes = gsize(dec->channels) * 2;
    memmove(PMF_BUFFER_DATA(out), PMF_BUFFER_DATA(out) + skip * sample_bytes,
            gsize(samples - skip) * sample_bytes);
    samples -= skip;
    dec->skip -= gint(skip);
    if (timed)
      dec->samples += skip;
  }
  PMF_BUFFER_SIZE(out) = guint(samples * dec->channels * 2);
  // A granule position counts the samples up to the packet's end as if the decoder had no
  // delay of its own: its output ends there less that delay, and where it ends sooner the
  // stream ends inside the packet (the last one holds the encoder's padding).
  if (buffer && PMF_BUFFER_OFFSET_END_IS_VALID(buffer) &&
      gint64(PMF_BUFFER_OFFSET_END(buffer)) >= 0) {
    const gint64 end = gint64(PMF_BUFFER_OFFSET_END(buffer));
    // Counted on from a segment's start after a seek, the position is a guess until then.
    // A packet's time places it before its granule position does.
    const bool guessed = std::exchange(dec->resync, FALSE);
    if (!guessed && end < dec->samples + samples && end >= dec->samples) {
      samples = end - dec->samples;
      PMF_BUFFER_SIZE(out) = guint(samples * dec->channels * 2);
    } else if (!timed) {
      dec->samples = MAX(end - dec->decoder_delay - samples, 0);
    }
  }
  PMF_BUFFER_TIMESTAMP(out) = samples_time(dec, dec->samples);
  dec->samples += samples;
  PMF_BUFFER_DURATION(out) = samples_time(dec, dec->samples) - PMF_BUFFER_TIMESTAMP(out);
  if (dec->discont) {
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    dec->discont = FALSE;
  }
  if (samples == 0) {
    pmf_buffer_unref(out);
    return PMF_FLOW_OK;
  }
  return pmf_decoder_push(PMF_DECODER(dec), out);
}

// Places the output of an audio packet stamped |time|. Like a granule position, the time counts
// the stream as if the decoder had no delay of its own: the packet's output starts that delay
// earlier. Within half a packet of where the output has got to, the output runs on; further on,
// the packets between were lost (a network feed): as many packets' worth as fit the gap, up to a
// second's, are concealed, and the packet's output starts at its time, after a discontinuity; a
// time further back starts it there too. Streaming thread.
PmfFlowReturn follow_time(PmfSpeexDec *dec, PmfClockTime time) {
  const gint64 at =
      gint64(pmf_util_uint64_scale_int_round(time, dec->rate, PMF_SECOND)) - dec->decoder_delay;
  if (!dec->decoded_any) {
    dec->samples = at;
    return PMF_FLOW_OK;
  }
  const gint64 packet = gint64(dec->frame_size) * dec->frames_per_packet;
  const gint64 gap = at - dec->samples;
  if (gap >= -packet / 2 && gap <= packet / 2)
    return PMF_FLOW_OK;
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (gap > 0) {
    const gint64 lost = MIN((gap + packet / 2) / packet, MAX(dec->rate / packet, gint64(1)));
    PMF_DEBUG_OBJECT(
        dec, "%" G_GINT64_FORMAT " samples missing: concealing %" G_GINT64_FORMAT " packets", gap,
        lost);
    for (gint64 i = 0; i < lost && ret == PMF_FLOW_OK; i++)
      ret = decode_audio(dec, nullptr);
  }
  dec->samples = at;
  dec->discont = TRUE;
  return ret;
}

// Whether |buffer| is a header packet: it begins with the format's identification.
bool is_header(PmfBuffer *buffer) {
  return PMF_BUFFER_SIZE(buffer) >= kHeaderSize &&
         memcmp(PMF_BUFFER_DATA(buffer), kHeaderId, sizeof kHeaderId - 1) == 0;
}

// Takes a header or a comment packet, or decodes audio. Streaming thread.
PmfFlowReturn handle_packet(PmfSpeexDec *dec, PmfBuffer *buffer) {
  if (is_header(buffer)) {
    // The header again (from the caps and then in band): the stream goes on with the decoder it
    // has; its comments follow it again.
    dec->packetno = 1;
    return dec->state ? PMF_FLOW_OK : take_header(dec, buffer);
  }
  if (!dec->state) {
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), ("couldn't read the Speex header"));
    return PMF_FLOW_ERROR;
  }
  dec->packetno++;
  if (dec->packetno == 2) {
    if (dec->tags_sent)
      return PMF_FLOW_OK;  // the comments again, after the header again
    dec->tags_sent = TRUE;
    pmf_element_found_tags_for_pad(
        PMF_ELEMENT(dec), PMF_DECODER_SRC_PAD(dec),
        pmf_tag_list_from_comment_header(buffer, nullptr, 0, PMF_TAG_AUDIO_CODEC, "Speex"));
    return PMF_FLOW_OK;
  }
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    ret = follow_time(dec, PMF_BUFFER_TIMESTAMP(buffer));
  else if (PMF_BUFFER_IS_DISCONT(buffer) && dec->decoded_any)
    ret = decode_audio(dec, nullptr);  // a gap: one packet's worth of concealment first
  if (ret == PMF_FLOW_OK)
    ret = decode_audio(dec, buffer);
  dec->decoded_any = TRUE;
  return ret;
}

// Streaming thread.
PmfFlowReturn pmf_speex_dec_handle_buffer(PmfDecoder *base, PmfBuffer *buffer) noexcept {
  auto *dec = PMF_SPEEX_DEC(base);
  const PmfFlowReturn ret = handle_packet(dec, buffer);
  pmf_buffer_unref(buffer);
  return ret;
}

// The header and comment packets of the caps' "streamheader", when they have one. Streaming
// thread.
gboolean pmf_speex_dec_set_format(PmfDecoder *base, PmfCaps *caps) noexcept {
  auto *dec = PMF_SPEEX_DEC(base);
  for (guint i = 0; i < pmf_base_caps_get_n_streamheaders(caps); i++) {
    PmfBuffer *header = pmf_base_caps_get_streamheader(caps, i);
    if (!header || handle_packet(dec, header) != PMF_FLOW_OK)
      return FALSE;
  }
  return TRUE;
}

// Streaming thread: a flush ended.
void pmf_speex_dec_flush(PmfDecoder *base) noexcept {
  auto *dec = PMF_SPEEX_DEC(base);
  dec->discont = TRUE;
  // The stream goes on elsewhere (a seek): nothing was lost that wants concealing.
  dec->decoded_any = FALSE;
  dec->resync = TRUE;
}

// Streaming thread: output counts on from a new segment's start until a granule position says
// where it is.
void pmf_speex_dec_new_segment(PmfDecoder *base, gboolean update) noexcept {
  auto *dec = PMF_SPEEX_DEC(base);
  const gint64 start = base->segment.start;
  if (base->segment.format == PMF_FORMAT_TIME && !update && start >= 0 && dec->rate > 0)
    dec->samples = gint64(pmf_util_uint64_scale_int(guint64(start), dec->rate, PMF_SECOND));
}

// Application thread, before the pads activate.
gboolean pmf_speex_dec_start(PmfDecoder *base) noexcept {
  auto *dec = PMF_SPEEX_DEC(base);
  dec->discont = TRUE;
  dec->samples = 0;
  dec->resync = FALSE;
  return TRUE;
}

// Application thread, after the pads stopped.
gboolean pmf_speex_dec_stop(PmfDecoder *base) noexcept {
  close_decoder(PMF_SPEEX_DEC(base));
  return TRUE;
}

void pmf_speex_dec_finalize(GObject *object) {
  close_decoder(PMF_SPEEX_DEC(object));
  G_OBJECT_CLASS(pmf_speex_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_speex_dec_class_init(PmfSpeexDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_speex_dec_finalize;
  PmfDecoderClass *decoder_class = PMF_DECODER_CLASS(klass);
  decoder_class->start = pmf_speex_dec_start;
  decoder_class->stop = pmf_speex_dec_stop;
  decoder_class->set_format = pmf_speex_dec_set_format;
  decoder_class->handle_buffer = pmf_speex_dec_handle_buffer;
  decoder_class->flush = pmf_speex_dec_flush;
  decoder_class->new_segment = pmf_speex_dec_new_segment;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "Speex audio decoder", "Codec/Decoder/Audio",
                                       "decode speex streams to audio",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_speex_dec_init(PmfSpeexDec *dec) {
  dec->discont = TRUE;
}
