// Where the components of a raw-video frame lie in memory, computed from the format table.

#include <pmf/video/video.h>
#include <pmf/video/videoformats_private.h>

namespace {

using pmf::video::ceil_div;
using pmf::video::Component;
using pmf::video::FormatInfo;
using pmf::video::Plane;
using pmf::video::plane_offset;
using pmf::video::plane_stride;

// A measure as the interface returns it: 0 when it does not fit in an int.
int to_int(gint64 value) {
  // Measures are computed in 64 bits and narrowed only here, so a large frame yields 0 instead of
  // a wrapped, possibly negative size. Callers have to treat 0 as a failure when their dimensions
  // are not zero.
  return value <= G_MAXINT ? static_cast<int>(value) : 0;
}

// The component's row, or nullptr when the format has no such component.
const Component *find_component(const FormatInfo &info, int component) {
  // The index is not checked here; callers must have limited it to 0 to 3 first.
  const Component &row = info.components[component];
  return row.plane < 0 ? nullptr : &row;
}

bool is_kind(PmfVideoFormat format, std::uint8_t kind) {
  const FormatInfo *info = pmf::video::find_format(format);
  // Kinds are bits, so one format can answer yes to several: Y800 is both YUV and gray. An unknown
  // format is quietly FALSE, without the failed check that the layout functions raise.
  return info && (info->kind & kind);
}

}  // namespace

namespace pmf::video {

gint64 ceil_div(gint64 value, gint64 divisor) {
  // Rounds up only for a value of 0 or more and a positive divisor: 5 by 2 gives 6 / 2 = 3, and 0
  // gives 0.
  return (value + divisor - 1) / divisor;
}

namespace {

gint64 round_up(gint64 value, gint64 multiple) {
  return ceil_div(value, multiple) * multiple;
}

}  // namespace

gint64 plane_stride(const Plane &plane, gint64 width) {
  // Whole groups are counted before the padding to 4 bytes: RGB at width 5 takes 15 bytes and a
  // stride of 16.
  return round_up(ceil_div(width, plane.group_pixels) * plane.group_bytes, 4);
}

gint64 plane_rows(const Plane &plane, gint64 height) {
  return round_up(height, plane.row_align) / plane.vsub;
}

gint64 plane_offset(const FormatInfo &info, int plane, gint64 width, gint64 height) {
  gint64 offset = 0;
  // Planes follow each other without gaps, so the start of one is the total size of those before
  // it. I420 at 5 x 5 has luma of 8 x 6 = 48 bytes and chroma planes of 4 x 3 = 12, so they start
  // at 0, 48 and 60.
  for (int i = 0; i < plane; ++i)
    offset += plane_stride(info.planes[i], width) * plane_rows(info.planes[i], height);
  return offset;
}

}  // namespace pmf::video

// Checks shared by the layout functions; |info| names the format's row afterwards.
#define PMF_VIDEO_CHECK_COMPONENT(format, component)        \
  const FormatInfo *info = pmf::video::find_format(format); \
  g_return_val_if_fail(info != nullptr, 0);                 \
  g_return_val_if_fail((component) >= 0 && (component) <= 3, 0)

gboolean pmf_video_format_is_rgb(PmfVideoFormat format) {
  return is_kind(format, pmf::video::kRgb);
}
gboolean pmf_video_format_is_yuv(PmfVideoFormat format) {
  return is_kind(format, pmf::video::kYuv);
}
gboolean pmf_video_format_is_gray(PmfVideoFormat format) {
  return is_kind(format, pmf::video::kGray);
}
gboolean pmf_video_format_has_alpha(PmfVideoFormat format) {
  return is_kind(format, pmf::video::kAlpha);
}

int pmf_video_format_get_row_stride(PmfVideoFormat format, int component, int width) {
  PMF_VIDEO_CHECK_COMPONENT(format, component);
  g_return_val_if_fail(width >= 0, 0);
  const Component *comp = find_component(*info, component);
  return comp ? to_int(plane_stride(info->planes[comp->plane], width)) : 0;
}

int pmf_video_format_get_pixel_stride(PmfVideoFormat format, int component) {
  PMF_VIDEO_CHECK_COMPONENT(format, component);
  const Component *comp = find_component(*info, component);
  // Zero has two meanings: the component is missing, or its samples have no regular byte
  // positions.
  return comp ? comp->pixel_stride : 0;
}

int pmf_video_format_get_component_width(PmfVideoFormat format, int component, int width) {
  PMF_VIDEO_CHECK_COMPONENT(format, component);
  g_return_val_if_fail(width >= 0, 0);
  const Component *comp = find_component(*info, component);
  // The cast cannot overflow, because dividing by a subsampling of at least 1 never exceeds the
  // width.
  return comp ? static_cast<int>(ceil_div(width, comp->hsub)) : 0;
}

int pmf_video_format_get_component_height(PmfVideoFormat format, int component, int height) {
  PMF_VIDEO_CHECK_COMPONENT(format, component);
  g_return_val_if_fail(height >= 0, 0);
  const Component *comp = find_component(*info, component);
  // Counts rows of picture, not of memory: I420 luma of height 5 reports 5, though its plane holds
  // 6 rows.
  return comp ? static_cast<int>(ceil_div(height, comp->vsub)) : 0;
}

int pmf_video_format_get_component_offset(PmfVideoFormat format, int component, int width,
                                          int height) {
  PMF_VIDEO_CHECK_COMPONENT(format, component);
  g_return_val_if_fail(width >= 0 && height >= 0, 0);
  const Component *comp = find_component(*info, component);
  if (!comp)
    return 0;
  // Goes through the component's plane number, so U of a 5 x 5 YV12 frame is at 60, behind V at
  // 48.
  return to_int(plane_offset(*info, comp->plane, width, height) + comp->offset);
}

int pmf_video_format_get_component_depth(PmfVideoFormat format, int component) {
  PMF_VIDEO_CHECK_COMPONENT(format, component);
  const Component *comp = find_component(*info, component);
  return comp ? comp->depth : 0;
}

void pmf_video_format_get_component_subsampling(PmfVideoFormat format, int component, int *hsub,
                                                int *vsub) {
  g_return_if_fail(hsub != nullptr && vsub != nullptr);
  *hsub = *vsub = 0;
  // The shared check macro returns a value, so this void function repeats its checks. The outputs
  // are already zero by now and stay so on failure.
  const FormatInfo *info = pmf::video::find_format(format);
  g_return_if_fail(info != nullptr);
  g_return_if_fail(component >= 0 && component <= 3);
  if (const Component *comp = find_component(*info, component)) {
    *hsub = comp->hsub;
    *vsub = comp->vsub;
  }
}

int pmf_video_format_get_size(PmfVideoFormat format, int width, int height) {
  const FormatInfo *info = pmf::video::find_format(format);
  g_return_val_if_fail(info != nullptr, 0);
  g_return_val_if_fail(width >= 0 && height >= 0, 0);
  // Passing the number of planes as the plane index sums them all: 48 + 12 + 12 = 72 bytes for
  // I420 at 5 x 5.
  return to_int(plane_offset(*info, info->n_planes, width, height));
}
