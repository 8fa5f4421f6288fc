// "jpegenc": the JPEG encoder over libjpeg.
#include "plugins-oskel/ext/jpeg/pmfjpegenc.h"

#include <pmf/video/video.h>

#include <cstdlib>
#include <cstring>

#include "plugins-oskel/ext/jpeg/jpegcodec.h"
#include "plugins-oskel/ext/jpeg/pmfjpeg.h"

// Turns each raw I420, YUY2 or RGB picture into one JPEG image. The format handler records layout
// and size from the sink caps; the buffer handler checks each picture against them, gathers the
// parameters and calls pmf_jpeg_encode, which fetches its rows through fill_row. fill_row brings
// every layout to three bytes a pixel, so that the codec sees one row shape and does the chroma
// sampling itself. The codec is made on the way from NULL to READY and freed on the way back.
// Stopping clears the format, so a new stream has to bring caps before its first picture.
PMF_DEBUG_CATEGORY(pmf_jpegenc_debug);
#define PMF_CAT_DEFAULT pmf_jpegenc_debug

namespace {

PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("{ I420, YUY2 }") ";" PMF_VIDEO_CAPS_RGB));
PmfStaticPadTemplate src_factory = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("image/jpeg, width = (int) [ 1, 65535 ], height = (int) [ 1, 65535 ], "
                    "framerate = (fraction) [ 0/1, MAX ]"));

enum { PROP_0, PROP_QUALITY, PROP_IDCT_METHOD };
constexpr gint kDefaultQuality = 85;
constexpr gint kDefaultIdctMethod = PMF_IDCT_METHOD_ISLOW;

PmfJpegCodec *codec_of(PmfJpegEnc *enc) {
  return static_cast<PmfJpegCodec *>(enc->codec);
}

// A picture whose rows the encoder reads as full-resolution Y, Cb, Cr or R, G, B.
struct Picture {
  PmfVideoFormat format;
  int width, height;
  // Borrowed from the input buffer, which therefore has to be held until the encoding is over.
  const guint8 *data;
};

void fill_row(void *user_data, int y, unsigned char *row) {
  const auto *p = static_cast<const Picture *>(user_data);
  const PmfVideoFormat f = p->format;
  // The row number is widened before the multiplication, so that the offset of a row far down a
  // large picture is not computed in int.
  const guint8 *line = p->data + pmf_video_format_get_component_offset(f, 0, p->width, p->height) +
                       std::ptrdiff_t(y) * pmf_video_format_get_row_stride(f, 0, p->width);
  switch (f) {
    case PMF_VIDEO_FORMAT_I420: {
      // Chroma has half the rows and half the columns: rows 6 and 7 both read chroma row 3, and
      // pixels 4 and 5 both read sample 2. Each sample is thus repeated over a 2 x 2 block, the
      // same block that the encoder samples down again.
      const guint8 *u = p->data + pmf_video_format_get_component_offset(f, 1, p->width, p->height) +
                        std::ptrdiff_t(y / 2) * pmf_video_format_get_row_stride(f, 1, p->width);
      const guint8 *v = p->data + pmf_video_format_get_component_offset(f, 2, p->width, p->height) +
                        std::ptrdiff_t(y / 2) * pmf_video_format_get_row_stride(f, 2, p->width);
      for (int x = 0; x < p->width; x++) {
        row[3 * x] = line[x];
        row[3 * x + 1] = u[x / 2];
        row[3 * x + 2] = v[x / 2];
      }
      break;
    }
    case PMF_VIDEO_FORMAT_YUY2:
      for (int x = 0; x < p->width; x++) {
        // Four bytes hold two pixels as Y, Cb, Y, Cr. For pixel 5 the group starts at byte 8, its
        // luma is byte 10, and bytes 9 and 11 are the chroma it shares with pixel 4.
        const guint8 *pair = line + 4 * (x / 2);
        row[3 * x] = pair[2 * (x % 2)];
        row[3 * x + 1] = pair[1];
        row[3 * x + 2] = pair[3];
      }
      break;
    default:
      // RGB, the remaining format of the sink caps, already has the wanted shape. Only width x 3
      // bytes are copied, as the row has no room for padding that the stride may include.
      memcpy(row, line, std::size_t(p->width) * 3);
      break;
  }
}

}  // namespace

G_DEFINE_TYPE(PmfJpegEnc, pmf_jpeg_enc, PMF_TYPE_ENCODER)

namespace {

// Streaming thread.
gboolean pmf_jpeg_enc_set_format(PmfEncoder *base, PmfCaps *caps) noexcept {
  auto *enc = PMF_JPEG_ENC(base);
  PmfVideoFormat format;
  int width, height, fps_n = 0, fps_d = 1;
  // Caps without a format or a size are refused, while a missing frame rate is not a reason to
  // refuse them.
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
    return FALSE;
  pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d);
  PmfCaps *out = pmf_caps_new_simple("image/jpeg", "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                                     height, "framerate", PMF_TYPE_FRACTION, fps_n, fps_d, nullptr);
  const gboolean ok = pmf_pad_set_caps(PMF_ENCODER_SRC_PAD(enc), out);
  pmf_caps_unref(out);
  // The fields change only when the source pad has accepted the JPEG caps, so the picture handler
  // does not work with a size that was not announced downstream.
  if (ok) {
    enc->format = format;
    enc->width = width;
    enc->height = height;
  }
  return ok;
}

// Streaming thread.
PmfFlowReturn pmf_jpeg_enc_handle_buffer(PmfEncoder *base, PmfBuffer *in) noexcept {
  auto *enc = PMF_JPEG_ENC(base);
  // The width is 0 until caps have been accepted, and again after a stop.
  if (enc->width == 0) {
    pmf_buffer_unref(in);
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL), ("a picture came before the caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const auto format = PmfVideoFormat(enc->format);
  // fill_row computes its addresses from the caps alone and does not check them against the
  // buffer, so a short picture has to be caught here. A larger buffer passes, and its extra bytes
  // are not read.
  if (PMF_BUFFER_SIZE(in) < guint(pmf_video_format_get_size(format, enc->width, enc->height))) {
    pmf_buffer_unref(in);
    PMF_ELEMENT_ERROR(enc, STREAM, FORMAT, (NULL), ("the picture is smaller than its caps say"));
    return PMF_FLOW_ERROR;
  }
  PmfJpegEncodeParams params{};
  params.width = enc->width;
  params.height = enc->height;
  params.rgb = format == PMF_VIDEO_FORMAT_RGB;
  // The luma factors repeat the sampling that the source has: 2 x 2 for I420 and 2 x 1 for YUY2,
  // whose chroma has full height. For RGB rows the encoder uses its own 2 x 2 sampling instead of
  // these.
  params.h_samp = 2;
  params.v_samp = format == PMF_VIDEO_FORMAT_I420 ? 2 : 1;
  // Both settings are copied under one lock and stay fixed for this picture, even if the
  // application changes them during the encoding.
  pmf::object_lock(enc)->lock();
  params.quality = enc->quality;
  params.dct_method = enc->idct_method;
  pmf::object_lock(enc)->unlock();

  // A local variable is enough, as the rows are requested while the call below runs.
  Picture picture{format, enc->width, enc->height, PMF_BUFFER_DATA(in)};
  unsigned char *jpeg = nullptr;
  unsigned long size = 0;
  char message[PMF_JPEG_MESSAGE_LENGTH] = "";
  if (pmf_jpeg_encode(codec_of(enc), &params, fill_row, &picture, &jpeg, &size, message) != 0) {
    pmf_buffer_unref(in);
    PMF_ELEMENT_ERROR(enc, STREAM, ENCODE, (NULL), ("%s", message));
    return PMF_FLOW_ERROR;
  }
  // The codec returns memory that belongs to free(), so the bytes are copied into a buffer of the
  // framework and the original is released at once.
  PmfBuffer *out = pmf_buffer_new_and_alloc(guint(size));
  memcpy(PMF_BUFFER_DATA(out), jpeg, size);
  free(jpeg);
  // Caps are left out of the copy because the input's describe raw video; the JPEG caps come from
  // the source pad. The input is released only after its timestamps and flags have been taken
  // over.
  pmf_buffer_copy_metadata(out, in,
                           PmfBufferCopyFlags(PMF_BUFFER_COPY_TIMESTAMPS | PMF_BUFFER_COPY_FLAGS));
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(PMF_ENCODER_SRC_PAD(enc)));
  pmf_buffer_unref(in);
  return pmf_pad_push(PMF_ENCODER_SRC_PAD(enc), out);
}

// Application thread, after the pads stopped: the format goes with the stream.
gboolean pmf_jpeg_enc_stop(PmfEncoder *base) noexcept {
  auto *enc = PMF_JPEG_ENC(base);
  // A zero width makes the picture handler refuse data until new caps arrive.
  enc->format = enc->width = enc->height = 0;
  return TRUE;
}

// Application thread: the libjpeg encoder lives from READY on; the base class starts and
// stops the stream.
PmfStateChangeReturn pmf_jpeg_enc_change_state(PmfElement *element,
                                               PmfStateChange transition) noexcept {
  auto *enc = PMF_JPEG_ENC(element);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    // Made before the parent class acts, so that a failure here stops the change before the parent
    // has started anything.
    enc->codec = pmf_jpeg_codec_new();
    if (!enc->codec) {
      PMF_ELEMENT_ERROR(enc, LIBRARY, INIT, (NULL), ("cannot create a libjpeg encoder"));
      return PMF_STATE_CHANGE_FAILURE;
    }
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_jpeg_enc_parent_class)->change_state(element, transition);
  // Freed after the parent class has finished its part of the shutdown.
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL) {
    pmf_jpeg_codec_free(codec_of(enc));
    // Finalize also frees whatever this field holds, so the pointer must not outlive the codec.
    enc->codec = nullptr;
  }
  return ret;
}

void pmf_jpeg_enc_set_property(GObject *object, guint prop_id, const GValue *value,
                               GParamSpec *pspec) noexcept {
  auto *enc = PMF_JPEG_ENC(object);
  // Taken around the whole switch; the streaming thread reads both settings under the same lock.
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_QUALITY:
      enc->quality = g_value_get_int(value);
      break;
    case PROP_IDCT_METHOD:
      enc->idct_method = g_value_get_enum(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

void pmf_jpeg_enc_get_property(GObject *object, guint prop_id, GValue *value,
                               GParamSpec *pspec) noexcept {
  auto *enc = PMF_JPEG_ENC(object);
  pmf::object_lock(enc)->lock();
  switch (prop_id) {
    case PROP_QUALITY:
      g_value_set_int(value, enc->quality);
      break;
    case PROP_IDCT_METHOD:
      g_value_set_enum(value, enc->idct_method);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(enc)->unlock();
}

void pmf_jpeg_enc_finalize(GObject *object) {
  auto *enc = PMF_JPEG_ENC(object);
  // Covers an element that is destroyed while it still has a codec.
  pmf_jpeg_codec_free(codec_of(enc));
  G_OBJECT_CLASS(pmf_jpeg_enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_jpeg_enc_class_init(PmfJpegEncClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = pmf_jpeg_enc_finalize;
  gobject_class->set_property = pmf_jpeg_enc_set_property;
  gobject_class->get_property = pmf_jpeg_enc_get_property;
  // GObject holds a set value to the range given here, so the quality stays within the 0 to 100
  // that the codec's parameters ask for.
  g_object_class_install_property(
      gobject_class, PROP_QUALITY,
      g_param_spec_int("quality", "Quality", "Quality of encoding", 0, 100, kDefaultQuality,
                       GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_IDCT_METHOD,
      g_param_spec_enum("idct-method", "IDCT Method", "The IDCT algorithm to use",
                        PMF_TYPE_IDCT_METHOD, kDefaultIdctMethod,
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfEncoderClass *encoder_class = PMF_ENCODER_CLASS(klass);
  encoder_class->stop = pmf_jpeg_enc_stop;
  encoder_class->set_format = pmf_jpeg_enc_set_format;
  encoder_class->handle_buffer = pmf_jpeg_enc_handle_buffer;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_jpeg_enc_change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_set_details_simple(element_class, "JPEG image encoder", "Codec/Encoder/Image",
                                       "Encode images in JPEG format",
                                       "Plumora developers <dev@plumora.invalid>");
}

// Runs before any other thread can know the object, so the guarded fields are set without the
// lock. The width and the codec pointer start as zero from GObject's cleared instance, which is
// what the caps check relies on.
static void pmf_jpeg_enc_init(PmfJpegEnc *enc) PMF_NO_THREAD_SAFETY_ANALYSIS {
  enc->quality = kDefaultQuality;
  enc->idct_method = kDefaultIdctMethod;
}
