// "speexenc": the Speex encoder over libspeex.
#include "plugins-oskel/ext/speex/pmfspeexenc.h"

#include <pmf/base/pmfstreamheader.h>
#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>
#include <speex/speex.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include <cstring>
#include <vector>

// Queues raw 16-bit samples in an adapter, cuts them into libspeex frames and pushes one packet
// for each frame. The first buffer after set_format creates the encoder and sends the two header
// packets; later buffers only add to the queue and encode the whole frames in it. The running
// totals samples_in and frames_out, not the input timestamps, give each packet's granule position
// and time. At end of stream the drain pads what is left, and stop clears the totals and the
// format, so that a new stream has to negotiate again.
PMF_DEBUG_CATEGORY(pmf_speexenc_debug);
#define PMF_CAT_DEFAULT pmf_speexenc_debug

namespace {

// The fixed width of 16 bits and the limit of two channels are what let the code below count 2
// bytes a sample and treat stereo as the only case besides mono.
PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, rate = (int) [ 6000, 48000 ], channels = (int) [ 1, 2 ], "
                    "endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, width = (int) 16, "
                    "depth = (int) 16"));
PmfStaticPadTemplate src_factory = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-speex, rate = (int) [ 6000, 48000 ], channels = (int) [ 1, 2 ]"));

// GObject property ids start at 1, so PROP_0 only holds the unused zero.
enum { PROP_0, PROP_QUALITY, PROP_VBR, PROP_VAD, PROP_DTX, PROP_COMPLEXITY };
// These defaults are used both in the param specs and in instance init, which keeps the advertised
// default equal to the real starting value.
constexpr gfloat kDefaultQuality = 8.0f;
constexpr gboolean kDefaultVbr = FALSE, kDefaultVad = FALSE, kDefaultDtx = FALSE;
constexpr gint kDefaultComplexity = 3;
// The largest frame libspeex writes, in bytes.
constexpr int kMaxFrameBytes = 2000;

// The limits belong to the lower band: 12500 still gives narrow band and 25000 still gives wide
// band, while 16000 gives wide band and 32000 ultra-wide band.
const SpeexMode *mode_for(gint rate) {
  return rate > 25000 ? &speex_uwb_mode : rate > 12500 ? &speex_wb_mode : &speex_nb_mode;
}

// Returns the element to its state before the first buffer; it leaves rate and channels to the
// caller. Both stop and finalize call it, so it must cope with an encoder that never started or is
// already closed.
void close_encoder(PmfSpeexEnc *enc) {
  // The bits are initialised right after the encoder is created, so a non-null encoder also means
  // there are bits to destroy.
  if (enc->encoder) {
    speex_encoder_destroy(enc->encoder);
    speex_bits_destroy(&enc->bits);
    enc->encoder = nullptr;
  }
  pmf_adapter_clear(enc->adapter);
  enc->samples_in = enc->frames_out = 0;
  enc->prev_granulepos = 0;
  enc->start_ts = PMF_CLOCK_TIME_NONE;
}

}  // namespace

// The tag setter interface needs no init function of its own; implementing it is what lets
// start_encoder read the application's tags from this object.
G_DEFINE_TYPE_WITH_CODE(PmfSpeexEnc, pmf_speex_enc, PMF_TYPE_ENCODER,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr))

namespace {

// Starts libspeex, sets the caps and pushes the two headers. Streaming thread.
PmfFlowReturn start_encoder(PmfSpeexEnc *enc) {
  const SpeexMode *mode = mode_for(enc->rate);
  enc->encoder = speex_encoder_init(mode);
  if (!enc->encoder) {
    PMF_ELEMENT_ERROR(enc, LIBRARY, INIT, (NULL), ("cannot create a libspeex encoder"));
    return PMF_FLOW_ERROR;
  }
  speex_bits_init(&enc->bits);
  // The lock covers only the copying of the properties, not the libspeex calls or the pushes
  // below. A property changed after this point has no effect until the next stream starts an
  // encoder.
  pmf::object_lock(enc)->lock();
  float quality = enc->quality;
  int vbr = enc->vbr, vad = enc->vad, dtx = enc->dtx, complexity = enc->complexity;
  pmf::object_lock(enc)->unlock();
  // Constant bit rate takes an integer quality, so the fraction is dropped: 8.7 encodes as 8. With
  // VBR the float is passed on whole.
  int rate = enc->rate, int_quality = int(quality);
  speex_encoder_ctl(enc->encoder, SPEEX_SET_SAMPLING_RATE, &rate);
  speex_encoder_ctl(enc->encoder, SPEEX_SET_COMPLEXITY, &complexity);
  speex_encoder_ctl(enc->encoder, SPEEX_SET_VBR, &vbr);
  if (vbr)
    speex_encoder_ctl(enc->encoder, SPEEX_SET_VBR_QUALITY, &quality);
  else
    speex_encoder_ctl(enc->encoder, SPEEX_SET_QUALITY, &int_quality);
  speex_encoder_ctl(enc->encoder, SPEEX_SET_VAD, &vad);
  speex_encoder_ctl(enc->encoder, SPEEX_SET_DTX, &dtx);
  // The frame size depends on the mode, and encode_queued and drain size their buffers by it, so
  // it must be known before any audio is encoded.
  speex_encoder_ctl(enc->encoder, SPEEX_GET_FRAME_SIZE, &enc->frame_size);
  speex_encoder_ctl(enc->encoder, SPEEX_GET_LOOKAHEAD, &enc->lookahead);
  // This decoder exists only to be asked for its look-ahead, which drain needs to know how much
  // silence to add. If it cannot be created the delay counts as 0 and drain covers the encoder's
  // lag alone.
  void *decoder = speex_decoder_init(mode);
  enc->decoder_delay = 0;
  if (decoder) {
    speex_decoder_ctl(decoder, SPEEX_GET_LOOKAHEAD, &enc->decoder_delay);
    speex_decoder_destroy(decoder);
  }

  SpeexHeader header;
  speex_init_header(&header, enc->rate, enc->channels, mode);
  header.vbr = vbr;
  // Matches encode_frame, which writes and pushes exactly one frame a packet.
  header.frames_per_packet = 1;
  int size = 0;
  char *packet = speex_header_to_packet(&header, &size);
  // The packet belongs to libspeex, so its bytes are copied into a buffer and the original goes
  // back through speex_header_free.
  PmfBuffer *headers[2] = {pmf_buffer_new_and_alloc(guint(size)), nullptr};
  memcpy(PMF_BUFFER_DATA(headers[0]), packet, std::size_t(size));
  speex_header_free(packet);
  const PmfTagList *set = pmf_tag_setter_get_tag_list(PMF_TAG_SETTER(enc));
  // With no tags set an empty list is used, so the comment packet is still produced and the stream
  // has its two headers.
  PmfTagList *tags = set ? pmf_tag_list_copy(set) : pmf_tag_list_new();
  headers[1] = pmf_tag_list_to_vorbiscomment_buffer(tags, nullptr, 0, nullptr);
  pmf_tag_list_free(tags);

  PmfCaps *caps = pmf_caps_new_simple("audio/x-speex", "rate", G_TYPE_INT, enc->rate, "channels",
                                      G_TYPE_INT, enc->channels, nullptr);
  // The stream headers go into the caps before the caps reach the pad, and the pad has its caps
  // before the first push; encode_frame later reads them back from the pad.
  pmf_base_caps_set_streamheader(caps, headers, 2);
  pmf_pad_set_caps(PMF_ENCODER_SRC_PAD(enc), caps);
  PmfFlowReturn ret = PMF_FLOW_OK;
  // A failed push does not end the loop: the header not yet pushed still has to be released here.
  // The first failure is what the caller gets.
  for (PmfBuffer *h : headers) {
    pmf_buffer_set_caps(h, caps);
    PMF_BUFFER_OFFSET_END(h) = 0;
    if (ret == PMF_FLOW_OK)
      ret = pmf_pad_push(PMF_ENCODER_SRC_PAD(enc), h);
    else
      pmf_buffer_unref(h);
  }
  pmf_caps_unref(caps);
  return ret;
}

// Turns a sample count into a stream time, counted from the first input's timestamp or from 0 if
// it had none. Negative counts, possible while the look-ahead exceeds what was encoded, are taken
// as 0.
PmfClockTime samples_time(PmfSpeexEnc *enc, gint64 samples) {
  const PmfClockTime base = PMF_CLOCK_TIME_IS_VALID(enc->start_ts) ? enc->start_ts : 0;
  return base + pmf_util_uint64_scale_int(guint64(MAX(samples, gint64(0))), PMF_SECOND, enc->rate);
}

// Encodes one frame of |samples| (interleaved, frame_size a channel) and pushes its packet.
// Streaming thread.
PmfFlowReturn encode_frame(PmfSpeexEnc *enc, gint16 *samples) {
  // The stereo call must come first: it writes the stereo information into the bits and mixes the
  // samples down to mono in place, and the mono encoder then reads that result. The caller's frame
  // is therefore overwritten.
  if (enc->channels == 2)
    speex_encode_stereo_int(samples, enc->frame_size, &enc->bits);
  speex_encode_int(enc->encoder, samples, &enc->bits);
  enc->frames_out++;
  char bytes[kMaxFrameBytes];
  // Fills the last byte up, so that a decoder reading the packet finds its end.
  speex_bits_insert_terminator(&enc->bits);
  const int size = speex_bits_write(&enc->bits, bytes, sizeof bytes);
  // Without the reset the next packet would begin with this frame's bits.
  speex_bits_reset(&enc->bits);
  // The samples this packet completes, less the look-ahead, never past what was given.
  const gint64 granulepos =
      MIN(gint64(enc->frames_out) * enc->frame_size - enc->lookahead, gint64(enc->samples_in));
  PmfBuffer *out = pmf_buffer_new_and_alloc(guint(size));
  memcpy(PMF_BUFFER_DATA(out), bytes, std::size_t(size));
  // A packet starts where the previous one ended. With frames of 160 samples and a look-ahead of
  // 40, the first packet covers 0 to 120 and the second 120 to 280.
  PMF_BUFFER_OFFSET(out) = guint64(MAX(enc->prev_granulepos, gint64(0)));
  PMF_BUFFER_OFFSET_END(out) = guint64(MAX(granulepos, gint64(0)));
  PMF_BUFFER_TIMESTAMP(out) = samples_time(enc, enc->prev_granulepos);
  // The duration is the difference of two times worked out from totals, so rounding does not add
  // up and each packet ends where the next begins. At 8000 Hz the packet from 120 to 280 starts at
  // 15 ms and lasts 20 ms.
  PMF_BUFFER_DURATION(out) = samples_time(enc, granulepos) - PMF_BUFFER_TIMESTAMP(out);
  enc->prev_granulepos = granulepos;
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(PMF_ENCODER_SRC_PAD(enc)));
  return pmf_pad_push(PMF_ENCODER_SRC_PAD(enc), out);
}

// Encodes the whole frames queued. Streaming thread.
PmfFlowReturn encode_queued(PmfSpeexEnc *enc) {
  // Two bytes a sample: a stereo frame of 160 samples a channel takes 640 bytes. Less than that
  // stays in the adapter for the next buffer or for drain.
  const guint bytes = guint(enc->frame_size * enc->channels) * 2;
  std::vector<gint16> frame(std::size_t(enc->frame_size * enc->channels));
  PmfFlowReturn ret = PMF_FLOW_OK;
  while (ret == PMF_FLOW_OK && pmf_adapter_available(enc->adapter) >= bytes) {
    pmf_adapter_copy(enc->adapter, reinterpret_cast<guint8 *>(frame.data()), 0, bytes);
    pmf_adapter_flush(enc->adapter, bytes);
    ret = encode_frame(enc, frame.data());
  }
  return ret;
}

// Encodes what is left, padded with silence, until the packets cover every sample given: a
// decoder gives the last of them only once it has decoded past its own delay too (the end
// granule position then cuts the padding off).
// Streaming thread.
PmfFlowReturn drain(PmfSpeexEnc *enc) {
  std::vector<gint16> frame(std::size_t(enc->frame_size * enc->channels));
  PmfFlowReturn ret = PMF_FLOW_OK;
  // Say frames are 160 and both delays 40. With 400 samples given, two frames are out and 320 - 80
  // is below 400, so a third takes the last 80 samples and 80 zeros; 480 - 80 then reaches 400 and
  // the loop ends. With 480 given the adapter is empty, yet one frame of pure silence is still
  // needed.
  while (ret == PMF_FLOW_OK &&
         gint64(enc->frames_out) * enc->frame_size - enc->lookahead - enc->decoder_delay <
             gint64(enc->samples_in)) {
    std::fill(frame.begin(), frame.end(), 0);
    const guint available = MIN(pmf_adapter_available(enc->adapter), guint(frame.size() * 2));
    pmf_adapter_copy(enc->adapter, reinterpret_cast<guint8 *>(frame.data()), 0, available);
    pmf_adapter_flush(enc->adapter, available);
    ret = encode_frame(enc, frame.data());
  }
  return ret;
}

// Streaming thread.
PmfFlowReturn pmf_speex_enc_handle_buffer(PmfEncoder *base, PmfBuffer *buffer) noexcept {
  auto *enc = PMF_SPEEX_ENC(base);
  // A rate of 0 means set_format has not accepted caps since creation or the last stop.
  if (enc->rate == 0) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL),
                      ("encoder not initialized (input is not audio?)"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  if (!enc->encoder) {
    // Only the first buffer's timestamp is kept; all packet times are counted on from it.
    enc->start_ts = PMF_BUFFER_TIMESTAMP(buffer);
    const PmfFlowReturn ret = start_encoder(enc);
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(buffer);
      return ret;
    }
  }
  // Counted before encoding, because encode_frame caps the granule position at samples_in.
  enc->samples_in += PMF_BUFFER_SIZE(buffer) / guint(2 * enc->channels);
  pmf_adapter_push(enc->adapter, buffer);
  return encode_queued(enc);
}

// Streaming thread.
gboolean pmf_speex_enc_set_format(PmfEncoder *base, PmfCaps *caps) noexcept {
  auto *enc = PMF_SPEEX_ENC(base);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint rate = 0, channels = 0;
  if (!pmf_structure_get_int(s, "rate", &rate) || !pmf_structure_get_int(s, "channels", &channels))
    return FALSE;
  // The mode, the frame size and the header already sent are fixed by the first format, so only a
  // repeat of it is accepted once the encoder runs. Before that, new caps simply replace the old.
  if (enc->encoder && (rate != enc->rate || channels != enc->channels)) {
    PMF_WARNING_OBJECT(enc, "the format cannot change within a stream");
    return FALSE;
  }
  enc->rate = rate;
  enc->channels = channels;
  return TRUE;
}

// Streaming thread, at end of stream.
void pmf_speex_enc_drain(PmfEncoder *base) noexcept {
  auto *enc = PMF_SPEEX_ENC(base);
  // Without any input there is no encoder, and the stream ends with no packets, headers included.
  if (enc->encoder)
    drain(enc);
}

// Application thread, after the pads stopped.
gboolean pmf_speex_enc_stop(PmfEncoder *base) noexcept {
  auto *enc = PMF_SPEEX_ENC(base);
  close_encoder(enc);
  // Makes handle_buffer refuse data until set_format is called again.
  enc->rate = enc->channels = 0;
  pmf_tag_setter_reset_tags(PMF_TAG_SETTER(enc));
  return TRUE;
}

void pmf_speex_enc_set_property(GObject *object, guint prop_id, const GValue *value,
                                GParamSpec *pspec) noexcept {
  auto *enc = PMF_SPEEX_ENC(object);
  // The streaming thread reads these fields under the same lock in start_encoder.
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_QUALITY:
      enc->quality = g_value_get_float(value);
      break;
    case PROP_VBR:
      enc->vbr = g_value_get_boolean(value);
      break;
    case PROP_VAD:
      enc->vad = g_value_get_boolean(value);
      break;
    case PROP_DTX:
      enc->dtx = g_value_get_boolean(value);
      break;
    case PROP_COMPLEXITY:
      enc->complexity = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

void pmf_speex_enc_get_property(GObject *object, guint prop_id, GValue *value,
                                GParamSpec *pspec) noexcept {
  auto *enc = PMF_SPEEX_ENC(object);
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_QUALITY:
      g_value_set_float(value, enc->quality);
      break;
    case PROP_VBR:
      g_value_set_boolean(value, enc->vbr);
      break;
    case PROP_VAD:
      g_value_set_boolean(value, enc->vad);
      break;
    case PROP_DTX:
      g_value_set_boolean(value, enc->dtx);
      break;
    case PROP_COMPLEXITY:
      g_value_set_int(value, enc->complexity);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

void pmf_speex_enc_finalize(GObject *object) {
  auto *enc = PMF_SPEEX_ENC(object);
  // Must come before the adapter is released, since closing also clears the adapter.
  close_encoder(enc);
  g_object_unref(enc->adapter);
  G_OBJECT_CLASS(pmf_speex_enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_speex_enc_class_init(PmfSpeexEncClass *klass) {
  PmfEncoderClass *encoder_class = PMF_ENCODER_CLASS(klass);
  encoder_class->stop = pmf_speex_enc_stop;
  encoder_class->set_format = pmf_speex_enc_set_format;
  encoder_class->handle_buffer = pmf_speex_enc_handle_buffer;
  encoder_class->drain = pmf_speex_enc_drain;
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = pmf_speex_enc_finalize;
  gobject_class->set_property = pmf_speex_enc_set_property;
  gobject_class->get_property = pmf_speex_enc_get_property;
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, PROP_QUALITY,
                                  g_param_spec_float("quality", "Quality", "Encoding quality", 0.0f,
                                                     10.0f, kDefaultQuality, flags));
  g_object_class_install_property(
      gobject_class, PROP_VBR,
      g_param_spec_boolean("vbr", "VBR", "Enable variable bit rate", kDefaultVbr, flags));
  g_object_class_install_property(
      gobject_class, PROP_VAD,
      g_param_spec_boolean("vad", "VAD", "Enable voice activity detection", kDefaultVad, flags));
  g_object_class_install_property(
      gobject_class, PROP_DTX,
      g_param_spec_boolean("dtx", "DTX", "Enable discontinuous transmission", kDefaultDtx, flags));
  g_object_class_install_property(
      gobject_class, PROP_COMPLEXITY,
      g_param_spec_int("complexity", "Complexity", "Set encoding complexity", 1, 10,
                       kDefaultComplexity, flags));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_set_details_simple(element_class, "Speex audio encoder", "Codec/Encoder/Audio",
                                       "Encodes audio in Speex format",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_speex_enc_init(PmfSpeexEnc *enc) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // The fields are written without their lock, as no other thread can know the instance yet.
  // GObject zeroes the rest, which gives the null encoder and zero rate that handle_buffer tests
  // for.
  enc->quality = kDefaultQuality;
  enc->vbr = kDefaultVbr;
  enc->vad = kDefaultVad;
  enc->dtx = kDefaultDtx;
  enc->complexity = kDefaultComplexity;
  enc->adapter = pmf_adapter_new();
  // Zero would be a valid time, so the unset state has to be written explicitly.
  enc->start_ts = PMF_CLOCK_TIME_NONE;
}
