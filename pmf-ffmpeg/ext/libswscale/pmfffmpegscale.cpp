// "ffvideoscale": video scaling through libswscale.
#include "pmf-ffmpeg/ext/libswscale/pmfffmpegscale.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/video/video.h>

#include <cstring>

// Scales raw video frames by wrapping a libswscale context in a base-transform element.
// Negotiation comes first: the caps functions offer other sizes for a given format, and set_caps
// then turns the agreed pair into pixel formats, strides, plane offsets and a context kept in the
// instance. The per-frame function only reads that state and refuses to run without a context.
// Stopping or finalizing the element drops the context, and new caps replace it.
PMF_DEBUG_CATEGORY(ffmpegscale_debug);
#define PMF_CAT_DEFAULT ffmpegscale_debug

namespace {

// The alpha argument is pasted straight after the blue mask, so it is either empty or brings its
// own leading comma. The closing semicolon lets entries be joined by plain string concatenation.
#define FF_RGB_CAPS(bpp, depth, red, green, blue, alpha)                                 \
  "video/x-raw-rgb, bpp = (int) " bpp ", depth = (int) " depth                           \
  ", endianness = (int) BIG_ENDIAN, red_mask = (int) " red ", green_mask = (int) " green \
  ", blue_mask = (int) " blue alpha                                                      \
  ", width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]; "

constexpr const char kTemplateCaps[] =
    FF_RGB_CAPS("24", "24", "0x00FF0000", "0x0000FF00", "0x000000FF", "")
    FF_RGB_CAPS("24", "24", "0x000000FF", "0x0000FF00", "0x00FF0000", "")
    FF_RGB_CAPS("32", "24", "0xFF000000", "0x00FF0000", "0x0000FF00", "")
    FF_RGB_CAPS("32", "24", "0x0000FF00", "0x00FF0000", "0xFF000000", "")
    FF_RGB_CAPS("32", "32", "0xFF000000", "0x00FF0000", "0x0000FF00", ", alpha_mask = (int) 0x000000FF")
    FF_RGB_CAPS("32", "32", "0x0000FF00", "0x00FF0000", "0xFF000000", ", alpha_mask = (int) 0x000000FF")
    "video/x-raw-yuv, format = (fourcc) { I420, YUY2, UYVY, Y41B, Y42B }, width = (int) [ 1, max ], "
    "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]";

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));

// GObject property ids start at 1, so 0 is only a placeholder.
enum { PROP_0, PROP_METHOD };
// Position in the flag table below and value in the method enum alike: 2 is bicubic.
constexpr int kDefaultMethod = 2;

// The libswscale flag of each method.
constexpr int pmf_ffmpegscale_method_flags[] = {
    SWS_FAST_BILINEAR, SWS_BILINEAR, SWS_BICUBIC, SWS_X,       SWS_POINT,  SWS_AREA,
    SWS_BICUBLIN,      SWS_GAUSS,    SWS_SINC,    SWS_LANCZOS, SWS_SPLINE,
};

// Clearing the pointer makes repeated calls harmless, since set_caps, stop and finalize all come
// here, and it is also how transform sees that nothing is negotiated.
void free_context(PmfFFMpegScale *scale) {
  if (scale->ctx != nullptr)
    sws_freeContext(scale->ctx);
  scale->ctx = nullptr;
}

}  // namespace

// The macro declares the class_init and init functions at file scope and defines
// pmf_ffmpegscale_parent_class, so those two functions have to stay outside the anonymous
// namespace.
G_DEFINE_TYPE(PmfFFMpegScale, pmf_ffmpegscale, PMF_TYPE_BASE_TRANSFORM)

GType pmf_ffmpeg_video_scale_method_get_type(void) {
  // The values index pmf_ffmpegscale_method_flags, so both lists must keep the same order and
  // length: 9, "lanczos", picks SWS_LANCZOS. A new method needs an entry in each.
  static const GEnumValue kMethods[] = {
      {0, "Fast Bilinear", "fast-bilinear"},
      {1, "Bilinear", "bilinear"},
      {2, "Bicubic", "bicubic"},
      {3, "Experimental", "experimental"},
      {4, "Nearest Neighbour", "nearest-neighbour"},
      {5, "Area", "area"},
      {6, "Luma Bicubic / Chroma Linear", "bicubic-lin"},
      {7, "Gauss", "gauss"},
      {8, "SincR", "sincr"},
      {9, "Lanczos", "lanczos"},
      {10, "Natural Bicubic Spline", "bicubic-spline"},
      {0, nullptr, nullptr},
  };
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFFMpegVideoScaleMethod", kMethods);
}

// Maps caps of exactly one structure to an AVPixelFormat, or to -1 when libswscale has no match
// listed here; set_caps refuses the caps on -1.
int pmf_ffmpeg_caps_to_pixfmt(const PmfCaps *caps) {
  g_return_val_if_fail(pmf_caps_get_size(caps) == 1, -1);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  if (pmf_structure_has_name(s, "video/x-raw-yuv")) {
    guint32 fourcc;
    if (!pmf_structure_get_fourcc(s, "format", &fourcc))
      return -1;
    switch (fourcc) {
      case PMF_MAKE_FOURCC('I', '4', '2', '0'):
        return AV_PIX_FMT_YUV420P;
      case PMF_MAKE_FOURCC('Y', 'U', 'Y', '2'):
        return AV_PIX_FMT_YUYV422;
      case PMF_MAKE_FOURCC('Y', '4', '2', 'B'):
        return AV_PIX_FMT_YUV422P;
      case PMF_MAKE_FOURCC('Y', 'U', 'V', '9'):
        return AV_PIX_FMT_YUV410P;
      case PMF_MAKE_FOURCC('Y', '4', '1', 'B'):
        return AV_PIX_FMT_YUV411P;
      case PMF_MAKE_FOURCC('U', 'Y', 'V', 'Y'):
        return AV_PIX_FMT_UYVY422;
      default:
        return -1;
    }
  }
  if (!pmf_structure_has_name(s, "video/x-raw-rgb"))
    return -1;
  int bpp, endianness, red_mask = 0;
  // 4321 is the big-endian marker. Only with that byte order does a mask read from left to right
  // as bytes in memory, which the comparisons below rely on.
  if (!pmf_structure_get_int(s, "bpp", &bpp) ||
      !pmf_structure_get_int(s, "endianness", &endianness) || endianness != 4321) {
    return -1;
  }
  const bool has_red = pmf_structure_get_int(s, "red_mask", &red_mask);
  // RGB caps without a red mask can only be paletted, which is accepted at 8 bits per pixel.
  if (!has_red)
    return bpp == 8 ? AV_PIX_FMT_PAL8 : -1;
  // Caps store masks as signed integers, so 0xFF000000 arrives negative; the cast lets it match
  // the unsigned constants.
  const guint32 red = static_cast<guint32>(red_mask);
  // Red in the last byte means BGR; any other mask at this depth is taken as RGB.
  if (bpp == 24)
    return red == 0x000000FF ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24;
  if (bpp == 32) {
    // The position of red alone decides: 0x0000FF00 is the third byte in memory, hence BGRA. The
    // other masks are not read, so formats with padding and with alpha map to the same value.
    switch (red) {
      case 0x00FF0000:
        return AV_PIX_FMT_ARGB;
      case 0xFF000000:
        return AV_PIX_FMT_RGBA;
      case 0x0000FF00:
        return AV_PIX_FMT_BGRA;
      case 0x000000FF:
        return AV_PIX_FMT_ABGR;
      default:
        return -1;
    }
  }
  return -1;
}

namespace {

// Builds what the other pad may carry, the same way for both directions: first the given caps,
// then the same format at any size, then the YUV, gray and RGB families with their format details
// removed. Caps with a pixel-aspect-ratio start with up to three structures, and three families of
// copies bring the list to at most twelve.
PmfCaps *transform_caps(PmfBaseTransform *trans, PmfPadDirection, PmfCaps *caps) noexcept {
  g_return_val_if_fail(PMF_CAPS_IS_SIMPLE(caps), nullptr);
  PmfCaps *ret = pmf_caps_copy(caps);
  PmfStructure *structure = pmf_structure_copy(pmf_caps_get_structure(ret, 0));
  pmf_structure_set(structure, "width", PMF_TYPE_INT_RANGE, 1, G_MAXINT, "height",
                    PMF_TYPE_INT_RANGE, 1, G_MAXINT, nullptr);
  // A copy goes in because the structure is changed again and freed further down.
  pmf_caps_merge_structure(ret, pmf_structure_copy(structure));
  // Only caps that state a pixel aspect ratio get a variant with a free one, which allows a size
  // change that does not keep the picture's proportions.
  if (pmf_structure_has_field(structure, "pixel-aspect-ratio")) {
    pmf_structure_set(structure, "pixel-aspect-ratio", PMF_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1,
                      nullptr);
    pmf_caps_merge_structure(ret, pmf_structure_copy(structure));
  }
  pmf_structure_free(structure);

  PmfCaps *any = pmf_caps_copy(ret);
  for (guint n = 0; n < pmf_caps_get_size(any); n++) {
    PmfStructure *s = pmf_caps_get_structure(any, n);
    pmf_structure_set_name(s, "video/x-raw-yuv");
    // These fields describe one particular layout; left in place they would tie the renamed
    // structures to the input's format.
    pmf_structure_remove_fields(s, "format", "endianness", "depth", "bpp", "red_mask", "green_mask",
                                "blue_mask", "alpha_mask", "palette_data", nullptr);
  }
  // Both copies are taken while the list holds just the stripped structures; copying after the
  // appends below would duplicate entries.
  PmfCaps *gray = pmf_caps_copy(any);
  PmfCaps *rgb = pmf_caps_copy(any);
  for (guint n = 0; n < pmf_caps_get_size(gray); n++)
    pmf_structure_set_name(pmf_caps_get_structure(gray, n), "video/x-raw-gray");
  for (guint n = 0; n < pmf_caps_get_size(rgb); n++)
    pmf_structure_set_name(pmf_caps_get_structure(rgb, n), "video/x-raw-rgb");
  pmf_caps_append(any, gray);
  pmf_caps_append(any, rgb);
  pmf_caps_append(ret, any);
  PMF_DEBUG_OBJECT(trans, "returning caps: %" PMF_PTR_FORMAT, ret);
  return ret;
}

void fixate_caps(PmfBaseTransform *trans, PmfPadDirection, PmfCaps *caps,
                 PmfCaps *othercaps) noexcept {
  pmf_video_fixate_scaled_caps(PMF_ELEMENT(trans), caps, othercaps);
}

// Gives the bytes of one frame, measured by the same family of framework functions that
// plane_layout uses. The size is left unset when the caps cannot be parsed.
gboolean get_unit_size(PmfBaseTransform *, PmfCaps *caps, guint *size) noexcept {
  PmfVideoFormat format;
  int width, height;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
    return FALSE;
  *size = pmf_video_format_get_size(format, width, height);
  return TRUE;
}

void plane_layout(PmfVideoFormat format, int width, int height, int *stride, int *offset) {
  for (int c = 0; c < 3; c++) {
    stride[c] = pmf_video_format_get_row_stride(format, c, width);
    offset[c] = pmf_video_format_get_component_offset(format, c, width, height);
    // Offsets of 0 to 2 are byte positions inside a packed pixel, not planes, and become 0, which
    // transform reads as no separate plane. Packed RGB with 0, 1, 2 gives 0, 0, 0, while the
    // second plane of a 320x240 I420 frame, at 320 * 240 = 76800, is kept.
    if (offset[c] < 3)
      offset[c] = 0;
  }
}

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  PmfFFMpegScale *scale = PMF_FFMPEGSCALE(trans);
  // The method is used as an index into the flag table below.
  g_return_val_if_fail(scale->method < static_cast<int>(G_N_ELEMENTS(pmf_ffmpegscale_method_flags)),
                       FALSE);
  // Dropping the old context first means that any refusal below leaves none behind, so transform
  // cannot go on with settings from earlier caps.
  free_context(scale);
  PmfVideoFormat in_format = PMF_VIDEO_FORMAT_UNKNOWN, out_format = PMF_VIDEO_FORMAT_UNKNOWN;
  const bool parsed =
      pmf_video_format_parse_caps(incaps, &in_format, &scale->in_width, &scale->in_height) &&
      pmf_video_format_parse_caps(outcaps, &out_format, &scale->out_width, &scale->out_height);
  // Each side is described twice: the framework's format gives strides and offsets, the libav
  // format goes to libswscale. Both have to be known.
  scale->in_pixfmt = pmf_ffmpeg_caps_to_pixfmt(incaps);
  scale->out_pixfmt = pmf_ffmpeg_caps_to_pixfmt(outcaps);
  if (!parsed || scale->in_pixfmt == -1 || scale->out_pixfmt == -1 ||
      in_format == PMF_VIDEO_FORMAT_UNKNOWN || out_format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_DEBUG_OBJECT(scale, "refused caps %" PMF_PTR_FORMAT, incaps);
    return FALSE;
  }
  PMF_DEBUG_OBJECT(scale, "format %d => %d, from=%dx%d -> to=%dx%d", scale->in_pixfmt,
                   scale->out_pixfmt, scale->in_width, scale->in_height, scale->out_width,
                   scale->out_height);
  plane_layout(in_format, scale->in_width, scale->in_height, scale->in_stride, scale->in_offset);
  plane_layout(out_format, scale->out_width, scale->out_height, scale->out_stride,
               scale->out_offset);
  // This libswscale takes no CPU-capability flags: the method's flag alone.
  scale->ctx = sws_getContext(
      scale->in_width, scale->in_height, static_cast<AVPixelFormat>(scale->in_pixfmt),
      scale->out_width, scale->out_height, static_cast<AVPixelFormat>(scale->out_pixfmt),
      pmf_ffmpegscale_method_flags[scale->method], nullptr, nullptr, nullptr);
  // Unsuitable caps are refused quietly above, but a context that cannot be created is posted as
  // an element error.
  if (scale->ctx == nullptr) {
    PMF_ELEMENT_ERROR(scale, LIBRARY, INIT, (nullptr), (nullptr));
    return FALSE;
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfFFMpegScale *scale = PMF_FFMPEGSCALE(trans);
  if (scale->ctx == nullptr)
    return PMF_FLOW_NOT_NEGOTIATED;
  // The first plane is always set; the other two stay NULL for formats whose offsets plane_layout
  // reduced to 0.
  const guint8 *in[3] = {PMF_BUFFER_DATA(inbuf) + scale->in_offset[0], nullptr, nullptr};
  guint8 *out[3] = {PMF_BUFFER_DATA(outbuf) + scale->out_offset[0], nullptr, nullptr};
  for (int c = 1; c < 3; c++) {
    if (scale->in_offset[c] != 0)
      in[c] = PMF_BUFFER_DATA(inbuf) + scale->in_offset[c];
    if (scale->out_offset[c] != 0)
      out[c] = PMF_BUFFER_DATA(outbuf) + scale->out_offset[c];
  }
  // The slice starts at row 0 and spans the full input height, so each call scales a whole frame;
  // the result is the number of output rows written.
  const int lines =
      sws_scale(scale->ctx, in, scale->in_stride, 0, scale->in_height, out, scale->out_stride);
  if (lines <= 0) {
    // A scaler that wrote nothing is an error, not a frame.
    PMF_ELEMENT_ERROR(scale, LIBRARY, FAILED, (nullptr),
                      ("libswscale could not scale the frame (%d)", lines));
    return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_OK;
}

gboolean src_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  PmfFFMpegScale *scale = PMF_FFMPEGSCALE(trans);
  // The call may hand back a different event, so only the returned pointer is passed on to the
  // parent class.
  event = pmf_video_scale_navigation_event(event, scale->in_width, scale->in_height,
                                           scale->out_width, scale->out_height);
  return PMF_BASE_TRANSFORM_CLASS(pmf_ffmpegscale_parent_class)->src_event(trans, event);
}

gboolean stop(PmfBaseTransform *trans) noexcept {
  PmfFFMpegScale *scale = PMF_FFMPEGSCALE(trans);
  free_context(scale);
  // The recorded sizes remain, but without a context they are not used for scaling until set_caps
  // writes new ones.
  scale->in_pixfmt = scale->out_pixfmt = -1;
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id != PROP_METHOD) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  // The flag is read when set_caps creates the context, so a change made while streaming takes
  // effect at the next negotiation.
  PMF_FFMPEGSCALE(object)->method = g_value_get_enum(value);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id != PROP_METHOD) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  g_value_set_enum(value, PMF_FFMPEGSCALE(object)->method);
}

void finalize(GObject *object) noexcept {
  PmfFFMpegScale *scale = PMF_FFMPEGSCALE(object);
  // An element can be destroyed without having been stopped, so the context is released here as
  // well, before the parent's finalize runs.
  free_context(scale);
  scale->in_pixfmt = scale->out_pixfmt = -1;
  G_OBJECT_CLASS(pmf_ffmpegscale_parent_class)->finalize(object);
}

}  // namespace

static void pmf_ffmpegscale_class_init(PmfFFMpegScaleClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  auto *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_METHOD,
      g_param_spec_enum("method", "method", "method", pmf_ffmpeg_video_scale_method_get_type(),
                        kDefaultMethod,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(
      element_class, "FFMPEG Scale element", "Filter/Converter/Video",
      "Converts video from one resolution to another", "Plumora developers <dev@plumora.invalid>");
  trans_class->stop = stop;
  trans_class->transform_caps = transform_caps;
  trans_class->fixate_caps = fixate_caps;
  trans_class->get_unit_size = get_unit_size;
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
  trans_class->src_event = src_event;
  // With equal caps on both sides there is nothing to scale, and the base class can forward
  // buffers without calling transform.
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_ffmpegscale_init(PmfFFMpegScale *scale) {
  scale->in_pixfmt = scale->out_pixfmt = -1;
  // GObject does not apply a property's declared default by itself, so it is set here from the
  // constant that the property also declares.
  scale->method = kDefaultMethod;
}
