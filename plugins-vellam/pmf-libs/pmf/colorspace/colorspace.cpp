// Creation, configuration and the generic line-by-line chain of the frame converter.

#include <pmf/colorspace/colorspace_private.h>

#include <orc/orc.h>
#include <pmf/pmfinfo.h>

#include <algorithm>

// Created by the colorspace module's init, which logs the element in it too.
PMF_DEBUG_CATEGORY(pmf_colorspace_debug);
#define PMF_CAT_DEFAULT pmf_colorspace_debug

namespace {

using pmf::colorspace::kLineSpare;

// Whether the pair of a format and its spec is one the converter works with; reports the
// first failed condition as a failed precondition of colorspace_convert_new.
bool check_format_spec(PmfVideoFormat format, ColorSpaceColorSpec spec, bool destination) {
  // Both wordings are kept because one check serves both sides: the warning has to quote the
  // condition with the caller's own parameter names, to_* or from_*.
  struct Condition {
    bool holds;
    const char *to_text;
    const char *from_text;
  };
  // The rows depend on each other: a gray format passes the first two whatever its spec, so only
  // the last one ties it to COLOR_SPEC_GRAY. The last row also rejects a format that is neither
  // RGB, YUV nor gray.
  const Condition conditions[] = {
      {!pmf_video_format_is_rgb(format) || spec == COLOR_SPEC_RGB,
       "!pmf_video_format_is_rgb (to_format) || to_spec == COLOR_SPEC_RGB",
       "!pmf_video_format_is_rgb (from_format) || from_spec == COLOR_SPEC_RGB"},
      {!pmf_video_format_is_yuv(format) || spec == COLOR_SPEC_YUV_BT709 ||
           spec == COLOR_SPEC_YUV_BT470_6 || spec == COLOR_SPEC_YUV_JPEG,
       "!pmf_video_format_is_yuv (to_format) || to_spec == COLOR_SPEC_YUV_BT709 || "
       "to_spec == COLOR_SPEC_YUV_BT470_6 || to_spec == COLOR_SPEC_YUV_JPEG",
       "!pmf_video_format_is_yuv (from_format) || from_spec == COLOR_SPEC_YUV_BT709 || "
       "from_spec == COLOR_SPEC_YUV_BT470_6 || from_spec == COLOR_SPEC_YUV_JPEG"},
      {pmf_video_format_is_rgb(format) || pmf_video_format_is_yuv(format) ||
           (pmf_video_format_is_gray(format) && spec == COLOR_SPEC_GRAY),
       "pmf_video_format_is_rgb (to_format) || pmf_video_format_is_yuv (to_format) || "
       "(pmf_video_format_is_gray (to_format) && to_spec == COLOR_SPEC_GRAY)",
       "pmf_video_format_is_rgb (from_format) || pmf_video_format_is_yuv (from_format) || "
       "(pmf_video_format_is_gray (from_format) && from_spec == COLOR_SPEC_GRAY)"},
  };
  // I420 with COLOR_SPEC_RGB, for example, passes the first row because it is not RGB, fails the
  // second, and is reported with the YUV text alone.
  for (const Condition &condition : conditions) {
    if (!condition.holds) {
      // Called directly rather than through g_return_if_fail, which would name this helper instead
      // of the public function in the message.
      g_return_if_fail_warning(G_LOG_DOMAIN, "colorspace_convert_new",
                               destination ? condition.to_text : condition.from_text);
      return false;
    }
  }
  return true;
}

// The fixed palette of an RGB8_PALETTED destination: a 6 x 6 x 6 colour cube, one
// transparent entry and opaque black.
std::unique_ptr<std::array<std::uint32_t, 256>> make_cube_palette() {
  constexpr std::uint32_t kLevels[6] = {0, 51, 102, 153, 204, 255};
  auto palette = std::make_unique<std::array<std::uint32_t, 256>>();
  // Red is the most significant digit of a base-6 index: r=5, g=0, b=0 gives entry 180,
  // 0xffff0000, and the last colour, white, is entry 215.
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b)
        (*palette)[36 * r + 6 * g + b] =
            0xff000000u | kLevels[r] << 16 | kLevels[g] << 8 | kLevels[b];
    }
  }
  (*palette)[216] = 0x00000000u;
  // Entries 217 to 255 are filled so that every value of an 8-bit index has a defined colour.
  std::fill(palette->begin() + 217, palette->end(), 0xff000000u);
  return palette;
}

// A format without a row leaves its 8-bit pointer alone; generic_chain_gap() reports the null
// later, so creation still succeeds.
void lookup_getput(ColorspaceConvert *convert) {
  if (const pmf::colorspace::LineRoutines *from =
          pmf::colorspace::find_line_routines(convert->from_format)) {
    convert->getline = from->getline;
    convert->getline16 = from->getline16;
  }
  if (const pmf::colorspace::LineRoutines *to =
          pmf::colorspace::find_line_routines(convert->to_format)) {
    convert->putline = to->putline;
    convert->putline16 = to->putline16;
  }
  PMF_DEBUG("get %p put %p", reinterpret_cast<void *>(convert->getline),
            reinterpret_cast<void *>(convert->putline));
  // From here on both 16-bit pointers are set, which is why generic_chain_gap() has no test for
  // them.
  if (!convert->getline16)
    convert->getline16 = pmf::colorspace::getline16_convert;
  if (!convert->putline16)
    convert->putline16 = pmf::colorspace::putline16_convert;
}

// Why the generic chain cannot write a frame, or nullptr when it can.
const char *generic_chain_gap(const ColorspaceConvert *convert) {
  if (!convert->getline)
    return "no getline";
  if (!convert->putline)
    return "no putline";
  if (!convert->matrix)
    return "no matrix";
  // Unlike the other gaps this one can close during the converter's life, once
  // colorspace_convert_set_palette() has been called.
  if (convert->from_format == PMF_VIDEO_FORMAT_RGB8_PALETTED && !convert->palette)
    return "no palette";
  return nullptr;
}

}  // namespace

void colorspace_convert_generic(ColorspaceConvert *convert, std::uint8_t *dest,
                                const std::uint8_t *src) {
  // Tested on each frame, before anything is written, because the palette may arrive between
  // frames.
  if (const char *gap = generic_chain_gap(convert)) {
    PMF_ERROR("%s", gap);
    return;
  }
  if (!convert->use_16bit) {
    for (int j = 0; j < convert->height; ++j) {
      convert->getline(convert, convert->tmpline.data(), src, j);
      convert->matrix(convert);
      convert->putline(convert, dest, convert->tmpline.data(), j);
    }
    return;
  }
  // Lines must run from the top down: vertical error propagation adds the low bytes left by line j
  // to line j + 1 through errline.
  for (int j = 0; j < convert->height; ++j) {
    convert->getline16(convert, convert->tmpline16.data(), src, j);
    convert->matrix16(convert);
    // Dithering has to sit between the matrix and the pack, since it works on the low bytes of the
    // final colour values that an 8-bit pack then drops. A null pointer means no dithering.
    if (convert->dither16)
      convert->dither16(convert, j);
    convert->putline16(convert, dest, convert->tmpline16.data(), j);
  }
}

ColorspaceConvert *colorspace_convert_new(PmfVideoFormat to_format, ColorSpaceColorSpec to_spec,
                                          PmfVideoFormat from_format, ColorSpaceColorSpec from_spec,
                                          int width, int height) {
  orc_init();
  if (!check_format_spec(to_format, to_spec, true) ||
      !check_format_spec(from_format, from_spec, false))
    return nullptr;
  g_return_val_if_fail(width > 0 && height > 0, nullptr);

  auto convert = std::make_unique<ColorspaceConvert>();
  convert->width = width;
  convert->height = height;
  convert->from_format = from_format;
  convert->to_format = to_format;
  convert->from_spec = from_spec;
  convert->to_spec = to_spec;
  convert->convert = colorspace_convert_generic;
  // One deep side is enough: a 10-bit source going to an 8-bit destination takes the 16-bit chain,
  // and this is the case where dithering matters.
  convert->use_16bit = pmf_video_format_get_component_depth(to_format, 0) > 8 ||
                       pmf_video_format_get_component_depth(from_format, 0) > 8;

  for (int c = 0; c < 4; ++c) {
    convert->dest_stride[c] = pmf_video_format_get_row_stride(to_format, c, width);
    convert->dest_offset[c] = pmf_video_format_get_component_offset(to_format, c, width, height);
    convert->src_stride[c] = pmf_video_format_get_row_stride(from_format, c, width);
    convert->src_offset[c] = pmf_video_format_get_component_offset(from_format, c, width, height);
  }
  // Component 0 of a packed format need not start at byte 0 (luma is the second byte of each pair
  // in UYVY), yet its row address serves as the start of the whole packed line. The offset is
  // therefore forced to 0.
  convert->dest_offset[0] = 0;
  convert->src_offset[0] = 0;
  for (int c = 0; c < 4; ++c) {
    PMF_DEBUG("%d: dest %d %d src %d %d", c, convert->dest_stride[c], convert->dest_offset[c],
              convert->src_stride[c], convert->src_offset[c]);
  }

  // The lookup compares formats and specs, so those fields must be filled in before this point.
  if (pmf::colorspace::FrameConvert fastpath = pmf::colorspace::lookup_fastpath(convert.get()))
    convert->convert = fastpath;
  // Needed even when a frame routine was found, because those routines finish odd columns and
  // lines through the line routines.
  lookup_getput(convert.get());
  pmf::colorspace::MatrixPair matrices = pmf::colorspace::find_matrix(from_spec, to_spec);
  // Either pointer is stored as found; a null matrix makes the generic chain refuse the frame.
  convert->matrix = matrices.matrix;
  convert->matrix16 = matrices.matrix16;

  // Four samples per pixel, with kLineSpare extra pixels of room at the end. The cast comes first
  // so that the arithmetic is done in size_t and not in int.
  const std::size_t samples = (static_cast<std::size_t>(width) + kLineSpare) * 4;
  convert->tmpline.assign(samples, 0);
  convert->tmpline16.assign(samples, 0);
  // Holds exactly the 4 * width samples dither_verterr() walks through, and starts at zero so that
  // the first line receives no error.
  convert->errline.assign(static_cast<std::size_t>(width) * 4, 0);
  convert->matrixrows.assign(static_cast<std::size_t>(width) * 3, 0);
  convert->matrixline.assign(samples, 0);

  if (to_format == PMF_VIDEO_FORMAT_RGB8_PALETTED)
    convert->palette = make_cube_palette();
  // Until here an early exit would free the converter; now the caller owns it.
  return convert.release();
}

void colorspace_convert_free(ColorspaceConvert *convert) {
  g_return_if_fail(convert != nullptr);
  delete convert;
}

void colorspace_convert_set_interlaced(ColorspaceConvert *convert, gboolean interlaced) {
  g_return_if_fail(convert != nullptr);
  convert->interlaced = interlaced;
}

void colorspace_convert_set_dither(ColorspaceConvert *convert, int type) {
  g_return_if_fail(convert != nullptr);
  // May be changed between frames; an unknown type clears the method set before.
  convert->dither16 = pmf::colorspace::find_dither(type);
}

void colorspace_convert_set_palette(ColorspaceConvert *convert, const guint32 *palette) {
  g_return_if_fail(convert != nullptr);
  g_return_if_fail(palette != nullptr);
  // An existing array is overwritten in place, so a pointer from colorspace_convert_get_palette()
  // stays valid and shows the new entries. For an RGB8_PALETTED destination this replaces the
  // colour cube.
  if (!convert->palette)
    convert->palette = std::make_unique<std::array<std::uint32_t, 256>>();
  std::copy_n(palette, convert->palette->size(), convert->palette->begin());
}

const guint32 *colorspace_convert_get_palette(ColorspaceConvert *convert) {
  g_return_val_if_fail(convert != nullptr, nullptr);
  return convert->palette ? convert->palette->data() : nullptr;
}

gboolean colorspace_convert_can_convert(ColorspaceConvert *convert) {
  g_return_val_if_fail(convert != nullptr, FALSE);
  // A frame routine counts as able without further tests, while the generic chain is judged by the
  // same function it consults for each frame, so the two cannot disagree.
  return convert->convert != colorspace_convert_generic || generic_chain_gap(convert) == nullptr;
}

void colorspace_convert_convert(ColorspaceConvert *convert, guint8 *dest, const guint8 *src) {
  g_return_if_fail(convert != nullptr);
  g_return_if_fail(dest != nullptr && src != nullptr);
  convert->convert(convert, dest, src);
}
