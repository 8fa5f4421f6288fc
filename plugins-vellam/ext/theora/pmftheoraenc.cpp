// "theoraenc": the Theora encoder over libtheora.
#include "plugins-vellam/ext/theora/pmftheoraenc.h"

#include <pmf/base/pmfstreamheader.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmftagsetter.h>
#include <pmf/tag/vorbiscomment.h>
#include <pmf/video/video.h>

#include <cstring>

// Turns raw pictures into Theora packets, one input buffer at a time. The sink caps are first
// recorded in the element; the first picture then starts libtheora with them and with the
// properties as they stand, and the three headers go out ahead of it. From there each picture is
// handed in and its packets are drained before the next one. The picture count and the first
// timestamp give the output times, and a non-null encoder pins the format until the element stops.
PMF_DEBUG_CATEGORY(pmf_theoraenc_debug);
#define PMF_CAT_DEFAULT pmf_theoraenc_debug

namespace {

// The rate starts at 1/MAX, which leaves out rate 0: set_format refuses it, and picture_time
// divides by the numerator.
PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv, format = (fourcc) { I420, Y42B, Y444 }, framerate = "
                    "(fraction) [ 1/MAX, MAX ], width = (int) [ 1, 1048575 ], height = (int) [ 1, "
                    "1048575 ]"));
PmfStaticPadTemplate src_factory =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-theora"));

enum {
  PROP_0,
  PROP_BITRATE,
  PROP_QUALITY,
  PROP_KEYFRAME_AUTO,
  PROP_KEYFRAME_FORCE,
  PROP_SPEED_LEVEL
};
constexpr gint kDefaultBitrate = 0;
constexpr gint kDefaultQuality = 48;
constexpr gboolean kDefaultKeyframeAuto = TRUE;
constexpr gint kDefaultKeyframeForce = 64;
constexpr gint kDefaultSpeedLevel = 1;
// The identification of the comment header.
constexpr guint8 kCommentId[] = {0x81, 't', 'h', 'e', 'o', 'r', 'a'};

// A packet's bytes; a repeated picture's packet is empty (and libtheora gives it no data).
PmfBuffer *buffer_of(const ogg_packet &op) {
  // The bytes are copied because op.packet points into libtheora's memory, which a later call may
  // reuse.
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(op.bytes));
  if (op.bytes > 0)
    memcpy(PMF_BUFFER_DATA(buffer), op.packet, std::size_t(op.bytes));
  return buffer;
}

// Ends the stream and resets its clock, so the next one counts from picture 0 and takes a new
// start time. It runs on stop and again on finalize, where the encoder may already be null.
void close_encoder(PmfTheoraEnc *enc) {
  if (enc->encoder) {
    th_encode_free(enc->encoder);
    enc->encoder = nullptr;
  }
  enc->pictures = 0;
  enc->start_ts = PMF_CLOCK_TIME_NONE;
}

// The granule shift that holds |distance| pictures between key frames.
int granule_shift_for(gint distance) {
  // Finds the smallest shift with 2^shift >= distance: 1 gives 0, 64 gives 6, 65 gives 7 and the
  // property's maximum of 32768 gives 15. The 64-bit shift keeps the comparison from overflowing.
  int shift = 0;
  while (shift < 31 && (gint64(1) << shift) < distance)
    shift++;
  return shift;
}

}  // namespace

// The tag setter interface needs no init function; it stores the application's tags, which
// comment_header reads back.
G_DEFINE_TYPE_WITH_CODE(PmfTheoraEnc, pmf_theora_enc, PMF_TYPE_ENCODER,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr))

namespace {

// The comment header of the tags set on |enc|, with libtheora's vendor string from |libtheora|,
// its own comment header. Streaming thread.
PmfBuffer *comment_header(PmfTheoraEnc *enc, PmfBuffer *libtheora) {
  gchar *vendor = nullptr;
  // libtheora's header is parsed just for its vendor string; the tag list that comes with it is
  // dropped.
  PmfTagList *own =
      pmf_tag_list_from_vorbiscomment_buffer(libtheora, kCommentId, sizeof kCommentId, &vendor);
  if (own)
    pmf_tag_list_free(own);
  const PmfTagList *set = pmf_tag_setter_get_tag_list(PMF_TAG_SETTER(enc));
  // With no tags set there is no list, and an empty one stands in, so a valid comment header is
  // written either way. Working on a copy leaves the tag setter's list untouched by the free
  // below.
  PmfTagList *tags = set ? pmf_tag_list_copy(set) : pmf_tag_list_new();
  PmfBuffer *header =
      pmf_tag_list_to_vorbiscomment_buffer(tags, kCommentId, sizeof kCommentId, vendor);
  pmf_tag_list_free(tags);
  g_free(vendor);
  return header;
}

// Starts libtheora on the negotiated pictures, sets the caps and pushes the headers. Streaming
// thread.
PmfFlowReturn start_encoder(PmfTheoraEnc *enc) {
  th_info info;
  th_info_init(&info);
  // Theora codes whole 16x16 macroblocks, so both sides round up: 1920x1080 becomes a frame of
  // 1920x1088, while 1280x720 stays as it is. The picture size below tells decoders what to show.
  info.frame_width = guint32(enc->width + 15) & ~15u;
  info.frame_height = guint32(enc->height + 15) & ~15u;
  info.pic_width = guint32(enc->width);
  info.pic_height = guint32(enc->height);
  // The picture sits at the frame's origin with the padding to the right and below, which lets
  // handle_buffer pass plane pointers to the picture's first byte.
  info.pic_x = info.pic_y = 0;
  info.fps_numerator = guint32(enc->fps_n);
  info.fps_denominator = guint32(enc->fps_d);
  info.aspect_numerator = guint32(enc->par_n);
  info.aspect_denominator = guint32(enc->par_d);
  info.colorspace = TH_CS_UNSPECIFIED;
  // The last case stands for Y444, as set_format lets no fourth format through.
  info.pixel_fmt = enc->format == PMF_VIDEO_FORMAT_I420   ? TH_PF_420
                   : enc->format == PMF_VIDEO_FORMAT_Y42B ? TH_PF_422
                                                          : TH_PF_444;
  // The properties are copied in one locked step, so they belong together, and the lock is not
  // held while libtheora works or buffers are pushed.
  pmf::object_lock(enc)->lock();
  info.target_bitrate = enc->bitrate * 1000;
  // Quality counts when bitrate is 0, which also leaves target_bitrate at 0; a positive bitrate
  // selects rate control instead.
  info.quality = enc->bitrate > 0 ? 0 : enc->quality;
  const gint keyframe_force = enc->keyframe_force;
  int speed_level = enc->speed_level;
  pmf::object_lock(enc)->unlock();
  // The low bits of a granule position count the pictures since the key frame, so the shift has to
  // leave room for the longest distance. It goes into the stream header and so must be settled
  // before the encoder is allocated.
  info.keyframe_granule_shift = granule_shift_for(keyframe_force);
  enc->encoder = th_encode_alloc(&info);
  // The encoder keeps its own copy of info, so this one can go whether or not the allocation
  // worked.
  th_info_clear(&info);
  if (!enc->encoder) {
    PMF_ELEMENT_ERROR(
        enc, LIBRARY, SETTINGS, (NULL),
        ("libtheora refuses %dx%d at %d/%d", enc->width, enc->height, enc->fps_n, enc->fps_d));
    return PMF_FLOW_ERROR;
  }
  // The same local value that chose the shift is used here, so the forced distance fits the
  // granule positions even if the property has changed since.
  ogg_uint32_t frequency = ogg_uint32_t(keyframe_force);
  th_encode_ctl(enc->encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &frequency, sizeof frequency);
  // The highest speed level depends on the encoder, so the property is capped by it: a setting of
  // 2 with a maximum of 1 gives 1. If the query fails, libtheora keeps its default.
  int max_level = 0;
  if (th_encode_ctl(enc->encoder, TH_ENCCTL_GET_SPLEVEL_MAX, &max_level, sizeof max_level) == 0) {
    speed_level = MIN(speed_level, max_level);
    th_encode_ctl(enc->encoder, TH_ENCCTL_SET_SPLEVEL, &speed_level, sizeof speed_level);
  }

  // Left empty, as the header made from it serves comment_header just for the vendor string.
  th_comment comment;
  th_comment_init(&comment);
  PmfBuffer *headers[3] = {};
  ogg_packet op;
  guint count = 0;
  // libtheora hands out one header a call, in the order identification, comment, setup. The bound
  // of 3 also protects the headers array.
  while (count < 3 && th_encode_flushheader(enc->encoder, &comment, &op) > 0) {
    PmfBuffer *header = buffer_of(op);
    // The second header is the comment header; one built from the element's tags takes its place.
    if (count == 1) {
      headers[count] = comment_header(enc, header);
      pmf_buffer_unref(header);
    } else {
      headers[count] = header;
    }
    count++;
  }
  th_comment_clear(&comment);
  if (count != 3) {
    // None of these has been pushed yet, so they are still ours to release.
    for (guint i = 0; i < count; i++)
      pmf_buffer_unref(headers[i]);
    PMF_ELEMENT_ERROR(enc, LIBRARY, ENCODE, (NULL), ("libtheora gave %u headers", count));
    return PMF_FLOW_ERROR;
  }
  PmfCaps *caps =
      pmf_caps_new_simple("video/x-theora", "width", G_TYPE_INT, enc->width, "height", G_TYPE_INT,
                          enc->height, "framerate", PMF_TYPE_FRACTION, enc->fps_n, enc->fps_d,
                          "pixel-aspect-ratio", PMF_TYPE_FRACTION, enc->par_n, enc->par_d, nullptr);
  // The headers travel in the caps as well as in band, so an element that sees the caps can set up
  // its decoder from them. The caps must be complete before they are set on the pad.
  pmf_base_caps_set_streamheader(caps, headers, 3);
  pmf_pad_set_caps(PMF_ENCODER_SRC_PAD(enc), caps);
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (PmfBuffer *h : headers) {
    pmf_buffer_set_caps(h, caps);
    // Header packets carry granule position 0 in the Ogg mapping, and they have no time as they
    // show nothing.
    PMF_BUFFER_OFFSET_END(h) = 0;
    PMF_BUFFER_TIMESTAMP(h) = PMF_CLOCK_TIME_NONE;
    // After a failed push the remaining headers are released instead, and the first failure is
    // what the caller gets.
    if (ret == PMF_FLOW_OK)
      ret = pmf_pad_push(PMF_ENCODER_SRC_PAD(enc), h);
    else
      pmf_buffer_unref(h);
  }
  pmf_caps_unref(caps);
  return ret;
}

PmfClockTime picture_time(PmfTheoraEnc *enc, guint64 picture) {
  // Times follow from the picture's number and the first input's timestamp, not from later inputs.
  // With a start of 1 s and 25/1, picture 50 lies at 1 + 50 / 25 = 3 s. An input without a
  // timestamp makes the stream start at 0.
  const PmfClockTime base = PMF_CLOCK_TIME_IS_VALID(enc->start_ts) ? enc->start_ts : 0;
  return base +
         pmf_util_uint64_scale(picture, PMF_SECOND * guint64(enc->fps_d), guint64(enc->fps_n));
}

// Pushes the packets libtheora has ready. Streaming thread.
PmfFlowReturn push_packets(PmfTheoraEnc *enc) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  ogg_packet op;
  // The 0 says that more pictures may follow, so no packet is marked as the stream's last. The
  // loop goes on after a failed push, so no packet is left in libtheora for the next picture.
  while (th_encode_packetout(enc->encoder, 0, &op) > 0) {
    PmfBuffer *out = buffer_of(op);
    // handle_buffer has already counted the picture just given, so its number is one less: 0 for
    // the first.
    const guint64 picture = enc->pictures - 1;
    PMF_BUFFER_TIMESTAMP(out) = picture_time(enc, picture);
    PMF_BUFFER_DURATION(out) = picture_time(enc, picture + 1) - PMF_BUFFER_TIMESTAMP(out);
    PMF_BUFFER_OFFSET(out) = picture;
    PMF_BUFFER_OFFSET_END(out) = guint64(op.granulepos);
    // The function returns 1 for a key frame and something else for the rest, so a repeated
    // picture's empty packet is flagged as a delta unit too.
    if (th_packet_iskeyframe(&op) != 1)
      PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DELTA_UNIT);
    pmf_buffer_set_caps(out, PMF_PAD_CAPS(PMF_ENCODER_SRC_PAD(enc)));
    if (ret == PMF_FLOW_OK)
      ret = pmf_pad_push(PMF_ENCODER_SRC_PAD(enc), out);
    else
      pmf_buffer_unref(out);
  }
  return ret;
}

// Streaming thread.
PmfFlowReturn pmf_theora_enc_handle_buffer(PmfEncoder *base, PmfBuffer *in) noexcept {
  auto *enc = PMF_THEORA_ENC(base);
  // Width 0 means that no caps have been accepted since the element was created or last stopped.
  if (enc->width == 0) {
    pmf_buffer_unref(in);
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL), ("no picture format before the data"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const auto format = PmfVideoFormat(enc->format);
  const int size = pmf_video_format_get_size(format, enc->width, enc->height);
  // libtheora reads through plain pointers without knowing the buffer's size, so a short one has
  // to be turned away first. A longer one passes and its tail is ignored.
  if (PMF_BUFFER_SIZE(in) < guint(size)) {
    PMF_ELEMENT_ERROR(enc, STREAM, FORMAT, (NULL),
                      ("a picture of %u bytes, %d expected", PMF_BUFFER_SIZE(in), size));
    pmf_buffer_unref(in);
    return PMF_FLOW_ERROR;
  }
  if (!enc->encoder) {
    // Set ahead of start_encoder, and taken from the first picture alone. Starting this late means
    // that properties and tags set up to now still count.
    enc->start_ts = PMF_BUFFER_TIMESTAMP(in);
    const PmfFlowReturn ret = start_encoder(enc);
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(in);
      return ret;
    }
  }
  // The planes at the frame's coded size: libtheora reads only the picture region of them.
  th_ycbcr_buffer planes;
  const int frame_width = (enc->width + 15) & ~15, frame_height = (enc->height + 15) & ~15;
  for (int c = 0; c < 3; c++) {
    int hsub = 1, vsub = 1;
    pmf_video_format_get_component_subsampling(format, c, &hsub, &vsub);
    // The subsampling divides the coded size: for a 322x182 I420 picture the frame is 336x192 and
    // each chroma plane 168x96.
    planes[c].width = frame_width / hsub;
    planes[c].height = frame_height / vsub;
    // Stride and offset come from the picture's real width and height, since that is how the input
    // buffer is laid out; the padded size would point at the wrong rows.
    planes[c].stride = pmf_video_format_get_row_stride(format, c, enc->width);
    planes[c].data = PMF_BUFFER_DATA(in) +
                     pmf_video_format_get_component_offset(format, c, enc->width, enc->height);
  }
  const int status = th_encode_ycbcr_in(enc->encoder, planes);
  // libtheora has copied the picture by now, so the input can be released before the status is
  // looked at.
  pmf_buffer_unref(in);
  if (status != 0) {
    PMF_ELEMENT_ERROR(enc, LIBRARY, ENCODE, (NULL), ("libtheora refuses a picture (%d)", status));
    return PMF_FLOW_ERROR;
  }
  // Has to precede push_packets, which takes the count less one as the picture's number.
  enc->pictures++;
  return push_packets(enc);
}

// Streaming thread.
gboolean pmf_theora_enc_set_format(PmfEncoder *base, PmfCaps *caps) noexcept {
  auto *enc = PMF_THEORA_ENC(base);
  PmfVideoFormat format;
  int width = 0, height = 0, fps_n = 0, fps_d = 1, par_n = 1, par_d = 1;
  // A missing, zero or negative frame rate is refused because picture times are computed from it.
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height) ||
      !pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d) || fps_n <= 0 || fps_d <= 0)
    return FALSE;
  if (format != PMF_VIDEO_FORMAT_I420 && format != PMF_VIDEO_FORMAT_Y42B &&
      format != PMF_VIDEO_FORMAT_Y444)
    return FALSE;
  // Caps without a pixel aspect ratio mean square pixels.
  if (!pmf_video_parse_caps_pixel_aspect_ratio(caps, &par_n, &par_d))
    par_n = par_d = 1;
  // The stream headers are already out and describe one size, format and rate. Caps that repeat
  // the same values are accepted.
  if (enc->encoder && (format != enc->format || width != enc->width || height != enc->height ||
                       fps_n != enc->fps_n || fps_d != enc->fps_d)) {
    PMF_WARNING_OBJECT(enc, "the format cannot change within a stream");
    return FALSE;
  }
  // Stored after the checks, so refused caps leave the previous format in place.
  enc->format = format;
  enc->width = width;
  enc->height = height;
  enc->fps_n = fps_n;
  enc->fps_d = fps_d;
  enc->par_n = par_n;
  enc->par_d = par_d;
  return TRUE;
}

// Application thread, after the pads stopped.
gboolean pmf_theora_enc_stop(PmfEncoder *base) noexcept {
  auto *enc = PMF_THEORA_ENC(base);
  // Nothing has to be drained first, as handle_buffer empties the encoder after each picture.
  close_encoder(enc);
  // Makes handle_buffer refuse data until new caps come.
  enc->width = enc->height = 0;
  // Tags belong to one stream and must not appear in the next one's comment header.
  pmf_tag_setter_reset_tags(PMF_TAG_SETTER(enc));
  return TRUE;
}

void pmf_theora_enc_set_property(GObject *object, guint prop_id, const GValue *value,
                                 GParamSpec *pspec) noexcept {
  auto *enc = PMF_THEORA_ENC(object);
  // start_encoder takes the same lock in the streaming thread. A value set here is picked up when
  // the next encoder starts; a running one keeps its settings.
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_BITRATE:
      enc->bitrate = g_value_get_int(value);
      break;
    case PROP_QUALITY:
      enc->quality = g_value_get_int(value);
      break;
    case PROP_KEYFRAME_AUTO:
      enc->keyframe_auto = g_value_get_boolean(value);
      break;
    case PROP_KEYFRAME_FORCE:
      enc->keyframe_force = g_value_get_int(value);
      break;
    case PROP_SPEED_LEVEL:
      enc->speed_level = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

void pmf_theora_enc_get_property(GObject *object, guint prop_id, GValue *value,
                                 GParamSpec *pspec) noexcept {
  auto *enc = PMF_THEORA_ENC(object);
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_BITRATE:
      g_value_set_int(value, enc->bitrate);
      break;
    case PROP_QUALITY:
      g_value_set_int(value, enc->quality);
      break;
    case PROP_KEYFRAME_AUTO:
      g_value_set_boolean(value, enc->keyframe_auto);
      break;
    case PROP_KEYFRAME_FORCE:
      g_value_set_int(value, enc->keyframe_force);
      break;
    case PROP_SPEED_LEVEL:
      g_value_set_int(value, enc->speed_level);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

void pmf_theora_enc_finalize(GObject *object) {
  // Covers an encoder that is still open when the last reference goes; closing it again after a
  // stop does nothing harmful.
  close_encoder(PMF_THEORA_ENC(object));
  G_OBJECT_CLASS(pmf_theora_enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_theora_enc_class_init(PmfTheoraEncClass *klass) {
  PmfEncoderClass *encoder_class = PMF_ENCODER_CLASS(klass);
  encoder_class->stop = pmf_theora_enc_stop;
  encoder_class->set_format = pmf_theora_enc_set_format;
  encoder_class->handle_buffer = pmf_theora_enc_handle_buffer;
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = pmf_theora_enc_finalize;
  gobject_class->set_property = pmf_theora_enc_set_property;
  gobject_class->get_property = pmf_theora_enc_get_property;
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_BITRATE,
      g_param_spec_int("bitrate", "Bitrate", "Compressed video bitrate (kbps)", 0, (1 << 24) - 1,
                       kDefaultBitrate, flags));
  g_object_class_install_property(
      gobject_class, PROP_QUALITY,
      g_param_spec_int("quality", "Quality", "Video quality", 0, 63, kDefaultQuality, flags));
  g_object_class_install_property(
      gobject_class, PROP_KEYFRAME_AUTO,
      g_param_spec_boolean("keyframe-auto", "Keyframe Auto", "Automatic keyframe detection",
                           kDefaultKeyframeAuto, flags));
  // The upper bound of 32768 is 2^15, so granule_shift_for gives at most 15.
  g_object_class_install_property(
      gobject_class, PROP_KEYFRAME_FORCE,
      g_param_spec_int("keyframe-force", "Keyframe force", "Force keyframe every N frames", 1,
                       32768, kDefaultKeyframeForce, flags));
  g_object_class_install_property(
      gobject_class, PROP_SPEED_LEVEL,
      g_param_spec_int("speed-level", "Speed level",
                       "Controls the amount of motion vector searching done while encoding", 0, 2,
                       kDefaultSpeedLevel, flags));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_set_details_simple(element_class, "Theora video encoder", "Codec/Encoder/Video",
                                       "encode raw YUV video to a theora stream",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_theora_enc_init(PmfTheoraEnc *enc) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // No lock is needed while no other thread can know the instance, which is why the analysis is
  // switched off for this function. GObject has zeroed the rest, so width is 0 and encoder null.
  enc->bitrate = kDefaultBitrate;
  enc->quality = kDefaultQuality;
  enc->keyframe_auto = kDefaultKeyframeAuto;
  enc->keyframe_force = kDefaultKeyframeForce;
  enc->speed_level = kDefaultSpeedLevel;
  // Set explicitly because the zero from GObject would count as a valid start time.
  enc->start_ts = PMF_CLOCK_TIME_NONE;
}
