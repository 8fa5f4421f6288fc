// Text rendering and blending for the overlay (see textrender.h).

#include "plugins-vellam/ext/pango/textrender.h"

#include <algorithm>
#include <memory>

namespace pmf::pango {
namespace {

// Draws marked-up text into a premultiplied image and mixes that image into a raw frame.
// render_markup lays the text out, measures it, strokes its outline, draws the text on top and
// copies the pixels out of Cairo's surface. blend clips the image to the frame and hands the
// remaining box to the RGB path, which goes pixel by pixel, or to the YUV path, which averages
// over the pixels a sample stands for. Both paths locate bytes through component and sample and
// mix through over. Nothing is kept between calls.
struct SurfaceDeleter {
  void operator()(cairo_surface_t *surface) const noexcept { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
  void operator()(cairo_t *cr) const noexcept { cairo_destroy(cr); }
};
struct FontDeleter {
  void operator()(PangoFontDescription *desc) const noexcept { pango_font_description_free(desc); }
};

// The font of |font|, or a sans-serif one sized to a twentieth of the picture's height.
std::unique_ptr<PangoFontDescription, FontDeleter> font_description(const std::string &font,
                                                                    int frame_height) {
  std::unique_ptr<PangoFontDescription, FontDeleter> desc(
      pango_font_description_from_string(font.empty() ? "Sans" : font.c_str()));
  // A description without a size, such as a bare family name, reports 0 and gets the default too:
  // 1080 rows give 54 pixels, and below 160 rows the floor of 8 holds.
  if (font.empty() || pango_font_description_get_size(desc.get()) == 0)
    pango_font_description_set_absolute_size(desc.get(),
                                             std::max(8, frame_height / 20) * double(PANGO_SCALE));
  return desc;
}

// The ITU-R BT.601 studio-range Y, U and V of an unpremultiplied colour.
struct Yuv {
  int y, u, v;
};

Yuv to_yuv(int r, int g, int b) {
  // Fixed point with 8 fraction bits; the 128 rounds to nearest. White gives 235, 128, 128 and
  // black 16, 128, 128.
  return {((66 * r + 129 * g + 25 * b + 128) >> 8) + 16,
          ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
          ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

// |dst| under a source of coverage |alpha| out of |scale| whose colour times its coverage is
// |src| (out of |scale| x 255): exactly |dst| where nothing covers it.
std::uint8_t over(int src, int alpha, int dst, int scale) {
  // Only dst is weighted, as src already carries its coverage; src must not exceed alpha x 255, or
  // the byte could wrap. At scale 255, a premultiplied 128 with alpha 128 over 100 gives (32640 +
  // 12700 + 127) / 255 = 178.
  return std::uint8_t((src + dst * (scale - alpha) + scale / 2) / scale);
}

// Where sample (sx, sy) of component |c| lies in the frame.
struct Component {
  int offset, row_stride, pixel_stride, width, height, hsub, vsub;
};

Component component(PmfVideoFormat format, int c, int width, int height) {
  Component comp{};
  comp.offset = pmf_video_format_get_component_offset(format, c, width, height);
  comp.row_stride = pmf_video_format_get_row_stride(format, c, width);
  comp.pixel_stride = pmf_video_format_get_pixel_stride(format, c);
  comp.width = pmf_video_format_get_component_width(format, c, width);
  comp.height = pmf_video_format_get_component_height(format, c, height);
  // Subsampling factors: the picture size over the component's, rounded up.
  comp.hsub = comp.width ? (width + comp.width - 1) / comp.width : 1;
  // Rounding up keeps odd sizes right: 5 rows held as 3 chroma rows give 7 / 3 = 2, where plain
  // division would give 1. The fallback of 1 keeps later divisions by the factor valid.
  comp.vsub = comp.height ? (height + comp.height - 1) / comp.height : 1;
  return comp;
}

std::uint8_t *sample(std::uint8_t *frame, const Component &comp, int sx, int sy) {
  return frame + comp.offset + std::size_t(sy) * std::size_t(comp.row_stride) +
         std::size_t(sx) * std::size_t(comp.pixel_stride);
}

// The image's pixel at frame position (px, py), or 0 outside it.
std::uint32_t pixel_at(const TextImage &image, int px, int py, int x, int y) {
  const int ix = px - x, iy = py - y;
  // Chroma blocks can reach past the image's edge, so positions outside it are expected here and
  // count as uncovered.
  if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height)
    return 0;
  return image.pixels[std::size_t(iy) * std::size_t(image.width) + std::size_t(ix)];
}

int alpha_of(std::uint32_t p) {
  return int(p >> 24);
}
int red_of(std::uint32_t p) {
  return int((p >> 16) & 0xff);
}
int green_of(std::uint32_t p) {
  return int((p >> 8) & 0xff);
}
int blue_of(std::uint32_t p) {
  return int(p & 0xff);
}

// The unpremultiplied YUV of a covered pixel.
Yuv yuv_of(std::uint32_t p) {
  const int a = alpha_of(p);
  // Divides by the alpha, so callers must skip uncovered pixels first. A stored 64 at alpha 128
  // comes back as (16320 + 64) / 128 = 128.
  auto un = [a](int c) { return std::min(255, (c * 255 + a / 2) / a); };
  return to_yuv(un(red_of(p)), un(green_of(p)), un(blue_of(p)));
}

// The frame rectangle [x0, x1) x [y0, y1) the image covers.
struct Box {
  int x0, y0, x1, y1;
};

// Takes one sample per pixel and channel. The component's offset and pixel stride absorb the byte
// order, so one loop serves the supported RGB layouts; a padding byte is not written.
void blend_rgb(const TextImage &image, PmfVideoFormat format, std::uint8_t *frame, int width,
               int height, int x, int y, const Box &box) {
  const Component r = component(format, 0, width, height);
  const Component g = component(format, 1, width, height);
  const Component b = component(format, 2, width, height);
  const bool has_alpha = pmf_video_format_has_alpha(format);
  const Component a = has_alpha ? component(format, 3, width, height) : Component{};
  for (int py = box.y0; py < box.y1; ++py) {
    for (int px = box.x0; px < box.x1; ++px) {
      const std::uint32_t p = pixel_at(image, px, py, x, y);
      const int alpha = alpha_of(p);
      if (!alpha)
        continue;
      std::uint8_t *dr = sample(frame, r, px, py), *dg = sample(frame, g, px, py),
                   *db = sample(frame, b, px, py);
      *dr = over(red_of(p) * 255, alpha, *dr, 255);
      *dg = over(green_of(p) * 255, alpha, *dg, 255);
      *db = over(blue_of(p) * 255, alpha, *db, 255);
      if (has_alpha) {
        // Alpha is mixed as a source of value 255, so the frame only gets more opaque: 128 over
        // 128 gives 192.
        std::uint8_t *da = sample(frame, a, px, py);
        *da = over(alpha * 255, alpha, *da, 255);
      }
    }
  }
}

// Goes component by component, since luma and chroma may differ in size, and mixes each sample
// with the average of the image pixels in its hsub x vsub block.
void blend_yuv(const TextImage &image, PmfVideoFormat format, std::uint8_t *frame, int width,
               int height, int x, int y, const Box &box) {
  const bool has_alpha = pmf_video_format_has_alpha(format);
  for (int c = 0; c < (has_alpha ? 4 : 3); ++c) {
    const Component comp = component(format, c, width, height);
    // The samples whose pixel blocks meet the box.
    const int sx0 = box.x0 / comp.hsub, sx1 = (box.x1 + comp.hsub - 1) / comp.hsub;
    // The start rounds down and the end up, so partly covered blocks are included: a box from 3 to
    // 6 at a factor of 2 gives samples 1 and 2.
    const int sy0 = box.y0 / comp.vsub, sy1 = (box.y1 + comp.vsub - 1) / comp.vsub;
    for (int sy = sy0; sy < std::min(sy1, comp.height); ++sy) {
      for (int sx = sx0; sx < std::min(sx1, comp.width); ++sx) {
        // Premultiplied sums over the block's pixels inside the frame.
        int sum_alpha = 0, sum_value = 0, pixels = 0;
        for (int py = sy * comp.vsub; py < std::min((sy + 1) * comp.vsub, height); ++py) {
          for (int px = sx * comp.hsub; px < std::min((sx + 1) * comp.hsub, width); ++px) {
            // Uncovered pixels count too, as they are the share the old sample keeps. A block cut
            // by an odd frame edge has fewer pixels, and its scale shrinks to match.
            ++pixels;
            const std::uint32_t p = pixel_at(image, px, py, x, y);
            const int alpha = alpha_of(p);
            if (!alpha)
              continue;
            sum_alpha += alpha;
            if (c == 3) {
              sum_value += alpha * 255;
            } else {
              // The conversion adds offsets of 16 and 128, so it needs the plain colour; the
              // coverage is multiplied back in afterwards.
              const Yuv yuv = yuv_of(p);
              sum_value += alpha * (c == 0 ? yuv.y : c == 1 ? yuv.u : yuv.v);
            }
          }
        }
        if (!sum_alpha || !pixels)
          continue;
        std::uint8_t *d = sample(frame, comp, sx, sy);
        // One opaque pixel of U 128 among four, over a sample of 200, gives (32640 + 153000 + 510)
        // / 1020 = 182.
        const int scale = 255 * pixels;
        *d = over(sum_value, sum_alpha, *d, scale);
      }
    }
  }
}

}  // namespace

TextImage render_markup(PangoContext *context, const std::string &markup, const std::string &font,
                        PangoAlignment alignment, int wrap_width, int frame_height) {
  TextImage image;
  if (markup.empty())
    return image;
  PangoLayout *layout = pango_layout_new(context);
  const auto desc = font_description(font, frame_height);
  pango_layout_set_font_description(layout, desc.get());
  pango_layout_set_alignment(layout, alignment);
  if (wrap_width > 0) {
    pango_layout_set_width(layout, wrap_width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  // Checked beforehand because pango_layout_set_markup reports bad markup only as a logged
  // warning, which would leave the text undrawn.
  if (pango_parse_markup(markup.data(), int(markup.size()), 0, nullptr, nullptr, nullptr, nullptr))
    pango_layout_set_markup(layout, markup.data(), int(markup.size()));
  else
    pango_layout_set_text(layout, markup.data(), int(markup.size()));

  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // The outline is about a sixteenth of the font's height, at least one pixel.
  const int font_px = pango_font_description_get_size(desc.get()) / PANGO_SCALE;
  const int outline = std::max(1, font_px / 16);
  // Ink can stick out of the logical box, as slanted glyphs do, so the image spans both. Alignment
  // can also move the left edge away from 0.
  const int left = std::min(ink.x, logical.x), top = std::min(ink.y, logical.y);
  const int right = std::max(ink.x + ink.width, logical.x + logical.width);
  const int bottom = std::max(ink.y + ink.height, logical.y + logical.height);
  // Markup that holds no characters has no width and ends here.
  if (right <= left || bottom <= top) {
    g_object_unref(layout);
    return image;
  }
  image.width = right - left + 2 * outline;
  image.height = bottom - top + 2 * outline;
  // Moves the baseline from layout to image rows: with an outline of 3, a top of -2 and a layout
  // baseline of 40 it is 45.
  image.baseline = outline - top + pango_layout_get_baseline(layout) / PANGO_SCALE;

  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
  {
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    cairo_translate(cr.get(), outline - left, outline - top);
    pango_cairo_update_layout(cr.get(), layout);
    pango_cairo_layout_path(cr.get(), layout);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    // A stroke is centred on the glyph's edge, so twice the outline reaches just as far as the
    // margin added above; the text drawn afterwards covers the inner half.
    cairo_set_line_width(cr.get(), 2.0 * outline);
    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr.get());
    cairo_set_source_rgba(cr.get(), 1, 1, 1, 1);
    pango_cairo_show_layout(cr.get(), layout);
  }
  // Cairo requires a flush before the surface's memory is read directly.
  cairo_surface_flush(surface.get());
  g_object_unref(layout);

  const unsigned char *data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  image.pixels.resize(std::size_t(image.width) * std::size_t(image.height));
  // The stride counts bytes and may exceed four times the width, so rows are packed one at a time.
  for (int row = 0; row < image.height; ++row)
    std::copy_n(
        reinterpret_cast<const std::uint32_t *>(data + std::size_t(row) * std::size_t(stride)),
        image.width, image.pixels.begin() + std::ptrdiff_t(row) * image.width);
  return image;
}

// The blending code writes one byte per sample, so a format listed here must have 8-bit
// components.
bool blend_supports(PmfVideoFormat format) {
  switch (format) {
    case PMF_VIDEO_FORMAT_I420:
    case PMF_VIDEO_FORMAT_YV12:
    case PMF_VIDEO_FORMAT_AYUV:
    case PMF_VIDEO_FORMAT_UYVY:
    case PMF_VIDEO_FORMAT_YUY2:
    case PMF_VIDEO_FORMAT_RGBx:
    case PMF_VIDEO_FORMAT_BGRx:
    case PMF_VIDEO_FORMAT_xRGB:
    case PMF_VIDEO_FORMAT_xBGR:
    case PMF_VIDEO_FORMAT_RGBA:
    case PMF_VIDEO_FORMAT_BGRA:
    case PMF_VIDEO_FORMAT_ARGB:
    case PMF_VIDEO_FORMAT_ABGR:
      return true;
    default:
      return false;
  }
}

void blend(const TextImage &image, PmfVideoFormat format, std::uint8_t *frame, int width,
           int height, int x, int y) {
  if (image.empty() || !blend_supports(format))
    return;
  // Offsets may be negative: a 50-pixel-wide image at x = -10 leaves columns 0 to 39, read from
  // image column 10 on.
  const Box box{std::max(0, x), std::max(0, y), std::min(width, x + image.width),
                std::min(height, y + image.height)};
  if (box.x0 >= box.x1 || box.y0 >= box.y1)
    return;
  if (pmf_video_format_is_rgb(format))
    blend_rgb(image, format, frame, width, height, x, y, box);
  else
    blend_yuv(image, format, frame, width, height, x, y, box);
}

}  // namespace pmf::pango
