// "cogcolorspace": YCbCr/RGB format conversion through the fast-path kernels or a chain of cog
// virtual frames.
#include "plugins-teskor/ext/cog/pmfcogcolorspace.h"

#include <pmf/video/video.h>

#include <cstring>

#include "plugins-teskor/ext/cog/cogcolorspace_fastpath.h"
#include "plugins-teskor/ext/cog/cogutils.h"
#include "plugins-teskor/ext/cog/cogvirtframe.h"

// Converts a picture between pixel formats without changing its size. Negotiation offers every YUV
// or RGB format at the given size, and each buffer's own caps then decide the conversion, so no
// format is kept in the instance. A direct kernel is tried first; otherwise lazy stages are
// linked, with matrix and chroma steps ordered so that colour maths sees full-resolution chroma,
// and one final render pulls the lines through. The quality setting is the one state shared
// between threads.
PMF_DEBUG_CATEGORY(pmf_cogcolorspace_debug);
#define PMF_CAT_DEFAULT pmf_cogcolorspace_debug

namespace {

// Masks are read as big-endian words, so the highest byte is first in memory: a red mask of
// 0xFF000000 puts red in byte 0, and 0x0000FF00 puts it in byte 2. The alpha argument is pasted
// straight after the blue mask, so it has to bring its own leading comma and field name.
#define COG_RGB32_CAPS(depth, red, green, blue, alpha)                                    \
  "video/x-raw-rgb, bpp = (int) 32, depth = (int) " depth                                 \
  ", endianness = (int) BIG_ENDIAN, "                                                     \
  "red_mask = (int) " red ", green_mask = (int) " green ", blue_mask = (int) " blue alpha \
  ", width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]"

constexpr const char kTemplateCaps[] =
    "video/x-raw-yuv, format = (fourcc) { I420, YV12, YUY2, UYVY, AYUV, Y42B, Y444, v216, v210 }, "
    "width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ];"
    COG_RGB32_CAPS("24", "0xFF000000", "0x00FF0000", "0x0000FF00", "") ";"
    COG_RGB32_CAPS("24", "0x0000FF00", "0x00FF0000", "0xFF000000", "") ";"
    COG_RGB32_CAPS("24", "0x00FF0000", "0x0000FF00", "0x000000FF", "") ";"
    COG_RGB32_CAPS("24", "0x000000FF", "0x0000FF00", "0x00FF0000", "") ";"
    COG_RGB32_CAPS("32", "0xFF000000", "0x00FF0000", "0x0000FF00", ", alpha_mask = (int) 0x000000FF") ";"
    COG_RGB32_CAPS("32", "0x0000FF00", "0x00FF0000", "0xFF000000", ", alpha_mask = (int) 0x000000FF") ";"
    COG_RGB32_CAPS("32", "0x00FF0000", "0x0000FF00", "0x000000FF", ", alpha_mask = (int) 0xFF000000") ";"
    COG_RGB32_CAPS("32", "0x000000FF", "0x0000FF00", "0x00FF0000", ", alpha_mask = (int) 0xFF000000");

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));

// GObject property ids start at 1, so the zero entry is only a placeholder.
enum { PROP_0, PROP_QUALITY };
// The lowest value that passes both quality tests in the transform (3 and 5).
constexpr int kDefaultQuality = 5;

}  // namespace

G_DEFINE_TYPE(PmfCogcolorspace, pmf_cogcolorspace, PMF_TYPE_BASE_TRANSFORM)

namespace {

// Gives the same answer for both directions: width, height and framerate survive, while everything
// that describes the pixel format or colour is dropped, so the other side may choose it freely.
// The input caps are left alone; work is done on copies.
PmfCaps *pmf_cogcolorspace_transform_caps(PmfBaseTransform *, PmfPadDirection,
                                          PmfCaps *caps) noexcept {
  PmfCaps *yuv = pmf_caps_copy(caps);
  for (guint n = 0; n < pmf_caps_get_size(yuv); n++) {
    PmfStructure *s = pmf_caps_get_structure(yuv, n);
    pmf_structure_set_name(s, "video/x-raw-yuv");
    // The list of names is variadic and needs the closing null pointer.
    pmf_structure_remove_fields(s, "format", "endianness", "depth", "bpp", "red_mask", "green_mask",
                                "blue_mask", "alpha_mask", "palette_data", "color-matrix",
                                "chroma-site", nullptr);
  }
  // Once stripped, entries that differed only in format are equal and can merge. The full
  // template, one YUV and eight RGB entries, shrinks to one here, so the RGB copy made next adds
  // just one more.
  pmf_caps_do_simplify(yuv);
  PmfCaps *rgb = pmf_caps_copy(yuv);
  for (guint n = 0; n < pmf_caps_get_size(rgb); n++)
    pmf_structure_set_name(pmf_caps_get_structure(rgb, n), "video/x-raw-rgb");
  pmf_caps_append(yuv, rgb);
  return yuv;
}

// Bytes in one picture of these caps; I420 at 320x240 gives 76800 + 2 * 19200 = 115200. Caps that
// do not parse yield FALSE and leave the size unwritten.
gboolean pmf_cogcolorspace_get_unit_size(PmfBaseTransform *, PmfCaps *caps, guint *size) noexcept {
  PmfVideoFormat format;
  int width, height;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
    return FALSE;
  *size = pmf_video_format_get_size(format, width, height);
  return TRUE;
}

// Only the exact string "hdtv" selects the HDTV matrix; a missing or different value falls back to
// SDTV.
CogColorMatrix color_matrix_of(PmfCaps *caps) {
  const char *s = pmf_video_parse_caps_color_matrix(caps);
  return s != nullptr && std::strcmp(s, "hdtv") == 0 ? COG_COLOR_MATRIX_HDTV
                                                     : COG_COLOR_MATRIX_SDTV;
}

// Missing siting counts as JPEG, and any string other than "jpeg" counts as MPEG-2, so absent and
// unknown values are treated differently here.
CogChromaSite chroma_site_of(PmfCaps *caps) {
  const char *s = pmf_video_parse_caps_chroma_site(caps);
  return s == nullptr || std::strcmp(s, "jpeg") == 0 ? COG_CHROMA_SITE_JPEG : COG_CHROMA_SITE_MPEG2;
}

// Chooses the planar layout the chain must reach before packing. v210 and v216 map to the 8-bit
// 4:2:2 layout too. The default covers AYUV, Y444 and all RGB orders, which carry three
// full-resolution components.
CogFrameFormat planar_layout_of(PmfVideoFormat format) {
  switch (format) {
    case PMF_VIDEO_FORMAT_I420:
    case PMF_VIDEO_FORMAT_YV12:
      return COG_FRAME_FORMAT_U8_420;
    case PMF_VIDEO_FORMAT_YUY2:
    case PMF_VIDEO_FORMAT_UYVY:
    case PMF_VIDEO_FORMAT_Y42B:
    case PMF_VIDEO_FORMAT_YVYU:
    case PMF_VIDEO_FORMAT_v210:
    case PMF_VIDEO_FORMAT_v216:
      return COG_FRAME_FORMAT_U8_422;
    default:
      return COG_FRAME_FORMAT_U8_444;
  }
}

// Streaming thread.
PmfFlowReturn pmf_cogcolorspace_transform(PmfBaseTransform *base, PmfBuffer *inbuf,
                                          PmfBuffer *outbuf) noexcept {
  PmfCogcolorspace *csp = PMF_COGCOLORSPACE(base);
  PmfVideoFormat in_format, out_format;
  int width, height;
  // Both calls write the same width and height, so the output buffer's values remain. That is
  // sound because negotiation keeps the two sizes equal.
  if (!pmf_video_format_parse_caps(PMF_BUFFER_CAPS(inbuf), &in_format, &width, &height) ||
      !pmf_video_format_parse_caps(PMF_BUFFER_CAPS(outbuf), &out_format, &width, &height)) {
    return PMF_FLOW_ERROR;
  }
  // One copy is taken under the lock, so all stages of this picture use the same setting even if
  // the application changes it meanwhile.
  PMF_OBJECT_LOCK(csp);
  const int quality = csp->quality;
  PMF_OBJECT_UNLOCK(csp);

  const CogColorMatrix in_matrix = color_matrix_of(PMF_BUFFER_CAPS(inbuf));
  const CogColorMatrix out_matrix = color_matrix_of(PMF_BUFFER_CAPS(outbuf));
  const CogChromaSite in_site = chroma_site_of(PMF_BUFFER_CAPS(inbuf));
  const CogChromaSite out_site = chroma_site_of(PMF_BUFFER_CAPS(outbuf));

  CogFrame *frame, *out_frame;
  if (!pmf::cog::wrap_buffers(PMF_ELEMENT(base), inbuf, in_format, width, height, outbuf,
                              out_format, width, height, &frame, &out_frame)) {
    return PMF_FLOW_ERROR;
  }

  if (in_format == out_format) {
    std::memcpy(PMF_BUFFER_DATA(outbuf), PMF_BUFFER_DATA(inbuf), PMF_BUFFER_SIZE(outbuf));
  }

  // The kernels work on whole pairs of pixels and lines; odd sizes take the chain.
  pmf::cog::PictureConvert convert = (width % 2 == 0 && height % 2 == 0)
                                         ? pmf::cog::find_fastpath(in_format, out_format)
                                         : nullptr;
  // No stage has taken over either frame on this path, so both are released here.
  if (convert != nullptr) {
    convert(out_frame, frame);
    cog_frame_unref(frame);
    cog_frame_unref(out_frame);
    return PMF_FLOW_OK;
  }
  PMF_DEBUG_OBJECT(csp, "no fastpath match %d %d", in_format, out_format);

  const CogFrameFormat layout = planar_layout_of(out_format);
  const bool in_yuv = pmf_video_format_is_yuv(in_format);
  const bool out_yuv = pmf_video_format_is_yuv(out_format);
  // From here the chain owns the input frame; only the chain's last stage and the output frame are
  // released at the end.
  CogFrame *vf = cog_virt_frame_new_unpack(frame);
  // From RGB, the matrix goes first, while each pixel still has all three components, and chroma
  // is reduced afterwards. Quality 3 and up filters with 2 taps, lower values with 1.
  if (out_yuv && !in_yuv) {
    vf = cog_virt_frame_new_color_matrix_RGB_to_YCbCr(vf, out_matrix);
    vf = cog_virt_frame_new_subsample(vf, layout, out_site, quality >= 3 ? 2 : 1);
  } else if (out_yuv && in_yuv) {
    // The matrix stage needs chroma at every pixel, hence the detour through 4:4:4. When siting
    // and matrix both agree, chroma goes directly from the input layout to the output one, with 8
    // taps from quality 5 and 6 below.
    if (in_site != out_site || in_matrix != out_matrix) {
      vf = cog_virt_frame_new_subsample(vf, COG_FRAME_FORMAT_U8_444, in_site, quality >= 5 ? 8 : 6);
      vf = cog_virt_frame_new_color_matrix_YCbCr_to_YCbCr(vf, in_matrix, out_matrix);
    }
    vf = cog_virt_frame_new_subsample(vf, layout, in_site, quality >= 5 ? 8 : 6);
  } else if (!out_yuv && in_yuv) {
    // To RGB the order is reversed: the layout is 4:4:4 here, so chroma is brought to full
    // resolution before the matrix. The two thresholds are separate: quality 4 gives 2 taps with 6
    // bits, quality 5 gives 2 taps with 8.
    vf = cog_virt_frame_new_subsample(vf, layout, in_site, quality >= 3 ? 2 : 1);
    vf = cog_virt_frame_new_color_matrix_YCbCr_to_RGB(vf, in_matrix, quality >= 5 ? 8 : 6);
  }
  // RGB to RGB matches none of the branches and arrives here straight from unpacking, so just the
  // component order changes.
  vf = pmf::cog::pack_for_format(out_format, vf);
  // The pixel work happens in this call; the stages above were only linked together.
  cog_virt_frame_render(vf, out_frame);
  cog_frame_unref(vf);
  cog_frame_unref(out_frame);
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCogcolorspace *csp = PMF_COGCOLORSPACE(object);
  switch (prop_id) {
    case PROP_QUALITY:
      // Pairs with the locked read in the transform, so a new value takes effect with the next
      // picture that starts.
      PMF_OBJECT_LOCK(csp);
      csp->quality = g_value_get_int(value);
      PMF_OBJECT_UNLOCK(csp);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfCogcolorspace *csp = PMF_COGCOLORSPACE(object);
  switch (prop_id) {
    case PROP_QUALITY:
      PMF_OBJECT_LOCK(csp);
      g_value_set_int(value, csp->quality);
      PMF_OBJECT_UNLOCK(csp);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_cogcolorspace_class_init(PmfCogcolorspaceClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  auto *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  // The range is wider than the choices behind it: 0 to 2, 3 to 4 and 5 to 10 each build the same
  // chain.
  g_object_class_install_property(
      gobject_class, PROP_QUALITY,
      g_param_spec_int("quality", "Quality", "Quality", 0, 10, kDefaultQuality,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "YCbCr/RGB format conversion",
                                       "Filter/Converter/Video", "YCbCr/RGB format conversion",
                                       "Plumora developers <dev@plumora.invalid>");
  trans_class->transform_caps = PMF_DEBUG_FUNCPTR(pmf_cogcolorspace_transform_caps);
  trans_class->get_unit_size = PMF_DEBUG_FUNCPTR(pmf_cogcolorspace_get_unit_size);
  trans_class->transform = PMF_DEBUG_FUNCPTR(pmf_cogcolorspace_transform);
  // With identical caps on both sides there is nothing to convert, so buffers may pass through
  // untouched.
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_cogcolorspace_init(PmfCogcolorspace *csp) {
  // Must match the default declared for the property. No lock is needed, as the object is not yet
  // shared during construction.
  csp->quality = kDefaultQuality;
}
