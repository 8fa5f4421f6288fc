// "vp8enc": the VP8 encoder over libvpx.
#include "plugins-teskor/ext/vp8/pmfvp8enc.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cstring>

#include "plugins-teskor/ext/vp8/pmfvp8utils.h"

// Turns raw I420 pictures into VP8 frames by driving a libvpx context that is opened for one
// picture format at a time. set_format() records size and rates, handle_buffer() opens the context
// on demand and queues the picture's times in enc->pending, and encode() hands the pixels to
// libvpx and lets push_frames() send on whatever is ready. libvpx may answer a picture late, so
// stamp() matches frames to queued times through the tick count next_pts. The properties are read
// under the object lock when the context opens; close_encoder() resets the context, queue and
// count between formats and on stop.
PMF_DEBUG_CATEGORY(pmf_vp8enc_debug);
#define PMF_CAT_DEFAULT pmf_vp8enc_debug

namespace {

// 16383 is the largest side VP8 can code, as its frame header gives 14 bits to each dimension. A
// rate of 0/1 is let through; open_encoder() then picks a time base of its own.
PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv, format = (fourcc) I420, width = (int) [ 1, 16383 ], height "
                    "= (int) [ 1, 16383 ], framerate = (fraction) [ 0/1, MAX ]"));
PmfStaticPadTemplate src_factory =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-vp8"));

// GObject reserves property id 0, so PROP_0 takes it up and the real ids start at 1.
enum {
  PROP_0,
  PROP_BITRATE,
  PROP_MODE,
  PROP_QUALITY,
  PROP_ERROR_RESILIENT,
  PROP_MAX_KEYFRAME_DISTANCE,
  PROP_SPEED,
  PROP_THREADS,
};
// These defaults feed both the param specs in class_init and the fields in init; the two must
// agree, or GObject would report defaults that a new element does not hold.
constexpr gint kDefaultBitrate = 0;
constexpr PmfVP8EncMode kDefaultMode = PMF_VP8_ENC_MODE_VBR;
constexpr gdouble kDefaultQuality = 5.0;
constexpr gboolean kDefaultErrorResilient = FALSE;
constexpr gint kDefaultMaxKeyframeDistance = 60;
constexpr gint kDefaultSpeed = 0;
constexpr gint kDefaultThreads = 1;
// VP8's highest quantizer index.
constexpr int kMaxQuantizer = 63;

// GLib finds the end of the table by its zeroed last entry, so a new mode goes before it.
constexpr GEnumValue kModeValues[] = {
    {PMF_VP8_ENC_MODE_VBR, "Variable Bit Rate (VBR) mode", "vbr"},
    {PMF_VP8_ENC_MODE_CBR, "Constant Bit Rate (CBR) mode", "cbr"},
    {0, nullptr, nullptr},
};

// The times of a picture given to the encoder, until its frame comes out.
struct PendingPicture {
  // Number of the picture since the encoder opened, one tick each; stamp() compares it with the
  // pts that libvpx returns in the packet.
  gint64 pts;
  PmfClockTime timestamp, duration;
};

// The header holds the context as a plain pointer and so needs no libvpx include. The result is
// null while no encoder is open.
vpx_codec_ctx_t *context_of(PmfVP8Enc *enc) {
  return static_cast<vpx_codec_ctx_t *>(enc->encoder);
}

// Popping an empty queue gives null, which ends the loop. The queue head is embedded in the
// element and stays usable afterwards.
void clear_pending(PmfVP8Enc *enc) {
  while (gpointer picture = g_queue_pop_head(&enc->pending))
    g_free(picture);
}

// Frames still held by libvpx are lost here, so a caller that wants them runs drain_encoder()
// first. A second call finds a null context and an empty queue and changes nothing, which lets
// both stop() and finalize use it.
void close_encoder(PmfVP8Enc *enc) {
  if (enc->encoder) {
    // libvpx releases what it attached to the context, but the struct itself came from new in
    // open_encoder() and needs its own delete.
    vpx_codec_destroy(context_of(enc));
    delete context_of(enc);
    enc->encoder = nullptr;
  }
  clear_pending(enc);
  // The next context counts its pictures from 0 again, in step with the emptied queue.
  enc->next_pts = 0;
}

}  // namespace

// class_init calls this for the "mode" property, so the enum type exists before the first instance
// does.
GType pmf_vp8_enc_mode_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfVP8EncMode", kModeValues);
}

// Also defines pmf_vp8_enc_parent_class, through which finalize chains up, so it has to stand
// before that function.
G_DEFINE_TYPE(PmfVP8Enc, pmf_vp8_enc, PMF_TYPE_ENCODER)

namespace {

// Sets the rate control, key frames, threads and resilience of |cfg| and the deadline from the
// properties. Streaming thread, the object lock held.
void read_settings(PmfVP8Enc *enc, vpx_codec_enc_cfg_t *cfg) PMF_REQUIRES(pmf::object_lock(enc)) {
  // A bit rate selects rate control by "mode", and "quality" is then ignored; without one,
  // "quality" decides and "mode" is ignored.
  if (enc->bitrate > 0) {
    cfg->rc_end_usage = enc->mode == PMF_VP8_ENC_MODE_CBR ? VPX_CBR : VPX_VBR;
    // libvpx counts in kilobits per second: 256000 becomes 256. A rate below 1000 would divide to
    // 0, so it is raised to 1.
    cfg->rc_target_bitrate = guint(MAX(enc->bitrate / 1000, 1));
  } else {
    // Maps quality 0-10 onto the quantizer scale backwards, as a low quantizer means a fine
    // picture; the 0.5 rounds to the nearest. Quality 10 gives 0, quality 0 gives 63, and the
    // default 5 gives 63 - 31.5 + 0.5 = 32.
    const int quantizer = int(kMaxQuantizer - enc->quality * kMaxQuantizer / 10.0 + 0.5);
    cfg->rc_end_usage = VPX_VBR;
    // Equal limits leave the rate control no choice, so the quantizer stays constant although the
    // mode set is VBR.
    cfg->rc_min_quantizer = cfg->rc_max_quantizer = guint(CLAMP(quantizer, 0, kMaxQuantizer));
  }
  cfg->kf_mode = VPX_KF_AUTO;
  cfg->kf_min_dist = 0;
  cfg->kf_max_dist = guint(enc->max_keyframe_distance);
  cfg->g_threads = guint(enc->threads);
  cfg->g_error_resilient = enc->error_resilient ? VPX_ERROR_RESILIENT_DEFAULT : 0;
  // The deadline is no part of cfg: libvpx takes it with each vpx_codec_encode() call, so it is
  // kept in the element. Speed 0 is best, 1 good, and what remains of the range, 2, is real time.
  enc->deadline = enc->speed == 0   ? VPX_DL_BEST_QUALITY
                  : enc->speed == 1 ? VPX_DL_GOOD_QUALITY
                                    : VPX_DL_REALTIME;
}

// Starts libvpx on the negotiated pictures and sets the source caps; FALSE (with the error
// posted) when it cannot. Streaming thread.
bool open_encoder(PmfVP8Enc *enc) {
  // The defaults have to be loaded first, since the lines below and read_settings() overwrite only
  // some of the fields.
  vpx_codec_enc_cfg_t cfg{};
  vpx_codec_err_t status = vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
  if (status != VPX_CODEC_OK) {
    PMF_ELEMENT_ERROR(enc, LIBRARY, INIT, ("Failed to get default encoder configuration"),
                      ("%s", pmf_vpx_error_name(status)));
    return false;
  }
  cfg.g_w = guint(enc->width);
  cfg.g_h = guint(enc->height);
  // One tick a picture: the frame rate's period, or 1/30 s when the caps give none.
  cfg.g_timebase.num = enc->fps_n > 0 ? enc->fps_d : 1;
  // The time base is the inverse of the frame rate: 30000/1001 frames per second gives ticks of
  // 1001/30000 s. The rate control relies on it, as encode() declares each picture to last one
  // tick.
  cfg.g_timebase.den = enc->fps_n > 0 ? enc->fps_n : 30;
  {
    // The lock covers only the reading of the properties and is released before libvpx starts or
    // an error is posted.
    pmf::MutexGuard guard(pmf::object_lock(enc));
    read_settings(enc, &cfg);
  }

  // The context stays local until libvpx accepts it. After a failed start enc->encoder is still
  // null, so the next picture tries again.
  auto *context = new vpx_codec_ctx_t{};
  status = vpx_codec_enc_init(context, vpx_codec_vp8_cx(), &cfg, 0);
  if (status != VPX_CODEC_OK) {
    delete context;
    PMF_ELEMENT_ERROR(enc, LIBRARY, INIT, ("Failed to initialize encoder"),
                      ("%s", pmf_vpx_error_name(status)));
    return false;
  }
  // From here the element owns the context, and close_encoder() destroys it.
  enc->encoder = context;
  // The caps are set before the first encode(), so they are in place before a frame can be pushed.
  // The frame rate is the one from the sink caps, 0/1 if they gave none, and not the substitute
  // 1/30 s.
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_new_simple("video/x-vp8", "width", G_TYPE_INT, enc->width, "height",
                                        G_TYPE_INT, enc->height, "framerate", PMF_TYPE_FRACTION,
                                        enc->fps_n, enc->fps_d, "pixel-aspect-ratio",
                                        PMF_TYPE_FRACTION, enc->par_n, enc->par_d, nullptr));
  if (!pmf_encoder_set_src_caps(PMF_ENCODER(enc), caps.get())) {
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL), ("downstream refuses VP8"));
    return false;
  }
  return true;
}

// The times of the packet's picture, taken off the pending ones; pictures before it that the
// encoder dropped are forgotten. An invisible frame takes the time of the picture to come and
// leaves it pending. Streaming thread.
void stamp(PmfVP8Enc *enc, const vpx_codec_cx_pkt_t *packet, PmfBuffer *out) {
  // An invisible frame only serves as a reference for later ones. It must not consume a queue
  // entry, or the shown frames after it would get the times of the wrong pictures.
  const bool invisible = (packet->data.frame.flags & VPX_FRAME_IS_INVISIBLE) != 0;
  PendingPicture *picture = nullptr;
  // The queue is in pts order, so entries older than the packet's pts can get no frame any more.
  // With 3, 4 and 5 pending, a visible packet of pts 5 frees 3 and 4, then takes the times of 5
  // and removes it.
  while ((picture = static_cast<PendingPicture *>(g_queue_peek_head(&enc->pending)))) {
    if (invisible || picture->pts >= packet->data.frame.pts)
      break;
    PMF_DEBUG_OBJECT(enc, "picture %" G_GINT64_FORMAT " dropped by the encoder", picture->pts);
    g_free(g_queue_pop_head(&enc->pending));
  }
  // With the queue empty there is no time to give, and the buffer goes out as it was allocated.
  if (!picture)
    return;
  PMF_BUFFER_TIMESTAMP(out) = picture->timestamp;
  if (invisible) {
    // Zero keeps the stream's length right: the shown picture that follows carries the whole
    // duration.
    PMF_BUFFER_DURATION(out) = 0;
    return;
  }
  PMF_BUFFER_DURATION(out) = picture->duration;
  g_free(g_queue_pop_head(&enc->pending));
}

// Pushes the frames libvpx has ready, counting them in |frames|. Streaming thread.
PmfFlowReturn push_frames(PmfVP8Enc *enc, guint *frames) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  // A null iterator makes libvpx start at the first packet of the last encode call; the loop has
  // to run until null comes back to collect them all.
  vpx_codec_iter_t iter = nullptr;
  while (const vpx_codec_cx_pkt_t *packet = vpx_codec_get_cx_data(context_of(enc), &iter)) {
    // libvpx can also return packets such as statistics, which are not part of the stream and do
    // not count as frames.
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
      continue;
    (*frames)++;
    PmfBuffer *out = pmf_buffer_new_and_alloc(guint(packet->data.frame.sz));
    // The packet's memory belongs to libvpx and is reused by later calls, so the frame is copied
    // into the buffer that goes downstream.
    memcpy(PMF_BUFFER_DATA(out), packet->data.frame.buf, packet->data.frame.sz);
    stamp(enc, packet, out);
    if (!(packet->data.frame.flags & VPX_FRAME_IS_KEY))
      PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DELTA_UNIT);
    // After a failed push the remaining packets are still taken and stamped, which keeps
    // enc->pending in step, but their buffers are released here. The first failure is what the
    // caller gets.
    if (ret == PMF_FLOW_OK)
      ret = pmf_encoder_push(PMF_ENCODER(enc), out);
    else
      pmf_buffer_unref(out);
  }
  return ret;
}

// Encodes |image| (NULL: flushes), counting the frames pushed in |frames|. Streaming thread.
PmfFlowReturn encode(PmfVP8Enc *enc, const vpx_image_t *image, guint *frames) {
  // A null image asks libvpx to flush, and the pts then has no meaning. Otherwise the pts is the
  // tick count rather than the buffer's timestamp, because libvpx needs it to rise strictly while
  // input timestamps may repeat or be absent.
  const vpx_codec_err_t status =
      vpx_codec_encode(context_of(enc), image, image ? enc->next_pts : -1, 1, 0, enc->deadline);
  if (status != VPX_CODEC_OK) {
    // libvpx has no detail text for some errors and returns null, which must not reach a %s.
    PMF_ELEMENT_ERROR(
        enc, LIBRARY, ENCODE, ("Failed to encode frame"),
        ("%s: %s", pmf_vpx_error_name(status),
         vpx_codec_error_detail(context_of(enc)) ? vpx_codec_error_detail(context_of(enc)) : ""));
    return PMF_FLOW_ERROR;
  }
  return push_frames(enc, frames);
}

// Gives out what the encoder holds back, until a flush yields no frame. Streaming thread.
PmfFlowReturn drain_encoder(PmfVP8Enc *enc) {
  // One flush may release only some of the held pictures, hence the loop. If two are held and each
  // flush gives one, the third finds none and ends it.
  for (;;) {
    guint frames = 0;
    const PmfFlowReturn ret = encode(enc, nullptr, &frames);
    if (ret != PMF_FLOW_OK || frames == 0)
      return ret;
  }
}

// Streaming thread.
PmfFlowReturn handle_buffer(PmfEncoder *base, PmfBuffer *in) noexcept {
  // The buffer belongs to this function, so each return path has to unref it.
  auto *enc = PMF_VP8_ENC(base);
  // Width 0 marks that set_format() has not accepted caps since the start or the last stop().
  if (enc->width == 0) {
    pmf_buffer_unref(in);
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL), ("no picture format before the data"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const int size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, enc->width, enc->height);
  // A short buffer would let libvpx read past its end. A longer one is accepted and its tail
  // ignored.
  if (PMF_BUFFER_SIZE(in) < guint(size)) {
    // The message reads the buffer's size, so it comes before the unref.
    PMF_ELEMENT_ERROR(enc, STREAM, FORMAT, (NULL),
                      ("a picture of %u bytes, %d expected", PMF_BUFFER_SIZE(in), size));
    pmf_buffer_unref(in);
    return PMF_FLOW_ERROR;
  }
  // Starting here rather than in set_format() means that a format change only has to close the old
  // context; the next picture opens one for the new size.
  if (!enc->encoder && !open_encoder(enc)) {
    pmf_buffer_unref(in);
    return PMF_FLOW_ERROR;
  }
  vpx_image_t image;
  // Wraps the buffer's memory without copying it, so the buffer has to outlive the encode() call
  // below.
  vpx_img_wrap(&image, VPX_IMG_FMT_I420, guint(enc->width), guint(enc->height), 1,
               PMF_BUFFER_DATA(in));
  // vpx_img_wrap() lays out the planes by its own rules. The framework's offsets and strides
  // replace them, so that rows padded its way are read correctly.
  for (int c = 0; c < 3; c++) {
    image.planes[c] = PMF_BUFFER_DATA(in) + pmf_video_format_get_component_offset(
                                                PMF_VIDEO_FORMAT_I420, c, enc->width, enc->height);
    image.stride[c] = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, c, enc->width);
  }
  auto *picture = g_new(PendingPicture, 1);
  picture->pts = enc->next_pts;
  picture->timestamp = PMF_BUFFER_TIMESTAMP(in);
  picture->duration = PMF_BUFFER_DURATION(in);
  // A missing duration becomes one frame period, 1/25 s at 25/1. With no frame rate it stays
  // invalid and goes out like that.
  if (!PMF_CLOCK_TIME_IS_VALID(picture->duration) && enc->fps_n > 0)
    picture->duration = pmf_util_uint64_scale_int(PMF_SECOND, enc->fps_d, enc->fps_n);
  // Queued before encoding, because the frame may come out of this very call and stamp() looks for
  // its times.
  g_queue_push_tail(&enc->pending, picture);
  guint frames = 0;
  const PmfFlowReturn ret = encode(enc, &image, &frames);
  // Advanced only after the call, so that the pts given to libvpx equals the one just queued.
  enc->next_pts++;
  pmf_buffer_unref(in);
  return ret;
}

// Streaming thread.
gboolean set_format(PmfEncoder *base, PmfCaps *caps) noexcept {
  auto *enc = PMF_VP8_ENC(base);
  PmfVideoFormat format;
  int width = 0, height = 0;
  // Caps that are refused return before a field changes, so the format in use stays as it was.
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height) ||
      format != PMF_VIDEO_FORMAT_I420)
    return FALSE;
  int fps_n = 0, fps_d = 1, par_n = 1, par_d = 1;
  // A missing or unusable rate is stored as 0/1, which the rest of the code tests with fps_n > 0.
  if (!pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d) || fps_d <= 0)
    fps_n = 0, fps_d = 1;
  if (!pmf_video_parse_caps_pixel_aspect_ratio(caps, &par_n, &par_d))
    par_n = par_d = 1;
  // Caps that repeat the same size and rate leave the encoder running, with no needless key frame.
  // On a change the drain has to come before the close, which throws the pending times away.
  if (enc->encoder && (width != enc->width || height != enc->height || fps_n != enc->fps_n ||
                       fps_d != enc->fps_d)) {
    // A new format: what the encoder holds goes out, then it starts again.
    drain_encoder(enc);
    close_encoder(enc);
  }
  enc->width = width;
  enc->height = height;
  enc->fps_n = fps_n;
  enc->fps_d = fps_d;
  enc->par_n = par_n;
  enc->par_d = par_d;
  return TRUE;
}

// Streaming thread: end of stream, before the event goes on.
void drain(PmfEncoder *base) noexcept {
  auto *enc = PMF_VP8_ENC(base);
  // A stream that ended before its first picture has no encoder and nothing to drain.
  if (enc->encoder)
    drain_encoder(enc);
}

// Application thread, after the pads stopped.
gboolean stop(PmfEncoder *base) noexcept {
  // Pictures that the encoder still holds are dropped, not pushed. Width 0 then makes
  // handle_buffer() refuse data until new caps arrive.
  auto *enc = PMF_VP8_ENC(base);
  close_encoder(enc);
  enc->width = enc->height = 0;
  return TRUE;
}

// A new value is only stored. A running encoder keeps its settings, and read_settings() picks the
// value up at the next start, for instance after a change of size.
void pmf_vp8_enc_set_property(GObject *object, guint prop_id, const GValue *value,
                              GParamSpec *pspec) noexcept {
  auto *enc = PMF_VP8_ENC(object);
  pmf::MutexGuard guard(pmf::object_lock(enc));
  switch (prop_id) {
    case PROP_BITRATE:
      enc->bitrate = g_value_get_int(value);
      break;
    case PROP_MODE:
      enc->mode = PmfVP8EncMode(g_value_get_enum(value));
      break;
    case PROP_QUALITY:
      enc->quality = g_value_get_double(value);
      break;
    case PROP_ERROR_RESILIENT:
      enc->error_resilient = g_value_get_boolean(value);
      break;
    case PROP_MAX_KEYFRAME_DISTANCE:
      enc->max_keyframe_distance = g_value_get_int(value);
      break;
    case PROP_SPEED:
      enc->speed = g_value_get_int(value);
      break;
    case PROP_THREADS:
      enc->threads = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void pmf_vp8_enc_get_property(GObject *object, guint prop_id, GValue *value,
                              GParamSpec *pspec) noexcept {
  auto *enc = PMF_VP8_ENC(object);
  pmf::MutexGuard guard(pmf::object_lock(enc));
  switch (prop_id) {
    case PROP_BITRATE:
      g_value_set_int(value, enc->bitrate);
      break;
    case PROP_MODE:
      g_value_set_enum(value, enc->mode);
      break;
    case PROP_QUALITY:
      g_value_set_double(value, enc->quality);
      break;
    case PROP_ERROR_RESILIENT:
      g_value_set_boolean(value, enc->error_resilient);
      break;
    case PROP_MAX_KEYFRAME_DISTANCE:
      g_value_set_int(value, enc->max_keyframe_distance);
      break;
    case PROP_SPEED:
      g_value_set_int(value, enc->speed);
      break;
    case PROP_THREADS:
      g_value_set_int(value, enc->threads);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Covers an element released without stop(). The parent's finalize comes last, since the instance
// may not be touched after it.
void pmf_vp8_enc_finalize(GObject *object) {
  close_encoder(PMF_VP8_ENC(object));
  G_OBJECT_CLASS(pmf_vp8_enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_vp8_enc_class_init(PmfVP8EncClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = pmf_vp8_enc_finalize;
  gobject_class->set_property = pmf_vp8_enc_set_property;
  gobject_class->get_property = pmf_vp8_enc_get_property;
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // GObject holds values to the ranges given here, and read_settings() depends on that: its casts
  // to unsigned assume that nothing is negative.
  g_object_class_install_property(
      gobject_class, PROP_BITRATE,
      g_param_spec_int("bitrate", "Bit rate", "Bit rate (in bits per second, 0: quality)", 0,
                       1000000000, kDefaultBitrate, flags));
  g_object_class_install_property(
      gobject_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "Mode", pmf_vp8_enc_mode_get_type(), kDefaultMode, flags));
  g_object_class_install_property(
      gobject_class, PROP_QUALITY,
      g_param_spec_double("quality", "Quality", "Quality", 0, 10.0, kDefaultQuality, flags));
  g_object_class_install_property(gobject_class, PROP_ERROR_RESILIENT,
                                  g_param_spec_boolean("error-resilient", "Error Resilient",
                                                       "Encode streams that are error resilient",
                                                       kDefaultErrorResilient, flags));
  g_object_class_install_property(
      gobject_class, PROP_MAX_KEYFRAME_DISTANCE,
      g_param_spec_int("max-keyframe-distance", "Maximum Key frame distance",
                       "Maximum distance between key frames", 0, 9999, kDefaultMaxKeyframeDistance,
                       flags));
  g_object_class_install_property(
      gobject_class, PROP_SPEED,
      g_param_spec_int("speed", "Speed", "Speed", 0, 2, kDefaultSpeed, flags));
  g_object_class_install_property(
      gobject_class, PROP_THREADS,
      g_param_spec_int("threads", "Threads", "Threads", 1, 64, kDefaultThreads, flags));
  PmfEncoderClass *encoder_class = PMF_ENCODER_CLASS(klass);
  // The base class calls these; set_format comes before the data it describes, and drain before
  // the end of stream goes on.
  encoder_class->stop = stop;
  encoder_class->set_format = set_format;
  encoder_class->handle_buffer = handle_buffer;
  encoder_class->drain = drain;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "On2 VP8 Encoder", "Codec/Encoder/Video",
                                       "Encode VP8 video",
                                       "Plumora developers <dev@plumora.invalid>");
}

// No other thread sees the instance yet: the properties are set without the lock.
static void pmf_vp8_enc_init(PmfVP8Enc *enc) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject hands the instance over zeroed, so the encoder is already null and width and next_pts
  // are 0; only fields with another start value are set here.
  enc->bitrate = kDefaultBitrate;
  enc->mode = kDefaultMode;
  enc->quality = kDefaultQuality;
  enc->error_resilient = kDefaultErrorResilient;
  enc->max_keyframe_distance = kDefaultMaxKeyframeDistance;
  enc->speed = kDefaultSpeed;
  enc->threads = kDefaultThreads;
  // Denominators must not be 0, even before caps arrive.
  enc->fps_d = 1;
  enc->par_n = enc->par_d = 1;
  g_queue_init(&enc->pending);
}
