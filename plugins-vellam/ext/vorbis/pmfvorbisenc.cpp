// "vorbisenc": the Vorbis encoder over libvorbisenc.
#include "plugins-vellam/ext/vorbis/pmfvorbisenc.h"

#include <pmf/cxx/lock.h>
#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>
#include <vorbis/vorbisenc.h>

#include <cstring>
#include <vector>

#include "plugins-vellam/ext/vorbis/vorbiscommon.h"

// Encodes interleaved float audio into Vorbis packets with libvorbisenc. The format is stored by
// set_format, but the encoder starts only with the first buffer, when start_encoder reads the
// properties and pushes the three headers. Each buffer is then split into channels and handed to
// libvorbis, and push_packets sends whatever is ready; drain does the same for the remainder at
// the end of the stream. The setup flag tells whether the libvorbis structures are live, and the
// object lock guards the properties, which application threads may set.
PMF_DEBUG_CATEGORY(pmf_vorbisenc_debug);
#define PMF_CAT_DEFAULT pmf_vorbisenc_debug

namespace {

PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-float, rate = (int) [ 1, 200000 ], channels = (int) [ 1, 255 ], "
                    "endianness = (int) BYTE_ORDER, width = (int) 32"));
PmfStaticPadTemplate src_factory =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-vorbis"));

enum { PROP_0, PROP_MAX_BITRATE, PROP_BITRATE, PROP_MIN_BITRATE, PROP_QUALITY, PROP_MANAGED };
// The value that stands for "disabled", shared by the target, minimum and maximum bitrates.
constexpr gint kDefaultBitrate = -1;
constexpr gfloat kDefaultQuality = 0.3f;

// Copies the bytes because they belong to libvorbis, which may reuse them on its next call, while
// the buffer travels downstream.
PmfBuffer *buffer_of(const ogg_packet &op) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(op.bytes));
  memcpy(PMF_BUFFER_DATA(buffer), op.packet, std::size_t(op.bytes));
  return buffer;
}

// Tears down in the reverse order of start_encoder, as the block depends on the analysis state and
// that on the info. The flag makes a second call harmless, so both stop and finalize can use it.
void clear_encoder(PmfVorbisEnc *enc) {
  if (enc->setup) {
    vorbis_block_clear(&enc->vb);
    vorbis_dsp_clear(&enc->vd);
    vorbis_comment_clear(&enc->vc);
    vorbis_info_clear(&enc->vi);
    enc->setup = FALSE;
  }
}

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfVorbisEnc, pmf_vorbis_enc, PMF_TYPE_ENCODER,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr))

namespace {

// The comment header of the tags set on |enc|, with libvorbis's vendor string from |libvorbis|,
// its own comment header. Streaming thread.
PmfBuffer *comment_header(PmfVorbisEnc *enc, PmfBuffer *libvorbis) {
  gchar *vendor = nullptr;
  // libvorbis's header is parsed only for its vendor string; the tag list that comes with it is
  // dropped.
  PmfTagList *own = pmf_tag_list_from_vorbiscomment_buffer(libvorbis, pmf::vorbis::kCommentId,
                                                           sizeof pmf::vorbis::kCommentId, &vendor);
  if (own)
    pmf_tag_list_free(own);
  // The setter has no list when no tag was set, and an empty one stands in, since a Vorbis stream
  // needs a comment header even without tags.
  const PmfTagList *set = pmf_tag_setter_get_tag_list(PMF_TAG_SETTER(enc));
  PmfTagList *tags = set ? pmf_tag_list_copy(set) : pmf_tag_list_new();
  PmfBuffer *header = pmf_tag_list_to_vorbiscomment_buffer(tags, pmf::vorbis::kCommentId,
                                                           sizeof pmf::vorbis::kCommentId, vendor);
  pmf_tag_list_free(tags);
  g_free(vendor);
  return header;
}

// Starts the encoder and pushes the headers. Streaming thread.
PmfFlowReturn start_encoder(PmfVorbisEnc *enc) {
  // The settings are copied in one go under the lock, which is released before any message or
  // buffer goes out. A property changed later has no effect until the encoder starts again.
  pmf::object_lock(enc)->lock();
  const gfloat quality = enc->quality;
  // A target bitrate above zero selects managed mode even with the managed property off. The
  // quality is used only in the other mode, the minimum and maximum only in this one.
  const gboolean managed = enc->managed || enc->bitrate > 0;
  const long bitrate = enc->bitrate, min_bitrate = enc->min_bitrate, max_bitrate = enc->max_bitrate;
  pmf::object_lock(enc)->unlock();

  vorbis_info_init(&enc->vi);
  int status = managed ? vorbis_encode_setup_managed(&enc->vi, enc->channels, enc->rate,
                                                     max_bitrate, bitrate, min_bitrate)
                       : vorbis_encode_setup_vbr(&enc->vi, enc->channels, enc->rate, quality);
  // Without a target bitrate, the null argument turns libvorbis's bitrate management off again. It
  // has to happen between the setup call and vorbis_encode_setup_init, which makes the settings
  // final.
  if (status == 0 && managed && bitrate <= 0)
    status = vorbis_encode_ctl(&enc->vi, OV_ECTL_RATEMANAGE2_SET, nullptr);
  if (status == 0)
    status = vorbis_encode_setup_init(&enc->vi);
  if (status != 0) {
    // Cleared here by hand because setup is still FALSE, so clear_encoder would pass it over.
    vorbis_info_clear(&enc->vi);
    PMF_ELEMENT_ERROR(enc, LIBRARY, SETTINGS, (NULL),
                      ("libvorbisenc refuses these settings at %d Hz, %d channels (%d)", enc->rate,
                       enc->channels, status));
    return PMF_FLOW_ERROR;
  }
  vorbis_comment_init(&enc->vc);
  vorbis_analysis_init(&enc->vd, &enc->vi);
  vorbis_block_init(&enc->vd, &enc->vb);
  // Set only once all four structures are initialized, because clear_encoder clears all of them
  // together.
  enc->setup = TRUE;

  ogg_packet header, comment, codebooks;
  vorbis_analysis_headerout(&enc->vd, &enc->vc, &header, &comment, &codebooks);
  PmfBuffer *libvorbis_comment = buffer_of(comment);
  // A decoder needs the headers in exactly this order: identification, comment, codebooks. The
  // middle one is replaced by a header that carries the application's tags.
  std::vector<PmfBuffer *> headers = {buffer_of(header), comment_header(enc, libvorbis_comment),
                                      buffer_of(codebooks)};
  pmf_buffer_unref(libvorbis_comment);
  // The caps are built from the same buffers that are then pushed, so a receiver can find the
  // headers in either place.
  PmfCaps *caps = pmf::vorbis::caps_with_headers(enc->rate, enc->channels, headers);
  pmf_pad_set_caps(PMF_ENCODER_SRC_PAD(enc), caps);
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (PmfBuffer *h : headers) {
    pmf_buffer_set_caps(h, caps);
    PMF_BUFFER_OFFSET_END(h) = 0;
    // After a failed push the other headers are only released, and the first failure is returned.
    if (ret == PMF_FLOW_OK)
      ret = pmf_pad_push(PMF_ENCODER_SRC_PAD(enc), h);
    else
      pmf_buffer_unref(h);
  }
  pmf_caps_unref(caps);
  return ret;
}

// Pushes the packets libvorbis has ready. Streaming thread.
PmfFlowReturn push_packets(PmfVorbisEnc *enc) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  while (vorbis_analysis_blockout(&enc->vd, &enc->vb) == 1) {
    // No packet is asked for here, since the packets come from vorbis_bitrate_flushpacket below.
    vorbis_analysis(&enc->vb, nullptr);
    vorbis_bitrate_addblock(&enc->vb);
    ogg_packet op;
    while (vorbis_bitrate_flushpacket(&enc->vd, &op)) {
      PmfBuffer *out = buffer_of(op);
      // Granule positions count from the start of encoding, so the first buffer's timestamp is
      // added to them, or 0 if it had none.
      const PmfClockTime base = PMF_CLOCK_TIME_IS_VALID(enc->start_ts) ? enc->start_ts : 0;
      const PmfClockTime start =
          base + pmf::vorbis::samples_to_time(enc->prev_granulepos, enc->rate);
      PMF_BUFFER_TIMESTAMP(out) = start;
      // The end time is computed from the position and the start subtracted, so that rounding
      // leaves no gap between packets. At 48000 Hz, going from 48000 to 49024 gives a start of 1 s
      // and a duration of about 21.3 ms.
      PMF_BUFFER_DURATION(out) =
          base + pmf::vorbis::samples_to_time(op.granulepos, enc->rate) - start;
      PMF_BUFFER_OFFSET(out) = guint64(enc->prev_granulepos);
      PMF_BUFFER_OFFSET_END(out) = guint64(op.granulepos);
      enc->prev_granulepos = op.granulepos;
      pmf_buffer_set_caps(out, PMF_PAD_CAPS(PMF_ENCODER_SRC_PAD(enc)));
      // The loops run on after a failure so that libvorbis is emptied; the packets are released
      // and the positions keep advancing.
      if (ret == PMF_FLOW_OK)
        ret = pmf_pad_push(PMF_ENCODER_SRC_PAD(enc), out);
      else
        pmf_buffer_unref(out);
    }
  }
  return ret;
}

// Streaming thread.
PmfFlowReturn pmf_vorbis_enc_handle_buffer(PmfEncoder *base, PmfBuffer *buffer) noexcept {
  auto *enc = PMF_VORBIS_ENC(base);
  // The rate is zero until set_format accepts a format, and again after stop.
  if (enc->rate == 0) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL),
                      ("encoder not initialized (input is not audio?)"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // start_ts has to be taken before the encoder starts, as it is the base for the time of every
  // packet that follows.
  if (!enc->setup) {
    enc->start_ts = PMF_BUFFER_TIMESTAMP(buffer);
    const PmfFlowReturn ret = start_encoder(enc);
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(buffer);
      return ret;
    }
  }
  const guint frame = guint(enc->channels) * sizeof(float);
  // Samples are counted per channel: a stereo frame takes 2 * 4 = 8 bytes, so 4096 bytes hold 512.
  // An incomplete frame at the end is not counted.
  const guint samples = PMF_BUFFER_SIZE(buffer) / frame;
  // An empty buffer must not get this far, because telling libvorbis that 0 samples were written
  // means the end of the stream.
  if (samples > 0) {
    float **planes = vorbis_analysis_buffer(&enc->vd, int(samples));
    const auto *in = reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer));
    // libvorbis wants one array per channel. In stereo, sample 3 of channel 1 is read from index 3
    // * 2 + 1 = 7.
    for (guint i = 0; i < samples; i++)
      for (gint c = 0; c < enc->channels; c++)
        planes[c][i] = in[i * guint(enc->channels) + guint(c)];
    // vorbis_analysis_buffer only lends the space; this call is what submits the samples in it.
    vorbis_analysis_wrote(&enc->vd, int(samples));
  }
  pmf_buffer_unref(buffer);
  return push_packets(enc);
}

// Streaming thread.
gboolean pmf_vorbis_enc_set_format(PmfEncoder *base, PmfCaps *caps) noexcept {
  auto *enc = PMF_VORBIS_ENC(base);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint rate = 0, channels = 0;
  if (!pmf_structure_get_int(s, "rate", &rate) || !pmf_structure_get_int(s, "channels", &channels))
    return FALSE;
  // The headers already sent describe one rate and channel count, so a different format is refused
  // once the encoder runs. The same format again is accepted.
  if (enc->setup && (rate != enc->rate || channels != enc->channels)) {
    PMF_WARNING_OBJECT(enc, "the format cannot change within a stream");
    return FALSE;
  }
  enc->rate = rate;
  enc->channels = channels;
  return TRUE;
}

// Streaming thread, at end of stream.
void pmf_vorbis_enc_drain(PmfEncoder *base) noexcept {
  auto *enc = PMF_VORBIS_ENC(base);
  if (enc->setup) {
    vorbis_analysis_wrote(&enc->vd, 0);
    push_packets(enc);
  }
}

// Application thread, before the pads activate.
gboolean pmf_vorbis_enc_start(PmfEncoder *base) noexcept {
  auto *enc = PMF_VORBIS_ENC(base);
  enc->prev_granulepos = 0;
  enc->start_ts = PMF_CLOCK_TIME_NONE;
  return TRUE;
}

// Application thread, after the pads stopped.
gboolean pmf_vorbis_enc_stop(PmfEncoder *base) noexcept {
  auto *enc = PMF_VORBIS_ENC(base);
  clear_encoder(enc);
  enc->rate = enc->channels = 0;
  pmf_tag_setter_reset_tags(PMF_TAG_SETTER(enc));
  return TRUE;
}

void pmf_vorbis_enc_set_property(GObject *object, guint prop_id, const GValue *value,
                                 GParamSpec *pspec) noexcept {
  auto *enc = PMF_VORBIS_ENC(object);
  // Pairs with the lock in start_encoder, so the encoder never reads a half-updated set of values
  // while one is being written.
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_MAX_BITRATE:
      enc->max_bitrate = g_value_get_int(value);
      break;
    case PROP_BITRATE:
      enc->bitrate = g_value_get_int(value);
      break;
    case PROP_MIN_BITRATE:
      enc->min_bitrate = g_value_get_int(value);
      break;
    case PROP_QUALITY:
      enc->quality = g_value_get_float(value);
      break;
    case PROP_MANAGED:
      enc->managed = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

void pmf_vorbis_enc_get_property(GObject *object, guint prop_id, GValue *value,
                                 GParamSpec *pspec) noexcept {
  auto *enc = PMF_VORBIS_ENC(object);
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_MAX_BITRATE:
      g_value_set_int(value, enc->max_bitrate);
      break;
    case PROP_BITRATE:
      g_value_set_int(value, enc->bitrate);
      break;
    case PROP_MIN_BITRATE:
      g_value_set_int(value, enc->min_bitrate);
      break;
    case PROP_QUALITY:
      g_value_set_float(value, enc->quality);
      break;
    case PROP_MANAGED:
      g_value_set_boolean(value, enc->managed);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

void pmf_vorbis_enc_finalize(GObject *object) {
  // Covers an encoder that is still set up at this point; after a stop it does nothing.
  clear_encoder(PMF_VORBIS_ENC(object));
  G_OBJECT_CLASS(pmf_vorbis_enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_vorbis_enc_class_init(PmfVorbisEncClass *klass) {
  PmfEncoderClass *encoder_class = PMF_ENCODER_CLASS(klass);
  encoder_class->start = pmf_vorbis_enc_start;
  encoder_class->stop = pmf_vorbis_enc_stop;
  encoder_class->set_format = pmf_vorbis_enc_set_format;
  encoder_class->handle_buffer = pmf_vorbis_enc_handle_buffer;
  encoder_class->drain = pmf_vorbis_enc_drain;
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = pmf_vorbis_enc_finalize;
  gobject_class->set_property = pmf_vorbis_enc_set_property;
  gobject_class->get_property = pmf_vorbis_enc_get_property;
  // The static flag lets GObject keep pointers to the names and descriptions instead of copying
  // them, which is valid because they are literals.
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_MAX_BITRATE,
      g_param_spec_int("max-bitrate", "Maximum Bitrate",
                       "Specify a maximum bitrate (in bps). Useful for streaming applications. "
                       "(-1 == disabled)",
                       -1, 250001, kDefaultBitrate, flags));
  g_object_class_install_property(
      gobject_class, PROP_BITRATE,
      g_param_spec_int("bitrate", "Target Bitrate",
                       "Attempt to encode at a bitrate averaging this (in bps). This uses the "
                       "bitrate management engine, and is not recommended for most users. "
                       "Quality is a better alternative. (-1 == disabled)",
                       -1, 250001, kDefaultBitrate, flags));
  g_object_class_install_property(
      gobject_class, PROP_MIN_BITRATE,
      g_param_spec_int("min-bitrate", "Minimum Bitrate",
                       "Specify a minimum bitrate (in bps). Useful for encoding for a fixed-size "
                       "channel. (-1 == disabled)",
                       -1, 250001, kDefaultBitrate, flags));
  g_object_class_install_property(
      gobject_class, PROP_QUALITY,
      g_param_spec_float("quality", "Quality",
                         "Specify quality instead of specifying a particular "
                         "bitrate.",
                         -0.1f, 1.0f, kDefaultQuality, flags));
  g_object_class_install_property(
      gobject_class, PROP_MANAGED,
      g_param_spec_boolean("managed", "Managed", "Enable bitrate management engine", FALSE, flags));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_set_details_simple(element_class, "Vorbis audio encoder", "Codec/Encoder/Audio",
                                       "Encodes audio in Vorbis format",
                                       "Plumora developers <dev@plumora.invalid>");
}

// GObject does not apply the defaults of these properties by itself, as they are not construct
// properties, so they are set here from the constants the specs use. No lock is needed while no
// other thread can know the object. Rate, channels and setup rely on the instance being filled
// with zeros.
static void pmf_vorbis_enc_init(PmfVorbisEnc *enc) PMF_NO_THREAD_SAFETY_ANALYSIS {
  enc->quality = kDefaultQuality;
  enc->bitrate = enc->min_bitrate = enc->max_bitrate = kDefaultBitrate;
  enc->start_ts = PMF_CLOCK_TIME_NONE;
}
