// The line-based deinterlacing methods. Each fills a missing line from the fields around it
// with one line function, installed for every packed format and each of the three planes.

#include "plugins-oskel/pmf/deinterlace/pmfdeinterlacelinemethods.h"

#include "plugins-oskel/pmf/deinterlace/deinterlace_lines.h"
#include "plugins-oskel/pmf/deinterlace/pmfdeinterlacemethod_private.h"

#include <cstring>

namespace {

using Scanlines = PmfDeinterlaceScanlineData;
using LineFunction = PmfDeinterlaceSimpleMethodFunction;
using Line = void (*)(guint8 *out, const Scanlines *lines, gsize n);

// |Fill| over the |n| bytes of component |C|'s rows.
template <Line Fill, int C>
void line_routine(PmfDeinterlaceSimpleMethod *self, guint8 *out, const Scanlines *lines) noexcept {
  // The length is the whole stride, padding included. The chroma rows of NV12 and NV21 come
  // through the packed slots and so use C = 0, which relies on row_stride[0] being the stride of
  // their chroma plane too.
  Fill(out, lines, gsize(PMF_DEINTERLACE_METHOD(self)->row_stride[C]));
}

// What one method puts into its class: its names, its needs and its line functions. The values are
// compile-time constants, which install copies into the class structure.
struct MethodInfo {
  const gchar *name;
  const gchar *nick;
  // Counts the current field, so 1 means that the method uses no earlier field and 2 that it also
  // wants the previous one.
  guint fields_required;
  guint latency;
  LineFunction interpolate_packed;
  LineFunction interpolate_planar[3];
  LineFunction copy_packed;  // NULL: the base class's copies stay
  LineFunction copy_planar[3];
};

// The line functions are template arguments because a class slot is a plain function pointer with
// no room for extra data; each pair of function and component gets its own line_routine.
template <Line Interpolate, Line Copy = nullptr>
constexpr MethodInfo method_info(const gchar *name, const gchar *nick, guint fields_required,
                                 guint latency) {
  MethodInfo info{
      name,
      nick,
      fields_required,
      latency,
      line_routine<Interpolate, 0>,
      {line_routine<Interpolate, 0>, line_routine<Interpolate, 1>, line_routine<Interpolate, 2>},
      nullptr,
      {}};
  // Without a Copy function the copy members stay null, which tells install to leave the copy
  // slots alone.
  if constexpr (Copy != nullptr) {
    info.copy_packed = line_routine<Copy, 0>;
    info.copy_planar[0] = line_routine<Copy, 0>;
    info.copy_planar[1] = line_routine<Copy, 1>;
    info.copy_planar[2] = line_routine<Copy, 2>;
  }
  return info;
}

// Runs from each method's class_init. GObject has by then copied the parent's class structure into
// this one, so slots not written here keep the base routines, and writing the others does not
// affect the sibling methods.
void install(PmfDeinterlaceSimpleMethodClass *klass, const MethodInfo &info) {
  auto *method_class = PMF_DEINTERLACE_METHOD_CLASS(klass);
  method_class->fields_required = info.fields_required;
  method_class->latency = info.latency;
  method_class->name = info.name;
  method_class->nick = info.nick;
  for (LineFunction *slot : pmf::deinterlace::packed_interpolate_slots(klass))
    *slot = info.interpolate_packed;
  klass->interpolate_scanline_planar_y = info.interpolate_planar[0];
  klass->interpolate_scanline_planar_u = info.interpolate_planar[1];
  klass->interpolate_scanline_planar_v = info.interpolate_planar[2];
  if (!info.copy_packed)
    return;
  for (LineFunction *slot : pmf::deinterlace::packed_copy_slots(klass))
    *slot = info.copy_packed;
  klass->copy_scanline_planar_y = info.copy_planar[0];
  klass->copy_scanline_planar_u = info.copy_planar[1];
  klass->copy_scanline_planar_v = info.copy_planar[2];
}

// The lines of each method.

void copy_current(guint8 *out, const Scanlines *lines, gsize n) {
  // m0 is set for rows of the current field's parity, and deinterlace_plane calls the copy
  // functions for just those.
  memcpy(out, lines->m0, n);
}

// Weave takes the previous field's line; on the first field of a stream it repeats the line
// above (bottom field first: below).
void weave_line(guint8 *out, const Scanlines *lines, gsize n) {
  // m1 is also null when the previous field has the same parity as the current one, as when a
  // top-first frame (top, bottom) is followed by a bottom-first one (bottom, top). t0 is there in
  // either case, mirrored to row 1 for row 0.
  memcpy(out, lines->m1 ? lines->m1 : lines->t0, n);
}

void weave_bff_line(guint8 *out, const Scanlines *lines, gsize n) {
  memcpy(out, lines->m1 ? lines->m1 : lines->b0, n);
}

void vfir_line(guint8 *out, const Scanlines *lines, gsize n) {
  // tt1, m1 and bb1 lie two rows apart in the same field, so they are set or null together and one
  // test covers all three. Without them the line is the average of the two current lines around
  // it.
  if (lines->m1)
    deinterlace_line_vfir(out, lines->tt1, lines->t0, lines->m1, lines->b0, lines->bb1, n);
  else
    deinterlace_line_linear(out, lines->b0, lines->t0, n);
}

void linear_line(guint8 *out, const Scanlines *lines, gsize n) {
  // Needs the current field alone, which is why kLinear asks for a history of one field.
  deinterlace_line_linear(out, lines->t0, lines->b0, n);
}

void scaler_bob_line(guint8 *out, const Scanlines *lines, gsize n) {
  memcpy(out, lines->t0, n);
}

// The second field asked for is the one that m1 points into; with a history of one, weave would
// use its fallback line for every missing row.
constexpr MethodInfo kWeave = method_info<weave_line, copy_current>("Weave", "weave", 2, 1);
constexpr MethodInfo kWeaveBff =
    method_info<weave_bff_line, copy_current>("Progressive: Bottom Field First", "weavebff", 2, 1);
constexpr MethodInfo kVfir = method_info<vfir_line>("Blur Vertical", "vfir", 2, 1);
constexpr MethodInfo kLinear =
    method_info<linear_line>("Television: Full resolution", "linear", 1, 0);
constexpr MethodInfo kScalerBob = method_info<scaler_bob_line>("Double lines", "scalerbob", 2, 1);

}  // namespace

G_DEFINE_TYPE(PmfDeinterlaceMethodWeave, pmf_deinterlace_method_weave,
              PMF_TYPE_DEINTERLACE_SIMPLE_METHOD)
G_DEFINE_TYPE(PmfDeinterlaceMethodWeaveBFF, pmf_deinterlace_method_weave_bff,
              PMF_TYPE_DEINTERLACE_SIMPLE_METHOD)
G_DEFINE_TYPE(PmfDeinterlaceMethodVFIR, pmf_deinterlace_method_vfir,
              PMF_TYPE_DEINTERLACE_SIMPLE_METHOD)
G_DEFINE_TYPE(PmfDeinterlaceMethodLinear, pmf_deinterlace_method_linear,
              PMF_TYPE_DEINTERLACE_SIMPLE_METHOD)
G_DEFINE_TYPE(PmfDeinterlaceMethodScalerBob, pmf_deinterlace_method_scaler_bob,
              PMF_TYPE_DEINTERLACE_SIMPLE_METHOD)

static void pmf_deinterlace_method_weave_class_init(PmfDeinterlaceMethodWeaveClass *klass) {
  install(klass, kWeave);
}
// The instances have nothing of their own to initialise: the line functions sit in the class, and
// simple_setup copies those for the format into the instance.
static void pmf_deinterlace_method_weave_init(PmfDeinterlaceMethodWeave *) {}

static void pmf_deinterlace_method_weave_bff_class_init(PmfDeinterlaceMethodWeaveBFFClass *klass) {
  install(klass, kWeaveBff);
}
static void pmf_deinterlace_method_weave_bff_init(PmfDeinterlaceMethodWeaveBFF *) {}

static void pmf_deinterlace_method_vfir_class_init(PmfDeinterlaceMethodVFIRClass *klass) {
  install(klass, kVfir);
}
static void pmf_deinterlace_method_vfir_init(PmfDeinterlaceMethodVFIR *) {}

static void pmf_deinterlace_method_linear_class_init(PmfDeinterlaceMethodLinearClass *klass) {
  install(klass, kLinear);
}
static void pmf_deinterlace_method_linear_init(PmfDeinterlaceMethodLinear *) {}

static void pmf_deinterlace_method_scaler_bob_class_init(
    PmfDeinterlaceMethodScalerBobClass *klass) {
  install(klass, kScalerBob);
}
static void pmf_deinterlace_method_scaler_bob_init(PmfDeinterlaceMethodScalerBob *) {}
