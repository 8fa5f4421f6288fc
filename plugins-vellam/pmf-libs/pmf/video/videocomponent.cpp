// Views of one component of a frame, and a table applied to every sample of one.

#include <pmf/video/videocomponent.h>

#include <cstring>

// Describes one 8-bit component as a start pointer, a size and two strides, so that
// pmf_video_component_apply_table can rewrite its samples in place whatever the format. The view
// points into the caller's frame and owns nothing. It is cleared first, so a refused component
// leaves a height of 0 and applying a table to it does nothing.
gboolean pmf_video_component_init(PmfVideoComponent *view, PmfVideoFormat format, int component,
                                  int width, int height, guint8 *frame) {
  g_return_val_if_fail(view != nullptr, FALSE);
  std::memset(view, 0, sizeof *view);
  const int pixel_stride = pmf_video_format_get_pixel_stride(format, component);
  if (pixel_stride <= 0 || pmf_video_format_get_component_depth(format, component) != 8)
    return FALSE;
  view->data = frame + pmf_video_format_get_component_offset(format, component, width, height);
  view->width = pmf_video_format_get_component_width(format, component, width);
  view->height = pmf_video_format_get_component_height(format, component, height);
  view->row_stride = pmf_video_format_get_row_stride(format, component, width);
  view->pixel_stride = pixel_stride;
  return TRUE;
}

void pmf_video_component_apply_table(const PmfVideoComponent *view, const guint8 table[256]) {
  g_return_if_fail(view != nullptr && table != nullptr);
  const gsize step = gsize(view->pixel_stride);
  for (int y = 0; y < view->height; ++y) {
    guint8 *sample = view->data + gsize(y) * gsize(view->row_stride);
    // The end comes from the width, not the row stride, so padding stays untouched: width 3 and
    // step 4 visit offsets 0, 4 and 8.
    guint8 *const end = sample + gsize(view->width) * step;
    for (; sample < end; sample += step)
      *sample = table[*sample];
  }
}
