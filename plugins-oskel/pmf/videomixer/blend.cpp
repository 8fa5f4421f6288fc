// The pictures of the video mixer: backgrounds and frames laid over them.
#include "plugins-oskel/pmf/videomixer/blend.h"

#include "plugins-oskel/pmf/videomixer/blendorc.h"

#include <algorithm>
#include <cstring>

namespace pmf::videomixer {
namespace {

// Picks between the two paths of this file: formats listed here are handled as one plane of
// four-byte pixels with alpha as component 3. Adding one also makes can_mix accept it and exempts
// it from the covering test in compose.
bool is_packed_alpha(PmfVideoFormat format) {
  switch (format) {
    case PMF_VIDEO_FORMAT_AYUV:
    case PMF_VIDEO_FORMAT_ARGB:
    case PMF_VIDEO_FORMAT_BGRA:
    case PMF_VIDEO_FORMAT_ABGR:
    case PMF_VIDEO_FORMAT_RGBA:
      return true;
    default:
      return false;
  }
}

// Rounds towards minus infinity for a positive b, where plain division would round towards zero:
// -3 over 2 gives -((3 + 1) / 2) = -2, not -1. This keeps chroma moving evenly as a picture slides
// past the left or top edge.
int floor_div(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// (a * w + b * (255 - w)) / 255, rounded.
std::uint8_t mix(int a, int b, int w) {
  // Adding v >> 8 before the final shift divides by 255 without a division. With a = 200, b = 100,
  // w = 128, v is 38428, and (38428 + 150) >> 8 gives 150. Weights 0 and 255 return b and a
  // exactly.
  const int v = a * w + b * (255 - w) + 128;
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

// The level of the checker square holding pixel (x, y).
std::uint8_t checker(int x, int y) {
  return ((x >> 3) + (y >> 3)) % 2 == 0 ? 80 : 160;
}

void fill_packed(PmfVideoFormat format, std::uint8_t *frame, int width, int height,
                 Background background) {
  const bool yuv = pmf_video_format_is_yuv(format);
  int offsets[4];
  // Looking up the byte place of each component lets one loop serve every channel order.
  for (int c = 0; c < 4; ++c)
    offsets[c] = pmf_video_format_get_component_offset(format, c, width, height);
  const int stride = pmf_video_format_get_row_stride(format, 0, width);
  for (int y = 0; y < height; ++y) {
    std::uint8_t *row = frame + static_cast<gsize>(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint8_t level = 0, alpha = 255;
      switch (background) {
        case Background::kChecker:
          level = checker(x, y);
          break;
        case Background::kBlack:
          level = yuv ? 16 : 0;
          break;
        case Background::kWhite:
          level = yuv ? 235 : 255;
          break;
        case Background::kTransparent:
          level = yuv ? 16 : 0;
          alpha = 0;
          break;
      }
      std::uint8_t *p = row + 4 * x;
      p[offsets[0]] = level;
      // Chroma 128 is neutral, so YUV shows a gray of that luma; RGB gets the same level in all
      // three colours.
      p[offsets[1]] = yuv ? 128 : level;
      p[offsets[2]] = yuv ? 128 : level;
      p[offsets[3]] = alpha;
    }
  }
}

void fill_planar(PmfVideoFormat format, std::uint8_t *frame, int width, int height,
                 Background background) {
  std::uint8_t *luma = frame + pmf_video_format_get_component_offset(format, 0, width, height);
  const int stride = pmf_video_format_get_row_stride(format, 0, width);
  for (int y = 0; y < height; ++y) {
    std::uint8_t *row = luma + static_cast<gsize>(y) * stride;
    if (background == Background::kChecker) {
      for (int x = 0; x < width; ++x)
        row[x] = checker(x, y);
    } else {
      // Without an alpha component, kTransparent falls in with kBlack at luma 16.
      std::memset(row, background == Background::kWhite ? 235 : 16, static_cast<gsize>(width));
    }
  }
  // Both chroma planes are neutral for every background, so only luma tells them apart. Only
  // cwidth bytes per row are written, which leaves the row padding alone.
  for (int c = 1; c < 3; ++c) {
    std::uint8_t *plane = frame + pmf_video_format_get_component_offset(format, c, width, height);
    const int cstride = pmf_video_format_get_row_stride(format, c, width);
    const int cwidth = pmf_video_format_get_component_width(format, c, width);
    for (int y = 0; y < pmf_video_format_get_component_height(format, c, height); ++y)
      std::memset(plane + static_cast<gsize>(y) * cstride, 128, static_cast<gsize>(cwidth));
  }
}

// One plane of samples |sample| bytes wide laid over another at (|x|, |y|) in samples.
struct PlaneBlend {
  const std::uint8_t *src;
  int src_stride, src_width, src_height;
  std::uint8_t *dst;
  int dst_stride, dst_width, dst_height;
  // May be negative or past the far edge; overlap_of does the clipping. blend_plane counts x in
  // bytes, blend_packed in pixels of four bytes.
  int x, y;
};

// The rows and columns of the source that land inside the destination.
struct Overlap {
  // Half-open ranges in source coordinates; a start at or beyond its end means nothing is visible.
  int x0, x1, y0, y1;
};

Overlap overlap_of(const PlaneBlend &p) {
  // A source 100 wide at x = -20 over a destination 64 wide gives x0 = 20 and x1 = min(100, 84) =
  // 84, so 64 columns land on destination columns 0 to 63.
  return {std::max(0, -p.x), std::min(p.src_width, p.dst_width - p.x), std::max(0, -p.y),
          std::min(p.src_height, p.dst_height - p.y)};
}

void blend_plane(const PlaneBlend &p, int alpha) {
  const Overlap o = overlap_of(p);
  if (o.x0 >= o.x1 || o.y0 >= o.y1)
    return;
  // The visible width must equal both strides, so there is no padding or hidden column between
  // rows and the visible rows form one unbroken block. Rows clipped at the top or bottom do not
  // break this.
  if (alpha == 255 && p.x == 0 && o.x0 == 0 && o.x1 - o.x0 == p.src_stride &&
      p.src_stride == p.dst_stride) {
    // Whole rows, one after the other on both sides: one copy of them all.
    std::memcpy(p.dst + static_cast<gsize>(o.y0 + p.y) * p.dst_stride,
                p.src + static_cast<gsize>(o.y0) * p.src_stride,
                static_cast<gsize>(o.y1 - o.y0) * static_cast<gsize>(p.dst_stride));
    return;
  }
  for (int y = o.y0; y < o.y1; ++y) {
    const std::uint8_t *in = p.src + static_cast<gsize>(y) * p.src_stride;
    // The offset p.x lets both sides be indexed by source column; the first write, at x0, falls on
    // destination column 0 or later.
    std::uint8_t *out = p.dst + static_cast<gsize>(y + p.y) * p.dst_stride + p.x;
    if (alpha == 255) {
      std::memcpy(out + o.x0, in + o.x0, static_cast<gsize>(o.x1 - o.x0));
      continue;
    }
    // The weight is 1 to 254 here: blend returns early on zero or less and caps at 255, and 255
    // took the copy above.
    orc_blend_u8(out + o.x0, in + o.x0, alpha, o.x1 - o.x0);
  }
}

void blend_packed(PmfVideoFormat format, const PlaneBlend &p, int alpha) {
  const Overlap o = overlap_of(p);
  if (o.x0 >= o.x1 || o.y0 >= o.y1)
    return;
  // The place of alpha within one pixel, so a 1 x 1 size is enough for the lookup.
  const int a_at = pmf_video_format_get_component_offset(format, 3, 1, 1);
  for (int y = o.y0; y < o.y1; ++y) {
    const std::uint8_t *in = p.src + static_cast<gsize>(y) * p.src_stride;
    std::uint8_t *out = p.dst + static_cast<gsize>(y + p.y) * p.dst_stride + 4 * p.x;
    for (int x = o.x0; x < o.x1; ++x) {
      const std::uint8_t *s = in + 4 * x;
      std::uint8_t *d = out + 4 * x;
      // Pixel alpha scaled by layer alpha: 128 with 128 gives 64. At full layer alpha the
      // multiplication would return the pixel alpha unchanged, so it is skipped.
      const int w = alpha == 255 ? s[a_at] : mix(s[a_at], 0, alpha);
      if (w == 255) {
        std::memcpy(d, s, 4);
        continue;
      }
      if (w == 0)
        continue;
      // The three colour bytes are treated alike, whatever their order; alpha is left out because
      // it adds up by a different rule.
      for (int c = 0; c < 4; ++c)
        if (c != a_at)
          d[c] = mix(s[c], d[c], w);
      // What the destination keeps is scaled by 255 - w, so the sum cannot pass 255. With w = 64
      // over an opaque pixel it is 64 + 191 = 255, and opaque stays opaque.
      d[a_at] = static_cast<std::uint8_t>(w + mix(d[a_at], 0, 255 - w));
    }
  }
}

}  // namespace

// Callers need this test first: fill_background and blend send whatever is not packed down the
// planar path, which assumes three components of one byte per sample.
bool can_mix(PmfVideoFormat format) {
  return is_packed_alpha(format) || format == PMF_VIDEO_FORMAT_I420 ||
         format == PMF_VIDEO_FORMAT_YV12;
}

void fill_background(PmfVideoFormat format, std::uint8_t *frame, int width, int height,
                     Background background) {
  if (is_packed_alpha(format))
    fill_packed(format, frame, width, height, background);
  else
    fill_planar(format, frame, width, height, background);
}

void blend(PmfVideoFormat format, const std::uint8_t *src, int src_width, int src_height, int alpha,
           int x, int y, std::uint8_t *dst, int dst_width, int dst_height) {
  if (alpha <= 0)
    return;
  // The copy shortcuts test for exactly 255, and mix needs a weight within 0 to 255.
  alpha = std::min(alpha, 255);
  if (is_packed_alpha(format)) {
    blend_packed(
        format,
        {src, pmf_video_format_get_row_stride(format, 0, src_width), src_width, src_height, dst,
         pmf_video_format_get_row_stride(format, 0, dst_width), dst_width, dst_height, x, y},
        alpha);
    return;
  }
  for (int c = 0; c < 3; ++c) {
    int hsub = 1, vsub = 1;
    pmf_video_format_get_component_subsampling(format, c, &hsub, &vsub);
    // Plane offsets depend on the frame size, so the source and destination offsets are each
    // computed from their own dimensions. The position is divided by the subsampling of each
    // component: x = 5 stays 5 for luma and becomes 2 for 4:2:0 chroma.
    blend_plane({src + pmf_video_format_get_component_offset(format, c, src_width, src_height),
                 pmf_video_format_get_row_stride(format, c, src_width),
                 pmf_video_format_get_component_width(format, c, src_width),
                 pmf_video_format_get_component_height(format, c, src_height),
                 dst + pmf_video_format_get_component_offset(format, c, dst_width, dst_height),
                 pmf_video_format_get_row_stride(format, c, dst_width),
                 pmf_video_format_get_component_width(format, c, dst_width),
                 pmf_video_format_get_component_height(format, c, dst_height), floor_div(x, hsub),
                 floor_div(y, vsub)},
                alpha);
  }
}

namespace {

// Zeroes the bytes at the end of each row that no pixel uses.
void clear_row_padding(PmfVideoFormat format, std::uint8_t *dst, int width, int height) {
  const int planes = is_packed_alpha(format) ? 1 : 3;
  for (int c = 0; c < planes; ++c) {
    const int stride = pmf_video_format_get_row_stride(format, c, width);
    // Counted in bytes, to compare with the stride: four per pixel when packed, one per sample
    // when planar.
    const int used = is_packed_alpha(format)
                         ? 4 * width
                         : pmf_video_format_get_component_width(format, c, width);
    if (used >= stride)
      continue;
    std::uint8_t *plane = dst + pmf_video_format_get_component_offset(format, c, width, height);
    for (int y = 0; y < pmf_video_format_get_component_height(format, c, height); ++y)
      std::memset(plane + static_cast<gsize>(y) * stride + used, 0,
                  static_cast<gsize>(stride - used));
  }
}

}  // namespace

void compose(PmfVideoFormat format, std::span<const Layer> layers, Background background,
             std::uint8_t *dst, int width, int height) {
  // The background and layer painting below write no padding: they stay within the row width, and
  // the block copy in blend_plane runs only where a row has none. The zeroes therefore last, and
  // the padding does not depend on what the buffer held before.
  clear_row_padding(format, dst, width, height);
  std::size_t first = 0;
  bool covered = false;
  // Packed formats are left out because any of their pixels may be partly transparent, whatever
  // the layer weight.
  if (!is_packed_alpha(format))
    for (std::size_t i = layers.size(); i-- > 0 && !covered;) {
      const Layer &l = layers[i];
      if (l.alpha >= 255 && l.x <= 0 && l.y <= 0 && l.x + l.width >= width &&
          l.y + l.height >= height) {
        first = i;
        covered = true;
      }
    }
  // With no covering layer, first is still 0 and every layer is drawn over the background; with no
  // layers at all, the background is the whole picture.
  if (!covered)
    fill_background(format, dst, width, height, background);
  for (std::size_t i = first; i < layers.size(); ++i) {
    const Layer &l = layers[i];
    blend(format, l.data, l.width, l.height, l.alpha, l.x, l.y, dst, width, height);
  }
}

}  // namespace pmf::videomixer
