// "videoflip": flips and quarter turns of video, component by component.

#include "plugins-oskel/pmf/videofilter/pmfvideoflip.h"

#include "plugins-oskel/pmf/videofilter/videofilter_caps.h"
#include "plugins-oskel/pmf/videofilter/videoflip_process.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/video/videocomponent.h>

#include <utility>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_video_flip_debug);
#define PMF_CAT_DEFAULT pmf_video_flip_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_VIDEOFILTER_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_VIDEOFILTER_CAPS));

// Numbering begins at 1 for the real property, 0 not being a valid id in GObject.
enum { PROP_0, PROP_METHOD };

constexpr PmfVideoFlipMethod kDefaultMethod = PMF_VIDEO_FLIP_METHOD_IDENTITY;

// Each entry is value, name and nick; the nick is the short text by which GLib looks a value up,
// so changing one breaks users who set the method by text. The empty last entry ends the array.
constexpr GEnumValue kMethodValues[] = {
    {PMF_VIDEO_FLIP_METHOD_IDENTITY, "Identity (no rotation)", "none"},
    {PMF_VIDEO_FLIP_METHOD_90R, "Rotate clockwise 90 degrees", "clockwise"},
    {PMF_VIDEO_FLIP_METHOD_180, "Rotate 180 degrees", "rotate-180"},
    {PMF_VIDEO_FLIP_METHOD_90L, "Rotate counter-clockwise 90 degrees", "counterclockwise"},
    {PMF_VIDEO_FLIP_METHOD_HORIZ, "Flip horizontally", "horizontal-flip"},
    {PMF_VIDEO_FLIP_METHOD_VERT, "Flip vertically", "vertical-flip"},
    {PMF_VIDEO_FLIP_METHOD_TRANS, "Flip across upper left/lower right diagonal",
     "upper-left-diagonal"},
    {PMF_VIDEO_FLIP_METHOD_OTHER, "Flip across upper right/lower left diagonal",
     "upper-right-diagonal"},
    {0, nullptr, nullptr},
};

}  // namespace

// Used through PMF_TYPE_VIDEO_FLIP_METHOD when class_init describes "method". The static holds the
// type between calls.
GType pmf_video_flip_method_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfVideoFlipMethod", kMethodValues);
}

// Brings in pmf_video_flip_get_type and the declarations of the static class_init and init
// functions, which therefore sit outside the unnamed namespaces.
G_DEFINE_TYPE(PmfVideoFlip, pmf_video_flip, PMF_TYPE_VIDEO_FILTER)

namespace {

using pmf::MutexGuard;
using pmf::videofilter::FlipMethod;

// The enumeration values are the process's methods in the same order.
FlipMethod flip_method(PmfVideoFlipMethod method) {
  return static_cast<FlipMethod>(method);
}

// The property may change right after the lock is released, so a caller that needs one consistent
// method reads it once and keeps the copy.
PmfVideoFlipMethod method_of(PmfVideoFlip *self) {
  MutexGuard guard(pmf::object_lock(self));
  return self->method;
}

// Swaps the integer or range field |a| with |b| in |s|.
void swap_fields(PmfStructure *s, const char *a, const char *b) {
  const GValue *va = pmf_structure_get_value(s, a);
  const GValue *vb = pmf_structure_get_value(s, b);
  // With either field missing there is nothing to exchange, and the structure stays as it is.
  if (!va || !vb)
    return;
  // |va| and |vb| point into the structure, so both values are copied before either field is
  // replaced. Each copy keeps its own type, so a fixed width of 320 and a height range of 1 to
  // 1080 can trade places. The structure takes over the copies, hence no unset here.
  GValue copy_a = G_VALUE_INIT, copy_b = G_VALUE_INIT;
  g_value_init(&copy_a, G_VALUE_TYPE(va));
  g_value_copy(va, &copy_a);
  g_value_init(&copy_b, G_VALUE_TYPE(vb));
  g_value_copy(vb, &copy_b);
  pmf_structure_take_value(s, a, &copy_b);
  pmf_structure_take_value(s, b, &copy_a);
}

// A quarter turn swaps width and height, and the pixel aspect ratio with them. Any thread.
PmfCaps *transform_caps(PmfBaseTransform *trans, PmfPadDirection, PmfCaps *caps) noexcept {
  // The caller gets a new caps object and |caps| is not modified. The direction goes unused
  // because the swap is its own inverse: input to output and output to input need the same change.
  PmfCaps *result = pmf_caps_copy(caps);
  if (!pmf::videofilter::flip_swaps_axes(flip_method(method_of(PMF_VIDEO_FLIP(trans)))))
    return result;
  for (guint i = 0; i < pmf_caps_get_size(result); ++i) {
    PmfStructure *s = pmf_caps_get_structure(result, i);
    swap_fields(s, "width", "height");
    // The pixels turn with the picture: 320x240 at 16/15 becomes 240x320 at 15/16. A structure
    // without the field gets none.
    gint par_n, par_d;
    if (pmf_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d))
      pmf_structure_set(s, "pixel-aspect-ratio", PMF_TYPE_FRACTION, par_d, par_n, nullptr);
  }
  return result;
}

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  PmfVideoFlip *self = PMF_VIDEO_FLIP(trans);
  PmfVideoFormat in_format, out_format;
  gint in_width, in_height, out_width, out_height;
  // Read once, so that the method checked against the caps below is the one recorded in
  // negotiated_method.
  const PmfVideoFlipMethod method = method_of(self);
  // Cleared before any check, so each failing return leaves transform refusing frames instead of
  // using earlier dimensions.
  self->format = PMF_VIDEO_FORMAT_UNKNOWN;
  if (!pmf_video_format_parse_caps(incaps, &in_format, &in_width, &in_height) ||
      !pmf_video_format_parse_caps(outcaps, &out_format, &out_width, &out_height)) {
    PMF_WARNING_OBJECT(self, "cannot flip %P into %P", incaps, outcaps);
    return FALSE;
  }
  const bool swap = pmf::videofilter::flip_swaps_axes(flip_method(method));
  // With a quarter turn, 320x240 must come out as 240x320; otherwise the size must stay. The
  // property can change after transform_caps has run, and caps made for the other orientation are
  // then refused here.
  if (in_format != out_format || out_width != (swap ? in_height : in_width) ||
      out_height != (swap ? in_width : in_height)) {
    PMF_WARNING_OBJECT(self, "caps %P do not give %P by method %d", incaps, outcaps, method);
    return FALSE;
  }
  // Stored only after all checks have passed, so a known format means that the sizes and the
  // method belong together.
  self->format = in_format;
  self->in_width = in_width;
  self->in_height = in_height;
  self->out_width = out_width;
  self->out_height = out_height;
  self->negotiated_method = method;
  return TRUE;
}

// The method for the next frame: the property's, unless it would change the frame's size
// before new caps are negotiated.
PmfVideoFlipMethod method_for_frame(PmfVideoFlip *self) {
  const PmfVideoFlipMethod method = method_of(self);
  // With 320x240 negotiated under the identity, a change to 180 degrees applies to the next frame,
  // since neither swaps the axes. A change to 90 degrees would need 240x320, so the identity stays
  // in use until set_caps records the new method. A square picture has the same size either way
  // and takes any method at once.
  if (pmf::videofilter::flip_swaps_axes(flip_method(method)) ==
          pmf::videofilter::flip_swaps_axes(flip_method(self->negotiated_method)) ||
      self->in_width == self->in_height)
    return method;
  PMF_DEBUG_OBJECT(self, "method %d waits for new caps", method);
  return self->negotiated_method;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfVideoFlip *self = PMF_VIDEO_FLIP(trans);
  // Holds before the first successful set_caps and after a failed one.
  if (self->format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // The two sizes are worked out separately because a quarter turn gives the output other
  // dimensions. Both buffers are checked before a pixel is read or written; longer ones are
  // accepted.
  const guint size =
      guint(pmf_video_format_get_size(self->format, self->in_width, self->in_height));
  const guint out_size =
      guint(pmf_video_format_get_size(self->format, self->out_width, self->out_height));
  if (PMF_BUFFER_SIZE(inbuf) < size || PMF_BUFFER_SIZE(outbuf) < out_size) {
    PMF_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                      ("frame of %u bytes into %u, expected %u into %u", PMF_BUFFER_SIZE(inbuf),
                       PMF_BUFFER_SIZE(outbuf), size, out_size));
    return PMF_FLOW_ERROR;
  }
  // Chosen once per frame, so all components are turned alike even if the property changes during
  // the loop.
  const FlipMethod method = flip_method(method_for_frame(self));
  // Covers Y, U, V or R, G, B, and alpha as the fourth. A component that the format does not have
  // fails to initialise and is skipped.
  for (int c = 0; c < 4; ++c) {
    PmfVideoComponent in, out;
    if (!pmf_video_component_init(&in, self->format, c, self->in_width, self->in_height,
                                  PMF_BUFFER_DATA(inbuf)) ||
        !pmf_video_component_init(&out, self->format, c, self->out_width, self->out_height,
                                  PMF_BUFFER_DATA(outbuf)))
      continue;
    int hsub, vsub;
    pmf_video_format_get_component_subsampling(self->format, c, &hsub, &vsub);
    // The last argument matters for chroma subsampled unequally. In 4:2:2, a 320x240 picture has
    // 160x240 chroma, which turned gives 240x160, while the 240x320 output holds 120x320: a factor
    // of 2 off each way, and 2 is what is passed. In 4:2:0 both subsamplings are 2, the turned
    // chroma fits, and 1 is passed.
    pmf::videofilter::flip_component(method, in, out, hsub == vsub ? 1 : hsub);
  }
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoFlip *self = PMF_VIDEO_FLIP(object);
  switch (prop_id) {
    case PROP_METHOD: {
      MutexGuard guard(pmf::object_lock(self));
      // GLib's check of the enum property replaces an unknown number with the default, so
      // flip_method's cast receives one of the listed values.
      self->method = static_cast<PmfVideoFlipMethod>(g_value_get_enum(value));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoFlip *self = PMF_VIDEO_FLIP(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_METHOD:
      g_value_set_enum(value, self->method);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_video_flip_class_init(PmfVideoFlipClass *klass) {
  // The accessors go in ahead of the property, as GObject requires.
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  g_object_class_install_property(
      object_class, PROP_METHOD,
      g_param_spec_enum(
          "method", "method", "method", PMF_TYPE_VIDEO_FLIP_METHOD, kDefaultMethod,
          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Video flipper", "Filter/Effect/Video",
                                       "Flips and rotates video", "Plumora developers");

  // A flip moves samples to other places, so this uses transform, with separate input and output
  // buffers, rather than an in-place method. The three functions depend on each other:
  // transform_caps proposes the turned size, set_caps verifies and records it, and transform
  // relies on that record.
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
}

// No lock is taken, since the object is still under construction. The unknown format makes
// transform refuse frames until set_caps succeeds.
static void pmf_video_flip_init(PmfVideoFlip *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->method = kDefaultMethod;
  self->format = PMF_VIDEO_FORMAT_UNKNOWN;
  self->negotiated_method = kDefaultMethod;
}
