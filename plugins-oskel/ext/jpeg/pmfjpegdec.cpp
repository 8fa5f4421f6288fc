// "jpegdec": the JPEG decoder over libjpeg.
#include "plugins-oskel/ext/jpeg/pmfjpegdec.h"

#include <pmf/video/video.h>

#include "plugins-oskel/ext/jpeg/jpegcodec.h"
#include "plugins-oskel/ext/jpeg/jpegframe.h"
#include "plugins-oskel/ext/jpeg/pmfjpeg.h"

// Collects input in an adapter, cuts whole images out of it by their markers and turns each into
// one raw picture. The buffer handler queues and calls decode_queued, which gives each complete
// image to decode_image; that reads the header, chooses a format, settles caps through negotiate,
// decodes into a buffer allocated through the source pad and pushes it. The agreed caps, the frame
// rate, the next timestamp and a pending discontinuity stay in the element from one image to the
// next. The codec has to exist before data flows, so it is made on the way from NULL to READY and
// freed on the way back.
PMF_DEBUG_CATEGORY(pmf_jpegdec_debug);
#define PMF_CAT_DEFAULT pmf_jpegdec_debug

namespace {

PmfStaticPadTemplate sink_factory =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("image/jpeg"));
PmfStaticPadTemplate src_factory = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("{ I420, Y42B, Y444 }") ";" PMF_VIDEO_CAPS_GRAY8
                                                               ";" PMF_VIDEO_CAPS_RGB));

enum { PROP_0, PROP_IDCT_METHOD };
constexpr gint kDefaultIdctMethod = PMF_IDCT_METHOD_ISLOW;

// Images larger than this are refused rather than allocated.
constexpr gint64 kMaxPixels = gint64(1) << 28;
// Input kept while waiting for the end of an image.
constexpr guint kMaxPending = 64u << 20;

PmfJpegCodec *codec_of(PmfJpegDec *dec) {
  return static_cast<PmfJpegCodec *>(dec->codec);
}

}  // namespace

G_DEFINE_TYPE(PmfJpegDec, pmf_jpeg_dec, PMF_TYPE_DECODER)

namespace {

// The format an image of |info| comes out in, and how libjpeg is to write it.
PmfVideoFormat format_of(const PmfJpegInfo &info, PmfJpegOutput *output) {
  // With one component there is no chroma to place, so the sampling factors are not looked at.
  if (info.components == 1) {
    *output = PMF_JPEG_OUT_GRAY;
    return PMF_VIDEO_FORMAT_GRAY8;
  }
  *output = PMF_JPEG_OUT_YUV;
  // Planar output needs both chroma components at 1 x 1; the luma factors then tell the layout: 2
  // x 2 is I420, 2 x 1 is Y42B, 1 x 1 is Y444. Luma at 1 x 2, for example, matches none of them
  // and comes out as RGB, as do images that are not YCbCr.
  if (info.ycbcr && info.h_samp[1] == 1 && info.v_samp[1] == 1 && info.h_samp[2] == 1 &&
      info.v_samp[2] == 1) {
    if (info.h_samp[0] == 2 && info.v_samp[0] == 2)
      return PMF_VIDEO_FORMAT_I420;
    if (info.h_samp[0] == 2 && info.v_samp[0] == 1)
      return PMF_VIDEO_FORMAT_Y42B;
    if (info.h_samp[0] == 1 && info.v_samp[0] == 1)
      return PMF_VIDEO_FORMAT_Y444;
  }
  *output = PMF_JPEG_OUT_RGB;
  return PMF_VIDEO_FORMAT_RGB;
}

// Sets caps for |format| at |width| x |height| on the source pad when they changed; RGB when
// downstream takes no YUV. Streaming thread.
bool negotiate(PmfJpegDec *dec, PmfVideoFormat *format, PmfJpegOutput *output, gint width,
               gint height) {
  // A new stream zeroes the stored size, which no image past decode_image's size check can equal,
  // so its first image goes on to set caps. After a fallback the stored format is RGB, so a YUV
  // image differs from it and has its own format offered again.
  if (*format == dec->format && width == dec->width && height == dec->height)
    return true;
  // The first pass offers the image's own format, the second RGB. The format and the output mode
  // change together, because the caller sizes its buffer by one and decodes by the other.
  for (int attempt = 0; attempt < 2; attempt++) {
    PmfCaps *caps = pmf_video_format_new_caps(*format, width, height, dec->fps_n, dec->fps_d, 1, 1);
    const bool accepted = pmf_pad_peer_accept_caps(PMF_DECODER_SRC_PAD(dec), caps) &&
                          pmf_pad_set_caps(PMF_DECODER_SRC_PAD(dec), caps);
    pmf_caps_unref(caps);
    if (accepted) {
      // Recorded only once the pad has taken the caps, so that a refusal leaves the last agreed
      // values in place.
      dec->format = *format;
      dec->width = width;
      dec->height = height;
      // The size of a picture and the rate are what the source pad's conversions between time,
      // bytes and pictures need.
      pmf_decoder_set_output_units(PMF_DECODER(dec), dec->fps_n, dec->fps_d,
                                   pmf_video_format_get_size(*format, width, height));
      return true;
    }
    // A refusal of RGB is final, whether it was the image's own format or the fallback.
    if (*format == PMF_VIDEO_FORMAT_RGB)
      break;
    PMF_DEBUG_OBJECT(dec, "downstream refuses the image's own format, trying RGB");
    *format = PMF_VIDEO_FORMAT_RGB;
    *output = PMF_JPEG_OUT_RGB;
  }
  return false;
}

// Decodes the image of |size| bytes at |data| and pushes it with |timestamp| and |duration|.
// Streaming thread.
PmfFlowReturn decode_image(PmfJpegDec *dec, const guint8 *data, gsize size, PmfClockTime timestamp,
                           PmfClockTime duration) {
  char message[PMF_JPEG_MESSAGE_LENGTH] = "";
  PmfJpegInfo info;
  // The header comes first because the format, the caps and the size of the output buffer all
  // follow from it.
  if (pmf_jpeg_read_info(codec_of(dec), data, size, &info, message) != 0)
    return PMF_DECODER_ERROR(dec, ("Failed to decode JPEG image"), ("header: %s", message));
  // The product is taken in 64 bits, as two large sides would overflow a 32-bit int. An image of
  // 16384 x 16384 has exactly 2^28 pixels and still passes; one more column is refused.
  if (info.width <= 0 || info.height <= 0 || gint64(info.width) * info.height > kMaxPixels)
    return PMF_DECODER_ERROR(dec, ("Failed to decode JPEG image"),
                             ("unsupported size %dx%d", info.width, info.height));
  PmfJpegOutput output;
  PmfVideoFormat format = format_of(info, &output);
  if (!negotiate(dec, &format, &output, info.width, info.height)) {
    PMF_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (NULL),
                      ("downstream takes neither the image's format nor RGB"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }

  // The buffer is requested with the source pad's current caps, so negotiate has to have succeeded
  // before this point.
  PmfBuffer *out = nullptr;
  const PmfFlowReturn ret =
      pmf_pad_alloc_buffer_and_set_caps(PMF_DECODER_SRC_PAD(dec), PMF_BUFFER_OFFSET_NONE,
                                        pmf_video_format_get_size(format, info.width, info.height),
                                        PMF_PAD_CAPS(PMF_DECODER_SRC_PAD(dec)), &out);
  if (ret != PMF_FLOW_OK)
    return ret;
  unsigned char *planes[3];
  int strides[3];
  // Grey and RGB have a single plane, so all three entries are computed from component 0 and none
  // is left unset.
  for (int c = 0; c < 3; c++) {
    const int component =
        format == PMF_VIDEO_FORMAT_GRAY8 || format == PMF_VIDEO_FORMAT_RGB ? 0 : c;
    planes[c] = PMF_BUFFER_DATA(out) +
                pmf_video_format_get_component_offset(format, component, info.width, info.height);
    strides[c] = pmf_video_format_get_row_stride(format, component, info.width);
  }
  // Packed pixels start with the buffer, wherever in a pixel the format places its first
  // component.
  if (format == PMF_VIDEO_FORMAT_RGB)
    planes[0] = PMF_BUFFER_DATA(out);
  // The lock covers just the copy: setting the property does not wait for a decode, and a new
  // value counts from the next image.
  pmf::object_lock(dec)->lock();
  const gint idct = dec->idct_method;
  pmf::object_lock(dec)->unlock();
  if (pmf_jpeg_decode(codec_of(dec), data, size, idct, output, planes, strides, message) != 0) {
    pmf_buffer_unref(out);
    // The lost picture leaves a gap, which the next good one announces.
    dec->discont = TRUE;
    return PMF_DECODER_ERROR(dec, ("Failed to decode JPEG image"), ("%s", message));
  }
  // A good picture ends the run of damaged ones, so that scattered damage does not add up to a
  // fatal error.
  pmf_decode_error_run_reset(&PMF_DECODER(dec)->errors);

  // At 25/1 a picture lasts 40 ms. A rate of 0/1 means that the caps gave none; the test also
  // keeps the zero from becoming a divisor.
  if (!PMF_CLOCK_TIME_IS_VALID(duration) && dec->fps_n > 0)
    duration = pmf_util_uint64_scale_int(PMF_SECOND, dec->fps_d, dec->fps_n);
  // The predicted time may be unset too, and then the picture goes out without a timestamp.
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp))
    timestamp = dec->next_ts;
  PMF_BUFFER_TIMESTAMP(out) = timestamp;
  PMF_BUFFER_DURATION(out) = duration;
  // At 25/1 a picture at 80 ms predicts 120 ms for the next. When the time or the duration is
  // unknown the prediction is dropped rather than left at an old value.
  dec->next_ts = PMF_CLOCK_TIME_IS_VALID(timestamp) && PMF_CLOCK_TIME_IS_VALID(duration)
                     ? timestamp + duration
                     : PMF_CLOCK_TIME_NONE;
  // Cleared as soon as it is passed on, so that one gap marks one picture.
  if (dec->discont) {
    PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    dec->discont = FALSE;
  }
  // The drain handler reads this count to choose between an error and a warning.
  dec->decoded++;
  return pmf_pad_push(PMF_DECODER_SRC_PAD(dec), out);
}

// Cuts the queued input into images and decodes each. Streaming thread.
PmfFlowReturn decode_queued(PmfJpegDec *dec) {
  // Each pass either returns or removes bytes from the adapter, so the loop ends.
  for (;;) {
    const guint available = pmf_adapter_available(dec->adapter);
    // An SOI marker takes two bytes; a single one waits for the next buffer.
    if (available < 2)
      return PMF_FLOW_OK;
    const guint8 *data = pmf_adapter_peek(dec->adapter, available);
    const std::size_t start = pmf::jpeg::find_image_start(data, available);
    // Without an SOI among 100 bytes, 99 are dropped and the last is kept, as it may be the first
    // half of a marker; the next pass then sees one byte and returns.
    if (start > 0) {
      PMF_LOG_OBJECT(dec, "skipping %zu bytes before an image", start);
      pmf_adapter_flush(dec->adapter, guint(start));
      continue;
    }
    const pmf::jpeg::ImageExtent extent = pmf::jpeg::scan_image(data, available);
    if (extent.scan == pmf::jpeg::ImageScan::kIncomplete) {
      // Up to the limit the image may still be completed by later buffers. No scan position is
      // kept, so the next call reads the markers from the SOI again.
      if (available <= kMaxPending)
        return PMF_FLOW_OK;
      // Only the SOI is dropped, so that the search goes on behind it and can find another image
      // in the bytes already queued.
      pmf_adapter_flush(dec->adapter, 2);
      const PmfFlowReturn ret = PMF_DECODER_ERROR(dec, ("Failed to decode JPEG image"),
                                                  ("no end of image in %u bytes", available));
      if (ret != PMF_FLOW_OK)
        return ret;
      continue;
    }
    if (extent.scan == pmf::jpeg::ImageScan::kCorrupt) {
      // Removing just the two SOI bytes lets the next pass find an image that begins inside the
      // damaged one: a second SOI met among the marker segments counts as corrupt here and becomes
      // the new start.
      pmf_adapter_flush(dec->adapter, 2);
      dec->discont = TRUE;
      const PmfFlowReturn ret =
          PMF_DECODER_ERROR(dec, ("Failed to decode JPEG image"), ("corrupt marker structure"));
      // The error macro can yield OK while damage is still tolerated, and then the search
      // continues.
      if (ret != PMF_FLOW_OK)
        return ret;
      continue;
    }
    guint64 distance = 0;
    // The distance counts the bytes between the start of the timestamped buffer and the image. If
    // one buffer holds two images and the first has 5000 bytes, the first has distance 0 and takes
    // the timestamp; the second has distance 5000 and is timed by the prediction.
    PmfClockTime timestamp = pmf_adapter_prev_timestamp(dec->adapter, &distance);
    if (distance != 0)
      timestamp = PMF_CLOCK_TIME_NONE;
    const PmfFlowReturn ret = decode_image(dec, data, extent.size, timestamp, PMF_CLOCK_TIME_NONE);
    // Flushed only after decoding, because the data pointer leads into the adapter, and also after
    // a failure, so that a damaged image is not tried again.
    pmf_adapter_flush(dec->adapter, guint(extent.size));
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// Streaming thread.
PmfFlowReturn pmf_jpeg_dec_handle_buffer(PmfDecoder *base, PmfBuffer *in) noexcept {
  auto *dec = PMF_JPEG_DEC(base);
  if (PMF_BUFFER_IS_DISCONT(in)) {
    dec->discont = TRUE;
    // An image cut off by the gap cannot be completed.
    pmf_adapter_clear(dec->adapter);
  }
  // Pushed after the clearing above, so that the first bytes behind a gap are kept.
  pmf_adapter_push(dec->adapter, in);
  return decode_queued(dec);
}

// Streaming thread.
gboolean pmf_jpeg_dec_set_format(PmfDecoder *base, PmfCaps *caps) noexcept {
  auto *dec = PMF_JPEG_DEC(base);
  if (!pmf_video_parse_caps_framerate(caps, &dec->fps_n, &dec->fps_d)) {
    // With 0/1 no duration is derived from the rate, so pictures are sent without one.
    dec->fps_n = 0;
    dec->fps_d = 1;
  }
  // Zeroing these makes negotiate set the source caps anew even for the same picture size, since
  // the caps also carry the rate.
  dec->format = dec->width = dec->height = 0;
  return TRUE;
}

// Streaming thread: a flush ended.
void pmf_jpeg_dec_flush(PmfDecoder *base) noexcept {
  auto *dec = PMF_JPEG_DEC(base);
  pmf_adapter_clear(dec->adapter);
  dec->discont = TRUE;
  // The old prediction belongs to the position before the flush; a timestamped image or a new
  // segment sets it again.
  dec->next_ts = PMF_CLOCK_TIME_NONE;
}

// Streaming thread: images of a byte stream without timestamps count from a new segment's
// start.
void pmf_jpeg_dec_new_segment(PmfDecoder *base, gboolean update) noexcept {
  // An update leaves the running prediction alone. A segment in another format than time has no
  // usable start time, so counting begins at 0.
  if (!update)
    PMF_JPEG_DEC(base)->next_ts =
        base->segment.format == PMF_FORMAT_TIME ? PmfClockTime(base->segment.start) : 0;
}

// Streaming thread, at end of stream: what is left holds no end of image, the stream broke off
// inside one.
void pmf_jpeg_dec_drain(PmfDecoder *base) noexcept {
  auto *dec = PMF_JPEG_DEC(base);
  const guint left = pmf_adapter_available(dec->adapter);
  // With at least two bytes left, offset 0 can only mean a real SOI, as a failed search gives the
  // last offset, which is 1 or more. Leftover bytes without an SOI in front are dropped silently.
  if (left >= 2 && pmf::jpeg::find_image_start(pmf_adapter_peek(dec->adapter, left), left) == 0) {
    // If nothing was decoded the whole stream was useless, which is an error; after good pictures
    // a cut-off end is just a warning.
    if (dec->decoded == 0)
      PMF_ELEMENT_ERROR(dec, STREAM, DECODE, ("Failed to decode JPEG image"),
                        ("the stream ends inside an image (%u bytes)", left));
    else
      PMF_ELEMENT_WARNING(dec, STREAM, DECODE, ("Failed to decode JPEG image"),
                          ("the stream ends inside an image (%u bytes)", left));
  }
  pmf_adapter_clear(dec->adapter);
}

// Application thread, before the pads activate.
gboolean pmf_jpeg_dec_start(PmfDecoder *base) noexcept {
  auto *dec = PMF_JPEG_DEC(base);
  pmf_adapter_clear(dec->adapter);
  dec->format = dec->width = dec->height = 0;
  // Rate and picture size are unknown until negotiate has set caps.
  pmf_decoder_set_output_units(base, 0, 1, 0);
  dec->next_ts = PMF_CLOCK_TIME_NONE;
  dec->discont = TRUE;
  dec->decoded = 0;
  return TRUE;
}

// Application thread, after the pads stopped.
gboolean pmf_jpeg_dec_stop(PmfDecoder *base) noexcept {
  pmf_adapter_clear(PMF_JPEG_DEC(base)->adapter);
  return TRUE;
}

// Application thread: the libjpeg decoder lives from READY on; the base class starts and
// stops the stream.
PmfStateChangeReturn pmf_jpeg_dec_change_state(PmfElement *element,
                                               PmfStateChange transition) noexcept {
  auto *dec = PMF_JPEG_DEC(element);
  // Created before the parent class handles the change and freed after it, so that the codec is
  // there throughout the parent's part of both transitions.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    dec->codec = pmf_jpeg_codec_new();
    if (!dec->codec) {
      PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, (NULL), ("cannot create a libjpeg decoder"));
      return PMF_STATE_CHANGE_FAILURE;
    }
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_jpeg_dec_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL) {
    pmf_jpeg_codec_free(codec_of(dec));
    // Cleared so that finalize does not hand the same codec over to be freed a second time.
    dec->codec = nullptr;
  }
  return ret;
}

void pmf_jpeg_dec_set_property(GObject *object, guint prop_id, const GValue *value,
                               GParamSpec *pspec) noexcept {
  auto *dec = PMF_JPEG_DEC(object);
  switch (prop_id) {
    case PROP_IDCT_METHOD:
      // decode_image copies the value under this same lock; an image already being decoded keeps
      // the old method.
      pmf::object_lock(dec)->lock();
      dec->idct_method = g_value_get_enum(value);
      pmf::object_lock(dec)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void pmf_jpeg_dec_get_property(GObject *object, guint prop_id, GValue *value,
                               GParamSpec *pspec) noexcept {
  auto *dec = PMF_JPEG_DEC(object);
  switch (prop_id) {
    case PROP_IDCT_METHOD:
      pmf::object_lock(dec)->lock();
      g_value_set_enum(value, dec->idct_method);
      pmf::object_lock(dec)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void pmf_jpeg_dec_finalize(GObject *object) {
  auto *dec = PMF_JPEG_DEC(object);
  pmf_jpeg_codec_free(codec_of(dec));
  g_object_unref(dec->adapter);
  // Chained up last, once the codec and the adapter that this class owns are released.
  G_OBJECT_CLASS(pmf_jpeg_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_jpeg_dec_class_init(PmfJpegDecClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = pmf_jpeg_dec_finalize;
  gobject_class->set_property = pmf_jpeg_dec_set_property;
  gobject_class->get_property = pmf_jpeg_dec_get_property;
  // The static-strings flag lets GObject keep pointers to these literals instead of copying them.
  g_object_class_install_property(
      gobject_class, PROP_IDCT_METHOD,
      g_param_spec_enum("idct-method", "IDCT Method", "The IDCT algorithm to use",
                        PMF_TYPE_IDCT_METHOD, kDefaultIdctMethod,
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfDecoderClass *decoder_class = PMF_DECODER_CLASS(klass);
  decoder_class->start = pmf_jpeg_dec_start;
  decoder_class->stop = pmf_jpeg_dec_stop;
  decoder_class->set_format = pmf_jpeg_dec_set_format;
  decoder_class->handle_buffer = pmf_jpeg_dec_handle_buffer;
  decoder_class->drain = pmf_jpeg_dec_drain;
  decoder_class->flush = pmf_jpeg_dec_flush;
  decoder_class->new_segment = pmf_jpeg_dec_new_segment;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_jpeg_dec_change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "JPEG image decoder", "Codec/Decoder/Image",
                                       "Decode images from JPEG format",
                                       "Plumora developers <dev@plumora.invalid>");
}

// No lock is needed while the object is still being built, hence the disabled analysis. Fields not
// set here start as zero, since GObject clears the instance: there is no codec, no agreed format
// and no decoded picture.
static void pmf_jpeg_dec_init(PmfJpegDec *dec) PMF_NO_THREAD_SAFETY_ANALYSIS {
  dec->idct_method = kDefaultIdctMethod;
  dec->adapter = pmf_adapter_new();
  dec->fps_n = 0;
  dec->fps_d = 1;
  dec->next_ts = PMF_CLOCK_TIME_NONE;
  dec->discont = TRUE;
}
