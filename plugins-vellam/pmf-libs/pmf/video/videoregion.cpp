// A rectangle of a raw-video frame copied into a frame of its own, plane by plane, from the
// format table.

#include <pmf/video/videoregion.h>

#include <pmf/video/videoformats_private.h>

#include <algorithm>
#include <cstring>

namespace {

using pmf::video::ceil_div;
using pmf::video::Component;
using pmf::video::FormatInfo;
using pmf::video::Plane;
using pmf::video::plane_offset;
using pmf::video::plane_rows;
using pmf::video::plane_stride;

// One plane of the source and of the destination frame.
struct PlaneCopy {
  const Plane &plane;
  const guint8 *src;
  gint64 src_stride, src_rows;
  guint8 *dst;
  gint64 dst_stride, dst_rows;
};

// Whether the plane's samples must move one by one: its groups hold several pixels whose
// components are subsampled differently (Y0 U Y1 V), so that a group boundary would move the
// luma off its pixel. Bit fields have no sample positions and move by groups.
bool moves_samples(const FormatInfo &info, int plane) {
  if (info.planes[plane].group_pixels == 1)
    return false;
  bool mixed = false;
  for (const Component &c : info.components) {
    if (c.plane != plane)
      continue;
    if (c.pixel_stride == 0 || c.depth % 8 != 0)
      return false;
    mixed = mixed || c.hsub != info.planes[plane].group_pixels;
  }
  return mixed;
}

// The plane moved by whole groups of pixels: the rows from the group holding |x| on.
void copy_groups(const PlaneCopy &p, int x, int y, int width) {
  const gint64 first_byte = x / p.plane.group_pixels * gint64{p.plane.group_bytes};
  const gint64 first_row = y / p.plane.vsub;
  const gint64 bytes = std::min(ceil_div(width, p.plane.group_pixels) * p.plane.group_bytes,
                                p.src_stride - first_byte);
  const gint64 rows = std::min(p.dst_rows, p.src_rows - first_row);
  for (gint64 row = 0; row < rows; ++row) {
    guint8 *out = p.dst + row * p.dst_stride;
    std::memcpy(out, p.src + (first_row + row) * p.src_stride + first_byte,
                static_cast<gsize>(bytes));
    std::memset(out + bytes, 0, static_cast<gsize>(p.dst_stride - bytes));
  }
  // Rows that only round the plane up (4:2:0 luma of an odd height cut at an odd row).
  if (rows < p.dst_rows)
    std::memset(p.dst + rows * p.dst_stride, 0,
                static_cast<gsize>((p.dst_rows - rows) * p.dst_stride));
}

// The plane moved sample by sample, each component from the sample covering (|x|, |y|).
void copy_samples(const FormatInfo &info, int plane, const PlaneCopy &p, int x, int y, int width,
                  int height) {
  std::memset(p.dst, 0, static_cast<gsize>(p.dst_stride * p.dst_rows));
  for (const Component &c : info.components) {
    if (c.plane != plane)
      continue;
    const gsize sample = c.depth / 8u;
    const gint64 samples = ceil_div(width, c.hsub), rows = ceil_div(height, c.vsub);
    const gint64 first_sample = x / c.hsub, first_row = y / c.vsub;
    for (gint64 row = 0; row < rows; ++row) {
      const guint8 *in =
          p.src + (first_row + row) * p.src_stride + c.offset + first_sample * c.pixel_stride;
      guint8 *out = p.dst + row * p.dst_stride + c.offset;
      for (gint64 i = 0; i < samples; ++i)
        std::memcpy(out + i * c.pixel_stride, in + i * c.pixel_stride, sample);
    }
  }
}

}  // namespace

gboolean pmf_video_format_copy_region(PmfVideoFormat format, const guint8 *src, int src_width,
                                      int src_height, int x, int y, guint8 *dst, int width,
                                      int height) {
  g_return_val_if_fail(src != nullptr && dst != nullptr, FALSE);
  const FormatInfo *info = pmf::video::find_format(format);
  if (!info || info->n_planes == 0 || width < 1 || height < 1 || x < 0 || y < 0 ||
      gint64{x} + width > src_width || gint64{y} + height > src_height)
    return FALSE;
  for (int i = 0; i < info->n_planes; ++i) {
    const Plane &plane = info->planes[i];
    const PlaneCopy p{plane,
                      src + plane_offset(*info, i, src_width, src_height),
                      plane_stride(plane, src_width),
                      plane_rows(plane, src_height),
                      dst + plane_offset(*info, i, width, height),
                      plane_stride(plane, width),
                      plane_rows(plane, height)};
    if (moves_samples(*info, i))
      copy_samples(*info, i, p, x, y, width, height);
    else
      copy_groups(p, x, y, width);
  }
  return TRUE;
}
