// "gdkpixbufscale": 24-bit RGB video resized by GdkPixbuf's scaler.

#include "plugins-oskel/ext/gdkpixbuf/pmfgdkpixbufscale.h"

#include <pmf/video/video.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

// Created by pixbufscale_init.
PMF_DEBUG_CATEGORY(pmf_pixbufscale_debug);
// Lets the two sides of a 24-bit RGB stream agree on different sizes and rescales frames between
// them. During negotiation transform_caps opens up the size on the other side and fixate_caps
// picks one, keeping the displayed proportions when both sides carry a pixel aspect ratio.
// set_caps then stores the sizes, strides and byte counts that transform uses for its frames and
// src_event for pointer positions, so it has to succeed before a frame can be scaled. The
// interpolation stands apart from this: it is a property that can change at any time and is read
// afresh for each scaled frame.
#define PMF_CAT_DEFAULT pmf_pixbufscale_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_VIDEO_CAPS_RGB));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_VIDEO_CAPS_RGB));

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_METHOD };

// The declared default; a new element starts with tiles until "method" is set.
constexpr PmfPixbufScaleMethod kDeclaredMethod = PMF_PIXBUFSCALE_BILINEAR;
constexpr PmfPixbufScaleMethod kInitialMethod = PMF_PIXBUFSCALE_TILES;

// These bound what transform_caps offers; parse_size does not repeat them and accepts smaller or
// larger sizes.
constexpr int kMinSize = 16, kMaxSize = 4096;

}  // namespace

// The macro declares the class and instance init functions static at file scope, so their
// definitions have to stay outside the unnamed namespace. It also provides
// pmf_pixbufscale_parent_class, which src_event chains up through.
G_DEFINE_TYPE(PmfPixbufScale, pmf_pixbufscale, PMF_TYPE_BASE_TRANSFORM)

GType pmf_pixbufscale_method_get_type(void) {
  static gsize type = 0;
  // GLib keeps a pointer to this table instead of copying it, so it must be static; the zero entry
  // ends it.
  static const GEnumValue kValues[] = {
      {PMF_PIXBUFSCALE_NEAREST, "0", "Nearest Neighbour"},
      {PMF_PIXBUFSCALE_TILES, "1", "Tiles"},
      {PMF_PIXBUFSCALE_BILINEAR, "2", "Bilinear"},
      {PMF_PIXBUFSCALE_HYPER, "3", "Hyper"},
      {0, nullptr, nullptr},
  };
  // The first caller registers the type while concurrent callers wait, so the name is registered
  // once; later calls find a nonzero type and skip this.
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("PmfPixbufScaleMethod", kValues));
  return type;
}

namespace {

// Rows of 24-bit pixels start on 4-byte boundaries.
int rgb_stride(int width) {
  // Adding 3 and clearing the low two bits rounds up to a multiple of 4: width 5 gives 15 + 3 =
  // 18, so 16, while width 4 gives 12 + 3 = 15, which stays 12.
  return (width * 3 + 3) & ~3;
}

// Reads the size from the first structure only. It fails on empty caps, on a missing or unfixed
// width or height, and on sizes that are not positive.
bool parse_size(PmfCaps *caps, int *width, int *height) {
  if (pmf_caps_get_size(caps) < 1)
    return false;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // Dividing G_MAXINT tests the unpadded byte count, width * height * 3, without forming a product
  // that could overflow. The height must be tested as positive before it becomes a divisor.
  return pmf_structure_get_int(s, "width", width) && pmf_structure_get_int(s, "height", height) &&
         *width > 0 && *height > 0 && *width <= G_MAXINT / 3 / *height;
}

// Any size from 16 to 4096 on the other side, without a pixel aspect ratio.
PmfCaps *transform_caps(PmfBaseTransform *trans, PmfPadDirection, PmfCaps *caps) noexcept {
  // The ranges go into a copy, so the caller's caps keep their size.
  PmfCaps *result = pmf_caps_copy(caps);
  for (guint i = 0; i < pmf_caps_get_size(result); ++i) {
    PmfStructure *s = pmf_caps_get_structure(result, i);
    pmf_structure_set(s, "width", PMF_TYPE_INT_RANGE, kMinSize, kMaxSize, "height",
                      PMF_TYPE_INT_RANGE, kMinSize, kMaxSize, nullptr);
    // A ratio left in place would carry this side's pixel shape over to the other side, although
    // the scaling may change it.
    pmf_structure_remove_field(s, "pixel-aspect-ratio");
  }
  PMF_DEBUG_OBJECT(trans, "returning caps: %" PMF_PTR_FORMAT, result);
  return result;
}

// Narrows the size in othercaps, in place, to one choice that suits the fixed caps. With a pixel
// aspect ratio on both sides it preserves the displayed shape; otherwise it stays as near to the
// input's pixel size as othercaps allow.
void fixate_caps(PmfBaseTransform *trans, PmfPadDirection, PmfCaps *caps,
                 PmfCaps *othercaps) noexcept {
  g_return_if_fail(pmf_caps_is_fixed(caps));
  if (pmf_caps_get_size(othercaps) < 1)
    return;
  const PmfStructure *ins = pmf_caps_get_structure(caps, 0);
  PmfStructure *outs = pmf_caps_get_structure(othercaps, 0);
  const GValue *from_par = pmf_structure_get_value(ins, "pixel-aspect-ratio");
  const GValue *to_par = pmf_structure_get_value(outs, "pixel-aspect-ratio");
  int w = 0, h = 0;
  if (from_par && to_par) {
    if (pmf_structure_get_int(outs, "width", &w) && pmf_structure_get_int(outs, "height", &h)) {
      PMF_DEBUG_OBJECT(trans, "dimensions already set to %dx%d, not fixating", w, h);
      return;
    }
    int from_w = 0, from_h = 0;
    pmf_structure_get_int(ins, "width", &from_w);
    pmf_structure_get_int(ins, "height", &from_h);
    const int from_par_n = pmf_value_get_fraction_numerator(from_par);
    const int from_par_d = pmf_value_get_fraction_denominator(from_par);
    const int to_par_n = pmf_value_get_fraction_numerator(to_par);
    const int to_par_d = pmf_value_get_fraction_denominator(to_par);
    // The products wrap in 32 bits as they always did; the fraction reduces them.
    const int num = int(guint(from_par_n) * guint(to_par_d) * guint(from_w));
    const int den = int(guint(from_par_d) * guint(to_par_n) * guint(from_h));
    // Stopping here keeps f and g at 1 or more, so the remainders and divisions below never divide
    // by zero. othercaps are then left as they came.
    if (num <= 0 || den <= 0) {
      PMF_DEBUG_OBJECT(trans, "no usable output ratio");
      return;
    }
    GValue ratio = G_VALUE_INIT;
    g_value_init(&ratio, PMF_TYPE_FRACTION);
    pmf_value_set_fraction(&ratio, num, den);
    // f/g is the width to height ratio the output needs in its own pixels. For 720x576 at 16/15
    // going to 1/1, num is 11520 and den 8640, which reduces to 4/3.
    const int f = pmf_value_get_fraction_numerator(&ratio);
    const int g = pmf_value_get_fraction_denominator(&ratio);
    g_value_unset(&ratio);
    PMF_DEBUG_OBJECT(trans, "scaling input with %dx%d and PAR %d/%d to output PAR %d/%d", from_w,
                     from_h, from_par_n, from_par_d, to_par_n, to_par_d);
    PMF_DEBUG_OBJECT(trans, "resulting output should respect ratio of %d/%d", f, g);
    // Keeping the height is tried first, if it gives a whole width: with 4/3 and height 576, 576 %
    // 3 is 0 and the width becomes 4 * 576 / 3 = 768.
    if (from_h % g == 0) {
      PMF_DEBUG_OBJECT(trans, "keeping video height");
      h = from_h;
      w = int(gint64(f) * h / g);
    } else if (from_w % f == 0) {
      // For 320x200 at 5/6 going to 1/1 the ratio is also 4/3, but 200 is no multiple of 3. 320 is
      // one of 4, so the width stays and the height becomes 3 * 320 / 4 = 240.
      PMF_DEBUG_OBJECT(trans, "keeping video width");
      w = from_w;
      h = int(gint64(g) * w / f);
    } else {
      PMF_DEBUG_OBJECT(trans, "approximating but keeping video height");
      h = from_h;
      // Neither side divides evenly, so the division drops the fraction and the shape is off by
      // less than one pixel of width. The product is 64 bits wide so that it cannot overflow
      // before the division.
      w = int(gint64(f) * h / g);
    }
    PMF_DEBUG_OBJECT(trans, "scaling to %dx%d", w, h);
    // The computed size is only a wish: each field takes the nearest value othercaps permit,
    // independently of the other.
    pmf_structure_fixate_field_nearest_int(outs, "width", w);
    pmf_structure_fixate_field_nearest_int(outs, "height", h);
  } else {
    if (pmf_structure_get_int(ins, "width", &w) && pmf_structure_has_field(outs, "width"))
      pmf_structure_fixate_field_nearest_int(outs, "width", w);
    if (pmf_structure_get_int(ins, "height", &h) && pmf_structure_has_field(outs, "height"))
      pmf_structure_fixate_field_nearest_int(outs, "height", h);
  }
  PMF_DEBUG_OBJECT(trans, "fixated othercaps to %" PMF_PTR_FORMAT, othercaps);
}

// The size of one whole frame including row padding, by the same stride rule as set_caps, so that
// buffers sized by it pass the check in transform.
gboolean get_unit_size(PmfBaseTransform *, PmfCaps *caps, guint *size) noexcept {
  int width = 0, height = 0;
  if (!parse_size(caps, &width, &height))
    return FALSE;
  *size = guint(rgb_stride(width)) * guint(height);
  return TRUE;
}

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  PmfPixbufScale *self = PMF_PIXBUFSCALE(trans);
  int from_w, from_h, to_w, to_h;
  // Both sides are parsed into locals before a field is written, so refused caps leave the
  // previous geometry whole.
  if (!parse_size(incaps, &from_w, &from_h) || !parse_size(outcaps, &to_w, &to_h))
    return FALSE;
  self->from_width = from_w;
  self->from_height = from_h;
  self->to_width = to_w;
  self->to_height = to_h;
  self->from_stride = rgb_stride(from_w);
  self->to_stride = rgb_stride(to_w);
  self->from_buf_size = self->from_stride * from_h;
  self->to_buf_size = self->to_stride * to_h;
  PMF_DEBUG_OBJECT(self, "from=%dx%d, size %d -> to=%dx%d, size %d", from_w, from_h,
                   self->from_buf_size, to_w, to_h, self->to_buf_size);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfPixbufScale *self = PMF_PIXBUFSCALE(trans);
  // The scaler knows only dimensions and strides, so a short buffer would be read or written past
  // its end. Longer buffers pass and their surplus is ignored.
  if (PMF_BUFFER_SIZE(inbuf) < guint(self->from_buf_size) ||
      PMF_BUFFER_SIZE(outbuf) < guint(self->to_buf_size)) {
    PMF_ELEMENT_ERROR(
        self, STREAM, FORMAT, (nullptr),
        ("frame of %u bytes for %d, output of %u bytes for %d", PMF_BUFFER_SIZE(inbuf),
         self->from_buf_size, PMF_BUFFER_SIZE(outbuf), self->to_buf_size));
    return PMF_FLOW_ERROR;
  }
  // Both pixbufs borrow the buffers' memory and have no destroy function, so they must be released
  // before this function returns.
  GdkPixbuf *src = gdk_pixbuf_new_from_data(PMF_BUFFER_DATA(inbuf), GDK_COLORSPACE_RGB, FALSE, 8,
                                            self->from_width, self->from_height, self->from_stride,
                                            nullptr, nullptr);
  GdkPixbuf *dest =
      gdk_pixbuf_new_from_data(PMF_BUFFER_DATA(outbuf), GDK_COLORSPACE_RGB, FALSE, 8,
                               self->to_width, self->to_height, self->to_stride, nullptr, nullptr);
  // The target area is the whole output with no offset, and the factors are output over input: 640
  // to 320 pixels gives 0.5.
  gdk_pixbuf_scale(src, dest, 0, 0, self->to_width, self->to_height, 0.0, 0.0,
                   double(self->to_width) / self->from_width,
                   double(self->to_height) / self->from_height,
                   GdkInterpType(g_atomic_int_get(&self->gdk_method)));
  g_object_unref(src);
  g_object_unref(dest);
  return PMF_FLOW_OK;
}

// Pointer positions on the output map back to the input picture.
gboolean src_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  PmfPixbufScale *self = PMF_PIXBUFSCALE(trans);
  PMF_DEBUG_OBJECT(self, "handling %s event", PMF_EVENT_TYPE_NAME(event));
  // The sizes are zero until set_caps has run; until then navigation events pass on unchanged
  // instead of being divided by zero.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NAVIGATION && self->to_width > 0 && self->to_height > 0) {
    // The event may be shared, so the changes need a writable one, and the returned pointer
    // replaces the old one from here on.
    event = pmf_event_make_writable(event);
    auto *s = const_cast<PmfStructure *>(pmf_event_get_structure(event));
    double x, y;
    // With a 640 wide input shown 320 wide, pointer_x 160 becomes 160 * 640 / 320 = 320. An event
    // without the field is left alone.
    if (pmf_structure_get_double(s, "pointer_x", &x))
      pmf_structure_set(s, "pointer_x", G_TYPE_DOUBLE, x * self->from_width / self->to_width,
                        nullptr);
    if (pmf_structure_get_double(s, "pointer_y", &y))
      pmf_structure_set(s, "pointer_y", G_TYPE_DOUBLE, y * self->from_height / self->to_height,
                        nullptr);
  }
  return PMF_BASE_TRANSFORM_CLASS(pmf_pixbufscale_parent_class)->src_event(trans, event);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(PMF_IS_PIXBUFSCALE(object));
  PmfPixbufScale *self = PMF_PIXBUFSCALE(object);
  switch (prop_id) {
    case PROP_METHOD: {
      const gint method = g_value_get_enum(value);
      g_atomic_int_set(&self->method, method);
      // The enum's numbers equal GdkInterpType's, so the value carries over directly; one outside
      // the range leaves the interpolation in use as it was.
      if (method >= PMF_PIXBUFSCALE_NEAREST && method <= PMF_PIXBUFSCALE_HYPER)
        g_atomic_int_set(&self->gdk_method, method);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(PMF_IS_PIXBUFSCALE(object));
  switch (prop_id) {
    case PROP_METHOD:
      g_value_set_enum(value, g_atomic_int_get(&PMF_PIXBUFSCALE(object)->method));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_pixbufscale_class_init(PmfPixbufScaleClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  g_object_class_install_property(
      object_class, PROP_METHOD,
      g_param_spec_enum("method", "method", "method", PMF_TYPE_PIXBUFSCALE_METHOD, kDeclaredMethod,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "GdkPixbuf image scaler",
                                       "Filter/Effect/Video", "Resizes video",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->fixate_caps = fixate_caps;
  trans_class->get_unit_size = get_unit_size;
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
  trans_class->src_event = src_event;
  // With equal caps on both sides there is nothing to scale, so the base class is told to pass
  // such frames through.
  trans_class->passthrough_on_same_caps = TRUE;
}

// The property is not a construct property, so GObject does not apply its declared default and the
// start value is set here. The geometry fields stay zero from the instance allocation, which
// src_event relies on.
static void pmf_pixbufscale_init(PmfPixbufScale *self) {
  self->method = kInitialMethod;
  self->gdk_method = GDK_INTERP_TILES;
}

gboolean pixbufscale_init(PmfPlugin *plugin) {
  if (!pmf_element_register(plugin, "gdkpixbufscale", PMF_RANK_NONE, PMF_TYPE_PIXBUFSCALE))
    return FALSE;
  // A category left by an earlier call is kept instead of being created again.
  if (!pmf_pixbufscale_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_pixbufscale_debug, "gdkpixbufscale", 0, "pixbufscale element");
  return TRUE;
}
