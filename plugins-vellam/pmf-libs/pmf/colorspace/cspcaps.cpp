// The converter elements' caps: offering every format for given caps, reading one side of a
// conversion, and setting up the converter for a pair.

#include <pmf/colorspace/cspcaps.h>

#include <pmf/cxx/ref.h>

#include <cstring>
#include <vector>

namespace pmf::colorspace {

namespace {

// The names the caps transformation looks for, interned once.
struct Names {
  GQuark rgb = g_quark_from_static_string("video/x-raw-rgb");
  GQuark yuv = g_quark_from_static_string("video/x-raw-yuv");
  GQuark alpha_mask = g_quark_from_static_string("alpha_mask");
};

const Names &names() {
  static const Names interned;
  return interned;
}

// RGB with an alpha mask, or the one YUV format with alpha the element takes first.
bool has_alpha(const PmfStructure *s) {
  const Names &n = names();
  const GQuark name = pmf_structure_get_name_id(s);
  if (name == n.rgb)
    return pmf_structure_id_has_field(s, n.alpha_mask);
  guint32 fourcc = 0;
  return name == n.yuv && pmf_structure_get_fourcc(s, "format", &fourcc) &&
         fourcc == PMF_MAKE_FOURCC('A', 'Y', 'U', 'V');
}

// |caps| with its first structure in every kind of raw video: as YUV without the format
// fields in place, and, appended after the other structures, as RGB and as gray without the
// YUV-only fields too (transfer full).
PmfCaps *every_kind_of(const PmfCaps *caps) {
  PmfCaps *kinds = pmf_caps_copy(caps);
  PmfStructure *yuv = pmf_caps_get_structure(kinds, 0);
  pmf_structure_set_name(yuv, "video/x-raw-yuv");
  pmf_structure_remove_fields(yuv, "format", "endianness", "depth", "bpp", "red_mask", "green_mask",
                              "blue_mask", "alpha_mask", "palette_data", "color-matrix", NULL);
  PmfStructure *rgb = pmf_structure_copy(yuv);
  pmf_structure_set_name(rgb, "video/x-raw-rgb");
  pmf_structure_remove_fields(rgb, "color-matrix", "chroma-site", NULL);
  PmfStructure *gray = pmf_structure_copy(rgb);
  pmf_structure_set_name(gray, "video/x-raw-gray");
  pmf_caps_append_structure(kinds, rgb);
  pmf_caps_append_structure(kinds, gray);
  return kinds;
}

}  // namespace

void intern_names() {
  names();
}

PmfCaps *transform_caps(const PmfCaps *caps, const PmfCaps *templ) {
  PmfCaps *result = pmf_caps_copy(caps);
  if (pmf_caps_is_any(caps) || pmf_caps_is_empty(caps))
    return result;

  CapsRef wanted(kAdopt, every_kind_of(caps));

  // One structure per format, so that each format is an alpha one or not.
  CapsRef possible(kAdopt, pmf_caps_intersect(wanted.get(), templ));
  CapsRef formats(kAdopt, pmf_caps_normalize(possible.get()));
  std::vector<PmfStructure *> alpha, opaque;
  for (guint i = 0; i < pmf_caps_get_size(formats.get()); ++i) {
    PmfStructure *s = pmf_caps_get_structure(formats.get(), i);
    (has_alpha(s) ? alpha : opaque).push_back(s);
  }
  const bool alpha_first = has_alpha(pmf_caps_get_structure(caps, 0));
  for (const auto *list :
       alpha_first ? std::vector{&alpha, &opaque} : std::vector{&opaque, &alpha}) {
    for (PmfStructure *s : *list)
      pmf_caps_append_structure(result, pmf_structure_copy(s));
  }
  return result;
}

ColorSpaceColorSpec color_spec_of(const PmfCaps *caps, PmfVideoFormat format) {
  if (pmf_video_format_is_rgb(format))
    return COLOR_SPEC_RGB;
  if (!pmf_video_format_is_yuv(format))
    return COLOR_SPEC_GRAY;
  const char *matrix = pmf_video_parse_caps_color_matrix(caps);
  if (matrix && g_str_equal(matrix, "hdtv"))
    return COLOR_SPEC_YUV_BT709;
  if (matrix && g_str_equal(matrix, "jpeg"))
    return COLOR_SPEC_YUV_JPEG;
  return COLOR_SPEC_YUV_BT470_6;
}

const char *read_side(const PmfCaps *caps, Side &side) {
  if (!pmf_video_format_parse_caps(caps, &side.format, &side.width, &side.height))
    return "did not specify width or height";
  if (!pmf_video_parse_caps_framerate(caps, &side.fps_n, &side.fps_d))
    return "did not specify framerate";
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  side.has_par = pmf_structure_has_field(s, "pixel-aspect-ratio") &&
                 pmf_video_parse_caps_pixel_aspect_ratio(caps, &side.par_n, &side.par_d);
  side.has_interlaced = pmf_structure_has_field(s, "interlaced") &&
                        pmf_video_format_parse_caps_interlaced(caps, &side.interlaced);
  side.spec = color_spec_of(caps, side.format);
  return nullptr;
}

namespace {

bool same_fraction(int a_n, int a_d, int b_n, int b_d) {
  return static_cast<gint64>(a_n) * b_d == static_cast<gint64>(b_n) * a_d;
}

}  // namespace

bool sides_match(const Side &in, const Side &out) {
  if (in.width != out.width || in.height != out.height ||
      !same_fraction(in.fps_n, in.fps_d, out.fps_n, out.fps_d))
    return false;
  if (in.has_par && out.has_par && !same_fraction(in.par_n, in.par_d, out.par_n, out.par_d))
    return false;
  return !(in.has_interlaced && out.has_interlaced && !in.interlaced != !out.interlaced);
}

namespace {

// The size of a palette in caps and in the converter: 256 entries 0xAARRGGBB.
constexpr guint kPaletteSize = 256 * sizeof(guint32);

// Gives the output caps the converter's palette; nullptr on success, else the reason.
const char *announce_palette(ColorspaceConvert *convert, PmfCaps *outcaps) {
  if (PMF_CAPS_REFCOUNT_VALUE(outcaps) != 1)
    return "cannot put the palette on the output caps";
  MiniObjectRef<PmfBuffer> palette(kAdopt, pmf_buffer_new_and_alloc(kPaletteSize));
  memcpy(PMF_BUFFER_DATA(palette.get()), colorspace_convert_get_palette(convert), kPaletteSize);
  pmf_caps_set_simple(outcaps, "palette_data", PMF_TYPE_BUFFER, palette.get(), NULL);
  return nullptr;
}

// Gives the converter the input caps' palette; nullptr on success, else the reason.
const char *take_palette(ColorspaceConvert *convert, PmfCaps *incaps) {
  MiniObjectRef<PmfBuffer> palette(kAdopt, pmf_video_parse_caps_palette(incaps));
  if (!palette || PMF_BUFFER_SIZE(palette.get()) < kPaletteSize)
    return "invalid palette";
  colorspace_convert_set_palette(convert,
                                 reinterpret_cast<const guint32 *>(PMF_BUFFER_DATA(palette.get())));
  return nullptr;
}

}  // namespace

const char *configure(PmfCaps *incaps, PmfCaps *outcaps, Setup &setup) {
  Side &in = setup.in;
  Side &out = setup.out;
  if (const char *error = read_side(incaps, in))
    return error;
  if (const char *error = read_side(outcaps, out))
    return error;
  if (!sides_match(in, out))
    return "input and output formats do not match";

  setup.convert =
      colorspace_convert_new(out.format, out.spec, in.format, in.spec, in.width, in.height);
  if (setup.convert)
    colorspace_convert_set_interlaced(setup.convert, in.interlaced);
  // Equal caps pass through: nothing is converted, so any pair will do.
  if (pmf_caps_is_equal(incaps, outcaps))
    return nullptr;
  if (!setup.convert)
    return "cannot convert between these formats";
  if (in.format == PMF_VIDEO_FORMAT_RGB8_PALETTED) {
    if (out.format == PMF_VIDEO_FORMAT_RGB8_PALETTED)
      return "input and output formats do not match";
    if (const char *error = take_palette(setup.convert, incaps))
      return error;
  }
  if (!colorspace_convert_can_convert(setup.convert))
    return "cannot convert between these formats";
  if (out.format == PMF_VIDEO_FORMAT_RGB8_PALETTED)
    return announce_palette(setup.convert, outcaps);
  return nullptr;
}

}  // namespace pmf::colorspace
