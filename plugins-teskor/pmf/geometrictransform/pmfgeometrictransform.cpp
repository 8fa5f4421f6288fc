// PmfGeometricTransform: inverse mapping of every output pixel to an input pixel.

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"

#include <pmf/cxx/lock.h>

#include <cmath>
#include <cstring>

// Moves pixels by working backwards: a subclass names an input position for each output pixel, and
// the four bytes found there are copied unblended. set_caps stores the picture size and layout,
// which transform then relies on, so caps must come before the first buffer. With precalc_map on,
// transform has build_map fill a table of positions when needs_remap asks for it, and map_frame
// copies from that table without the lock. With it off, map_frame asks map_func at each pixel
// while transform holds the object lock.
PMF_DEBUG_CATEGORY_STATIC(pmf_geometric_transform_debug);
#define PMF_CAT_DEFAULT pmf_geometric_transform_debug

namespace {

// Held as a plain gint in off_edge_pixels, and subclasses assign the bare number 1, so these
// values must not be renumbered.
enum OffEdge { kBlack = 0, kClamp = 1, kWrap = 2 };

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_GEOMETRIC_TRANSFORM_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_GEOMETRIC_TRANSFORM_CAPS));

// Kept for finalize, which stands above the G_DEFINE macro that declares
// pmf_geometric_transform_parent_class.
GObjectClass *parent_class;

// Reads only the input caps, since one size and one row stride serve both buffers. Refused caps
// return before a field is touched, so the earlier layout stays whole.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfGeometricTransform *gt = PMF_GEOMETRIC_TRANSFORM(trans);
  PmfVideoFormat format;
  int width, height;
  if (!pmf_video_format_parse_caps(incaps, &format, &width, &height) ||
      pmf_video_format_get_pixel_stride(format, 0) != 4) {
    PMF_WARNING_OBJECT(gt, "cannot take caps %P", incaps);
    return FALSE;
  }
  // Caps that repeat the current layout keep the finished map.
  if (format != gt->format || width != gt->width || height != gt->height) {
    pmf::MutexGuard guard(pmf::object_lock(gt));
    gt->needs_remap = TRUE;
  }
  gt->format = format;
  gt->width = width;
  gt->height = height;
  gt->pixel_stride = 4;
  gt->row_stride = pmf_video_format_get_row_stride(format, 0, width);
  return TRUE;
}

// Fills the map for the picture size; FALSE when the subclass cannot map it.
bool build_map(PmfGeometricTransform *gt, PmfGeometricTransformClass *klass)
    PMF_REQUIRES(pmf::object_lock(gt)) {
  // Runs before the old map is freed; a refusal leaves needs_remap as it was, so the next picture
  // tries again.
  if (klass->prepare_func && !klass->prepare_func(gt))
    return false;
  g_free(gt->map);
  // Two doubles per pixel: 320 by 240 takes 153600 of them. The casts make the product a gsize
  // instead of a gint.
  gt->map = g_new(gdouble, gsize(gt->width) * gsize(gt->height) * 2);
  gdouble *position = gt->map;
  for (gint y = 0; y < gt->height; ++y) {
    for (gint x = 0; x < gt->width; ++x, position += 2) {
      if (!klass->map_func(gt, x, y, &position[0], &position[1]))
        return false;
    }
  }
  // Cleared only after the last pixel, so a map that failed halfway is rebuilt and not used.
  gt->needs_remap = FALSE;
  return true;
}

// The four bytes of a black pixel in |format|.
void black_pixel(PmfVideoFormat format, guint8 pixel[4]) {
  // Black in AYUV ends up as 255, 16, 128, 128 once the alpha byte is set below. A format with a
  // padding byte in place of alpha keeps that byte 0.
  std::memset(pixel, 0, 4);
  if (format == PMF_VIDEO_FORMAT_AYUV) {
    pixel[1] = 16;
    pixel[2] = pixel[3] = 128;
  }
  if (pmf_video_format_has_alpha(format))
    pixel[pmf_video_format_get_component_offset(format, 3, 1, 1)] = 255;
}

// The input coordinate |position| stands for along an axis of |size| pixels, or -1 when it
// is off the edge and |mode| paints it black.
gint sample_coordinate(gdouble position, gint size, gint mode) {
  // A plain cast would turn -0.5 into 0 and take it for inside; floor gives -1. With size 10,
  // position 10.2 gives 9 when clamped, 0 when wrapped and -1 otherwise.
  const gdouble cell = std::floor(position);
  if (cell >= 0 && cell < size)
    return gint(cell);
  switch (mode) {
    case kClamp:
      return cell < 0 ? 0 : size - 1;
    case kWrap: {
      // fmod keeps the sign of its first argument: cell -1 with size 10 stays -1, and adding the
      // size makes it 9.
      const gdouble wrapped = std::fmod(cell, gdouble(size));
      return gint(wrapped < 0 ? wrapped + size : wrapped);
    }
    default:
      return -1;
  }
}

// Writes every output pixel from the input pixel its position falls in, positions from the map
// or, without one, from the subclass; FALSE with the pixel the subclass cannot map. Streaming
// thread; without the map the caller holds the object lock.
bool map_frame(PmfGeometricTransform *gt, PmfGeometricTransformClass *klass, const guint8 *in,
               guint8 *out, gint *failed_x, gint *failed_y) {
  guint8 black[4];
  black_pixel(gt->format, black);
  // Walks the map in the order build_map wrote it, so the loops of both functions must stay in
  // step.
  const gdouble *position = gt->map;
  for (gint y = 0; y < gt->height; ++y) {
    guint8 *pixel = out + gsize(y) * gsize(gt->row_stride);
    for (gint x = 0; x < gt->width; ++x, pixel += 4) {
      gdouble in_x, in_y;
      if (gt->precalc_map) {
        in_x = position[0];
        in_y = position[1];
        position += 2;
      } else if (!klass->map_func(gt, x, y, &in_x, &in_y)) {
        *failed_x = x;
        *failed_y = y;
        return false;
      }
      const gint sx = sample_coordinate(in_x, gt->width, gt->off_edge_pixels);
      const gint sy = sample_coordinate(in_y, gt->height, gt->off_edge_pixels);
      // One axis off the edge is enough for black. The input and output must not overlap, as the
      // source row may already have been written.
      const guint8 *source =
          sx < 0 || sy < 0 ? black : in + gsize(sy) * gsize(gt->row_stride) + gsize(sx) * 4;
      std::memcpy(pixel, source, 4);
    }
  }
  return true;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfGeometricTransform *gt = PMF_GEOMETRIC_TRANSFORM(trans);
  PmfGeometricTransformClass *klass = PMF_GEOMETRIC_TRANSFORM_GET_CLASS(gt);
  const gsize frame = gsize(gt->row_stride) * gsize(gt->height);
  // Checked before any pixel is touched, because map_frame bounds its coordinates by the picture
  // size and knows nothing of the buffer sizes.
  if (PMF_BUFFER_SIZE(inbuf) < frame || PMF_BUFFER_SIZE(outbuf) < frame) {
    PMF_ELEMENT_ERROR(
        gt, STREAM, FORMAT, (nullptr),
        ("frame of %u bytes, expected %" G_GSIZE_FORMAT, PMF_BUFFER_SIZE(inbuf), frame));
    return PMF_FLOW_ERROR;
  }
  const guint8 *in = PMF_BUFFER_DATA(inbuf);
  guint8 *out = PMF_BUFFER_DATA(outbuf);
  if (gt->precalc_map) {
    bool mapped;
    {
      // The subclass's properties stay put while the map is built.
      pmf::MutexGuard guard(pmf::object_lock(gt));
      mapped = (!gt->needs_remap && gt->map) || build_map(gt, klass);
    }
    if (!mapped) {
      PMF_ELEMENT_ERROR(gt, STREAM, FAILED, (nullptr), ("the transform cannot map the picture"));
      return PMF_FLOW_ERROR;
    }
    // No failure coordinates are needed, as only the map_func branch writes them. A property set
    // during this copy shows from the next picture on.
    map_frame(gt, klass, in, out, nullptr, nullptr);
    return PMF_FLOW_OK;
  }
  gint x = 0, y = 0;
  bool mapped;
  {
    // Held for the whole picture, since map_func reads the properties at each pixel.
    pmf::MutexGuard guard(pmf::object_lock(gt));
    mapped = map_frame(gt, klass, in, out, &x, &y);
  }
  if (!mapped) {
    PMF_ELEMENT_ERROR(gt, STREAM, FAILED, (nullptr), ("the transform cannot map %d,%d", x, y));
    return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_OK;
}

// g_free accepts the null map of an object that never mapped a picture. The parent's finalize
// comes last, after this class has finished with the instance.
void finalize(GObject *object) noexcept {
  PmfGeometricTransform *gt = PMF_GEOMETRIC_TRANSFORM(object);
  g_free(gt->map);
  parent_class->finalize(object);
}

}  // namespace

G_DEFINE_ABSTRACT_TYPE_WITH_CODE(PmfGeometricTransform, pmf_geometric_transform,
                                 PMF_TYPE_VIDEO_FILTER,
                                 PMF_DEBUG_CATEGORY_INIT(pmf_geometric_transform_debug,
                                                         "geometrictransform", 0,
                                                         "geometric transform base class"))

static void pmf_geometric_transform_class_init(PmfGeometricTransformClass *klass) {
  parent_class = G_OBJECT_CLASS(pmf_geometric_transform_parent_class);
  G_OBJECT_CLASS(klass)->finalize = finalize;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
}

// Only raises the flag; transform does the rebuild, so several calls between two pictures cost one
// rebuild. Without precalc_map the flag is not looked at.
void pmf_geometric_transform_set_need_remap(PmfGeometricTransform *gt) {
  gt->needs_remap = TRUE;
}

// Runs before the init of a subclass, which can therefore override these defaults. The flag is
// written without the lock because no other thread knows the object yet.
static void pmf_geometric_transform_init(PmfGeometricTransform *gt) PMF_NO_THREAD_SAFETY_ANALYSIS {
  gt->format = PMF_VIDEO_FORMAT_UNKNOWN;
  gt->precalc_map = TRUE;
  gt->needs_remap = TRUE;
  gt->off_edge_pixels = kBlack;
}
