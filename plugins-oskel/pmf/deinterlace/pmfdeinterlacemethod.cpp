// The deinterlacing methods' base classes: set-up per format, and the simple method's walk over
// the lines of each plane.

#include "plugins-oskel/pmf/deinterlace/pmfdeinterlacemethod.h"

#include "plugins-oskel/pmf/deinterlace/pmfdeinterlacemethod_private.h"

#include <cstring>
#include <initializer_list>

G_DEFINE_ABSTRACT_TYPE(PmfDeinterlaceMethod, pmf_deinterlace_method, PMF_TYPE_OBJECT)

namespace {

using FrameFunction = PmfDeinterlaceMethodDeinterlaceFunction;

// The class's frame routine for |format|, or NULL.
FrameFunction frame_function(PmfDeinterlaceMethodClass *klass, PmfVideoFormat format) {
  // The slots are filled in by the class_init of the simple method and inherited by its
  // subclasses. NULL means that the format is not supported, and method_supported relies on that.
  switch (format) {
    case PMF_VIDEO_FORMAT_YUY2:
      return klass->deinterlace_frame_yuy2;
    case PMF_VIDEO_FORMAT_YVYU:
      return klass->deinterlace_frame_yvyu;
    case PMF_VIDEO_FORMAT_UYVY:
      return klass->deinterlace_frame_uyvy;
    case PMF_VIDEO_FORMAT_I420:
      return klass->deinterlace_frame_i420;
    case PMF_VIDEO_FORMAT_YV12:
      return klass->deinterlace_frame_yv12;
    case PMF_VIDEO_FORMAT_Y444:
      return klass->deinterlace_frame_y444;
    case PMF_VIDEO_FORMAT_Y42B:
      return klass->deinterlace_frame_y42b;
    case PMF_VIDEO_FORMAT_Y41B:
      return klass->deinterlace_frame_y41b;
    case PMF_VIDEO_FORMAT_AYUV:
      return klass->deinterlace_frame_ayuv;
    case PMF_VIDEO_FORMAT_NV12:
      return klass->deinterlace_frame_nv12;
    case PMF_VIDEO_FORMAT_NV21:
      return klass->deinterlace_frame_nv21;
    case PMF_VIDEO_FORMAT_ARGB:
      return klass->deinterlace_frame_argb;
    case PMF_VIDEO_FORMAT_ABGR:
      return klass->deinterlace_frame_abgr;
    case PMF_VIDEO_FORMAT_RGBA:
      return klass->deinterlace_frame_rgba;
    case PMF_VIDEO_FORMAT_BGRA:
      return klass->deinterlace_frame_bgra;
    case PMF_VIDEO_FORMAT_RGB:
      return klass->deinterlace_frame_rgb;
    case PMF_VIDEO_FORMAT_BGR:
      return klass->deinterlace_frame_bgr;
    default:
      return nullptr;
  }
}

// A frame needs at least two lines to hold two fields.
gboolean method_supported(PmfDeinterlaceMethodClass *klass, PmfVideoFormat format, int width,
                          int height) noexcept {
  // The dimensions are tested before the size is computed, so the size function sees only a
  // positive width and at least two rows. A size that is not above 0 counts as unsupported.
  return frame_function(klass, format) && width > 0 && height > 1 &&
         pmf_video_format_get_size(format, width, height) > 0;
}

void method_setup(PmfDeinterlaceMethod *self, PmfVideoFormat format, int width,
                  int height) noexcept {
  self->format = format;
  self->frame_width = width;
  self->frame_height = height;
  // Stores the layout of all four component slots; the packed routines use only row_stride[0], the
  // planar ones components 0 to 2.
  for (int c = 0; c < 4; ++c) {
    self->width[c] = pmf_video_format_get_component_width(format, c, width);
    self->height[c] = pmf_video_format_get_component_height(format, c, height);
    self->offset[c] = pmf_video_format_get_component_offset(format, c, width, height);
    self->row_stride[c] = pmf_video_format_get_row_stride(format, c, width);
    self->pixel_stride[c] = pmf_video_format_get_pixel_stride(format, c);
  }
  // NULL for a format without a routine. The element calls this pointer without a test, so it asks
  // pmf_deinterlace_method_supported before it accepts interlaced caps.
  self->deinterlace_frame = frame_function(PMF_DEINTERLACE_METHOD_GET_CLASS(self), format);
}

}  // namespace

static void pmf_deinterlace_method_class_init(PmfDeinterlaceMethodClass *klass) {
  // Defaults that subclasses may replace; the simple method replaces setup and calls this one from
  // its own.
  klass->supported = method_supported;
  klass->setup = method_setup;
}

static void pmf_deinterlace_method_init(PmfDeinterlaceMethod *self) {
  self->format = PMF_VIDEO_FORMAT_UNKNOWN;
}

gboolean pmf_deinterlace_method_supported(GType type, PmfVideoFormat format, int width,
                                          int height) {
  g_return_val_if_fail(g_type_is_a(type, PMF_TYPE_DEINTERLACE_METHOD), FALSE);
  // Works from the type alone, so no method object is needed. The reference creates the class,
  // running its class_init, if nobody has used it yet, and must be held until the virtual call has
  // returned.
  auto *klass = static_cast<PmfDeinterlaceMethodClass *>(g_type_class_ref(type));
  const gboolean result = klass->supported(klass, format, width, height);
  g_type_class_unref(klass);
  return result;
}

void pmf_deinterlace_method_setup(PmfDeinterlaceMethod *self, PmfVideoFormat format, int width,
                                  int height) {
  g_return_if_fail(PMF_IS_DEINTERLACE_METHOD(self));
  PMF_DEINTERLACE_METHOD_GET_CLASS(self)->setup(self, format, width, height);
}

guint pmf_deinterlace_method_get_fields_required(PmfDeinterlaceMethod *self) {
  // The number of fields the element keeps in its history, the current one included.
  return PMF_DEINTERLACE_METHOD_GET_CLASS(self)->fields_required;
}

guint pmf_deinterlace_method_get_latency(PmfDeinterlaceMethod *self) {
  return PMF_DEINTERLACE_METHOD_GET_CLASS(self)->latency;
}

// The simple method.

G_DEFINE_ABSTRACT_TYPE(PmfDeinterlaceSimpleMethod, pmf_deinterlace_simple_method,
                       PMF_TYPE_DEINTERLACE_METHOD)

namespace {

using LineFunction = PmfDeinterlaceSimpleMethodFunction;
using Scanlines = PmfDeinterlaceScanlineData;

// The row of a plane of |height| rows that stands |d| rows from |y|. Rows beyond the edges are
// mirrored back over |y|, which keeps them in the same field; where that falls outside too (a
// plane of few rows), the nearest row of that field stands in.
int neighbour_row(int y, int d, int height) {
  // In a plane of 480 rows, y = 0 with d = -1 gives -1 and is mirrored to row 1; y = 479 with d =
  // 2 gives 481 and is mirrored to row 477. y + d and y - d differ by 2d, an even number, so the
  // parity is kept.
  int row = y + d;
  if (row >= 0 && row < height)
    return row;
  row = y - d;
  if (row >= 0 && row < height)
    return row;
  // Reached when both sides are outside. With 2 rows, y = 0 and d = 2, rows 2 and -2 do not exist;
  // 2 is clamped to 1.
  row = CLAMP(y + d, 0, height - 1);
  // The lowest bit of the XOR is set when the clamped row belongs to the other field, and a step
  // of one row inwards corrects that. In the example above row 1 becomes row 0. With y = 1 and d =
  // -2 in 2 rows, -1 is clamped to 0 and goes up to row 1.
  if ((row ^ (y + d)) & 1)
    row += row == 0 ? 1 : -1;
  // Matters for a plane of one row, such as the chroma of an I420 frame two lines high: there the
  // parity step leads to row 1, which does not exist, and the only row is used for both fields.
  return CLAMP(row, 0, height - 1);
}

// The pointers of one field, from two rows above to two rows below.
constexpr const guint8 *Scanlines::*kFieldLines[4][5] = {
    {&Scanlines::ttp, &Scanlines::tp, &Scanlines::mp, &Scanlines::bp, &Scanlines::bbp},
    {&Scanlines::tt0, &Scanlines::t0, &Scanlines::m0, &Scanlines::b0, &Scanlines::bb0},
    {&Scanlines::tt1, &Scanlines::t1, &Scanlines::m1, &Scanlines::b1, &Scanlines::bb1},
    {&Scanlines::tt2, &Scanlines::t2, &Scanlines::m2, &Scanlines::b2, &Scanlines::bb2},
};

// Deinterlaces one plane starting |plane_offset| bytes into each frame, |height| rows of
// |stride| bytes: rows of the current field's parity are copied, the others interpolated.
void deinterlace_plane(PmfDeinterlaceSimpleMethod *self, const PmfDeinterlaceField *history,
                       guint history_count, PmfBuffer *outbuf, int cur_field_idx, int plane_offset,
                       int height, int stride, LineFunction copy, LineFunction interpolate) {
  // Fields in kFieldLines order: the next one, the current one, the two before it.
  const guint8 *planes[4] = {};
  gboolean bottom[4] = {};
  // With two fields in the history and the second as the current one, f = 0 asks for index 2 and f
  // = 3 for index -1, which are skipped; f = 1 finds the current field and f = 2 the previous one.
  // cur_field_idx itself must be a valid index, since the copy functions read the current field
  // without a test.
  for (int f = 0; f < 4; ++f) {
    const int index = cur_field_idx + 1 - f;
    if (index < 0 || index >= int(history_count))
      continue;
    // A field is a view of a whole frame: the pointer goes to the start of the plane, and the
    // parity decides which rows are used. The history's reference keeps the buffer alive.
    planes[f] = PMF_BUFFER_DATA(history[index].buf) + plane_offset;
    bottom[f] = history[index].bottom_field;
  }
  guint8 *out = PMF_BUFFER_DATA(outbuf) + plane_offset;
  const int current_parity = bottom[1] ? 1 : 0;
  for (int y = 0; y < height; ++y) {
    // Starts with all pointers null for each row, so that a line function can tell by a null
    // pointer that a field or a row is absent.
    Scanlines lines{};
    lines.bottom_field = bottom[1];
    for (int f = 0; f < 4; ++f) {
      if (!planes[f])
        continue;
      for (int d = -2; d <= 2; ++d) {
        // A field supplies only rows of its own parity. With a top field as the current one and a
        // bottom field before it, y = 5 gets t0 (row 4) and b0 (row 6) from the current field and
        // tt1, m1, bb1 (rows 3, 5, 7) from the previous one. For y = 4 it is tt0, m0, bb0 and t1,
        // b1.
        if (((y + d) & 1) != (bottom[f] ? 1 : 0))
          continue;
        // The cast makes the multiplication run in size_t, so a large plane cannot overflow an
        // int. The mirroring keeps the parity, so the pointer still belongs to field f.
        lines.*kFieldLines[f][d + 2] =
            planes[f] + std::size_t(neighbour_row(y, d, height)) * stride;
      }
    }
    guint8 *dst = out + std::size_t(y) * stride;
    // Rows of the current field have m0 and the missing ones have t0 and b0, so the two kinds of
    // function may each rely on their own pointers.
    if ((y & 1) == current_parity)
      copy(self, dst, &lines);
    else
      interpolate(self, dst, &lines);
  }
}

// Frame routines: one plane of a packed format; three planes of a planar one; the luma plane
// and the interleaved chroma plane of NV12 and NV21.
void frame_packed(PmfDeinterlaceMethod *method, const PmfDeinterlaceField *history,
                  guint history_count, PmfBuffer *outbuf, int cur_field_idx) noexcept {
  auto *self = PMF_DEINTERLACE_SIMPLE_METHOD(method);
  // A packed format is a single plane at offset 0, so the frame height serves as the plane height.
  deinterlace_plane(self, history, history_count, outbuf, cur_field_idx, 0, method->frame_height,
                    method->row_stride[0], self->copy_scanline_packed,
                    self->interpolate_scanline_packed);
}

void frame_planar(PmfDeinterlaceMethod *method, const PmfDeinterlaceField *history,
                  guint history_count, PmfBuffer *outbuf, int cur_field_idx) noexcept {
  auto *self = PMF_DEINTERLACE_SIMPLE_METHOD(method);
  // Each plane is divided into fields by its own row numbers, so chroma row 1 belongs to the
  // bottom field just as luma row 1 does. The offsets go by component, which lets I420 and YV12
  // share this routine although U and V lie in a different order.
  for (int c = 0; c < 3; ++c)
    deinterlace_plane(self, history, history_count, outbuf, cur_field_idx, method->offset[c],
                      method->height[c], method->row_stride[c], self->copy_scanline_planar[c],
                      self->interpolate_scanline_planar[c]);
}

void frame_semi_planar(PmfDeinterlaceMethod *method, const PmfDeinterlaceField *history,
                       guint history_count, PmfBuffer *outbuf, int cur_field_idx) noexcept {
  auto *self = PMF_DEINTERLACE_SIMPLE_METHOD(method);
  // Luma uses the planar Y functions and the interleaved chroma the packed ones, so simple_setup
  // has to fill in both kinds for NV12 and NV21.
  deinterlace_plane(self, history, history_count, outbuf, cur_field_idx, method->offset[0],
                    method->height[0], method->row_stride[0], self->copy_scanline_planar[0],
                    self->interpolate_scanline_planar[0]);
  // U comes first in NV12, V in NV21.
  deinterlace_plane(self, history, history_count, outbuf, cur_field_idx,
                    MIN(method->offset[1], method->offset[2]), method->height[1],
                    method->row_stride[1], self->copy_scanline_packed,
                    self->interpolate_scanline_packed);
}

// The base routines: a copied line is the current field's own, a missing one repeats the
// line above it.
template <int C>
void base_copy(PmfDeinterlaceSimpleMethod *self, guint8 *out, const Scanlines *lines) noexcept {
  // Copies the whole stride, padding included. Valid only for rows of the current field, where m0
  // is set.
  memcpy(out, lines->m0, PMF_DEINTERLACE_METHOD(self)->row_stride[C]);
}

template <int C>
void base_interpolate(PmfDeinterlaceSimpleMethod *self, guint8 *out,
                      const Scanlines *lines) noexcept {
  // t0 is set for each row that the current field lacks; for row 0 it is mirrored to row 1.
  memcpy(out, lines->t0, PMF_DEINTERLACE_METHOD(self)->row_stride[C]);
}

void simple_setup(PmfDeinterlaceMethod *method, PmfVideoFormat format, int width,
                  int height) noexcept {
  // Goes through the stored parent class, because the instance's own class has this function in
  // its setup slot and would call it again without end.
  PMF_DEINTERLACE_METHOD_CLASS(pmf_deinterlace_simple_method_parent_class)
      ->setup(method, format, width, height);
  auto *self = PMF_DEINTERLACE_SIMPLE_METHOD(method);
  auto *klass = PMF_DEINTERLACE_SIMPLE_METHOD_GET_CLASS(self);
  // Cleared first because the method object may be set up again for another format; the planar
  // formats leave the switch below without setting these, and the routines of the earlier format
  // would otherwise stay.
  self->interpolate_scanline_packed = nullptr;
  self->copy_scanline_packed = nullptr;
  // Set for every format: the planar ones use all three, NV12 and NV21 only the first.
  self->interpolate_scanline_planar[0] = klass->interpolate_scanline_planar_y;
  self->interpolate_scanline_planar[1] = klass->interpolate_scanline_planar_u;
  self->interpolate_scanline_planar[2] = klass->interpolate_scanline_planar_v;
  self->copy_scanline_planar[0] = klass->copy_scanline_planar_y;
  self->copy_scanline_planar[1] = klass->copy_scanline_planar_u;
  self->copy_scanline_planar[2] = klass->copy_scanline_planar_v;
  // Both parameters have the same type, so exchanging them would still compile: interpolate comes
  // first, copy second.
  auto packed = [self](LineFunction interpolate, LineFunction copy) {
    self->interpolate_scanline_packed = interpolate;
    self->copy_scanline_packed = copy;
  };
  switch (format) {
    case PMF_VIDEO_FORMAT_YUY2:
      packed(klass->interpolate_scanline_yuy2, klass->copy_scanline_yuy2);
      break;
    case PMF_VIDEO_FORMAT_YVYU:
      packed(klass->interpolate_scanline_yvyu, klass->copy_scanline_yvyu);
      break;
    case PMF_VIDEO_FORMAT_UYVY:
      packed(klass->interpolate_scanline_uyvy, klass->copy_scanline_uyvy);
      break;
    case PMF_VIDEO_FORMAT_AYUV:
      packed(klass->interpolate_scanline_ayuv, klass->copy_scanline_ayuv);
      break;
    case PMF_VIDEO_FORMAT_ARGB:
      packed(klass->interpolate_scanline_argb, klass->copy_scanline_argb);
      break;
    case PMF_VIDEO_FORMAT_ABGR:
      packed(klass->interpolate_scanline_abgr, klass->copy_scanline_abgr);
      break;
    case PMF_VIDEO_FORMAT_RGBA:
      packed(klass->interpolate_scanline_rgba, klass->copy_scanline_rgba);
      break;
    case PMF_VIDEO_FORMAT_BGRA:
      packed(klass->interpolate_scanline_bgra, klass->copy_scanline_bgra);
      break;
    case PMF_VIDEO_FORMAT_RGB:
      packed(klass->interpolate_scanline_rgb, klass->copy_scanline_rgb);
      break;
    case PMF_VIDEO_FORMAT_BGR:
      packed(klass->interpolate_scanline_bgr, klass->copy_scanline_bgr);
      break;
    case PMF_VIDEO_FORMAT_NV12:
      packed(klass->interpolate_scanline_nv12, klass->copy_scanline_nv12);
      break;
    case PMF_VIDEO_FORMAT_NV21:
      packed(klass->interpolate_scanline_nv21, klass->copy_scanline_nv21);
      break;
    // The planar formats end here; frame_planar does not use the packed functions.
    default:
      break;
  }
}

}  // namespace

static void pmf_deinterlace_simple_method_class_init(PmfDeinterlaceSimpleMethodClass *klass) {
  auto *method_class = PMF_DEINTERLACE_METHOD_CLASS(klass);
  method_class->setup = simple_setup;
  // Defaults for subclasses. The methods in pmfdeinterlacelinemethods.cpp set their own values in
  // install, which runs later, in their class_init.
  method_class->fields_required = 2;
  method_class->latency = 0;
  for (FrameFunction *slot :
       {&method_class->deinterlace_frame_yuy2, &method_class->deinterlace_frame_yvyu,
        &method_class->deinterlace_frame_uyvy, &method_class->deinterlace_frame_ayuv,
        &method_class->deinterlace_frame_argb, &method_class->deinterlace_frame_abgr,
        &method_class->deinterlace_frame_rgba, &method_class->deinterlace_frame_bgra,
        &method_class->deinterlace_frame_rgb, &method_class->deinterlace_frame_bgr})
    *slot = frame_packed;
  for (FrameFunction *slot :
       {&method_class->deinterlace_frame_i420, &method_class->deinterlace_frame_yv12,
        &method_class->deinterlace_frame_y444, &method_class->deinterlace_frame_y42b,
        &method_class->deinterlace_frame_y41b})
    *slot = frame_planar;
  // These formats need a routine of their own because their planes use different kinds of line
  // function.
  method_class->deinterlace_frame_nv12 = frame_semi_planar;
  method_class->deinterlace_frame_nv21 = frame_semi_planar;

  // Together with the lines below this gives every line slot a routine, so a subclass may replace
  // only some of them. The planar slots each get their own component number, as the chroma rows
  // can be shorter than the luma rows.
  for (LineFunction *slot : pmf::deinterlace::packed_copy_slots(klass))
    *slot = base_copy<0>;
  for (LineFunction *slot : pmf::deinterlace::packed_interpolate_slots(klass))
    *slot = base_interpolate<0>;
  klass->copy_scanline_planar_y = base_copy<0>;
  klass->copy_scanline_planar_u = base_copy<1>;
  klass->copy_scanline_planar_v = base_copy<2>;
  klass->interpolate_scanline_planar_y = base_interpolate<0>;
  klass->interpolate_scanline_planar_u = base_interpolate<1>;
  klass->interpolate_scanline_planar_v = base_interpolate<2>;
}

static void pmf_deinterlace_simple_method_init(PmfDeinterlaceSimpleMethod *) {}

namespace pmf::deinterlace {

// Used both by the base class, to set the defaults, and by install, to replace them. A packed
// format added to simple_setup needs its slot here too; otherwise the slot stays null in the base
// class and in the line methods. The pointers lead into klass itself, so writing through them
// changes that class.
LineSlots packed_interpolate_slots(PmfDeinterlaceSimpleMethodClass *klass) {
  return {&klass->interpolate_scanline_yuy2, &klass->interpolate_scanline_yvyu,
          &klass->interpolate_scanline_uyvy, &klass->interpolate_scanline_ayuv,
          &klass->interpolate_scanline_argb, &klass->interpolate_scanline_abgr,
          &klass->interpolate_scanline_rgba, &klass->interpolate_scanline_bgra,
          &klass->interpolate_scanline_rgb,  &klass->interpolate_scanline_bgr,
          &klass->interpolate_scanline_nv12, &klass->interpolate_scanline_nv21};
}

LineSlots packed_copy_slots(PmfDeinterlaceSimpleMethodClass *klass) {
  // Has to cover the same formats as the interpolate list, since simple_setup takes both functions
  // of a format together.
  return {&klass->copy_scanline_yuy2, &klass->copy_scanline_yvyu, &klass->copy_scanline_uyvy,
          &klass->copy_scanline_ayuv, &klass->copy_scanline_argb, &klass->copy_scanline_abgr,
          &klass->copy_scanline_rgba, &klass->copy_scanline_bgra, &klass->copy_scanline_rgb,
          &klass->copy_scanline_bgr,  &klass->copy_scanline_nv12, &klass->copy_scanline_nv21};
}

}  // namespace pmf::deinterlace
