// "videoscale": raw video to another size through libswscale.

#include "plugins-vellam/pmf/videoscale/pmfvideoscale.h"

#include "plugins-vellam/pmf/videoscale/videoscale_scaler.h"

#include <pmf/cxx/lock.h>

#include <memory>
#include <new>
#include <optional>

// The category is defined in plugin.cpp, whose plugin_init initialises it.
PMF_DEBUG_CATEGORY_EXTERN(pmf_video_scale_debug);
#define PMF_CAT_DEFAULT pmf_video_scale_debug

namespace {

using pmf::MutexGuard;
using pmf::videoscale::Frame;
using pmf::videoscale::Method;
using pmf::videoscale::Scaler;

// GObject property ids must be above 0, so PROP_0 only holds the place.
enum { PROP_0, PROP_METHOD, PROP_ADD_BORDERS };

// Settings and the param specs both take these defaults. GObject does not apply a spec's default
// without a construct flag, so the two must agree.
constexpr PmfVideoScaleMethod kDefaultMethod = PMF_VIDEO_SCALE_BILINEAR;
constexpr gboolean kDefaultAddBorders = FALSE;

}  // namespace

// GObject supplies the memory, so pmf_video_scale_init constructs this in place and finalize
// destroys it. The scaler is made lazily: a null pointer, at first, after new caps or after stop,
// makes transform build one.
struct _PmfVideoScalePrivate {
  // The settings, under the object lock; the streaming thread reads them per buffer.
  struct Settings {
    PmfVideoScaleMethod method = kDefaultMethod;
    bool add_borders = kDefaultAddBorders;
  };
  pmf::ObjectLocked<Settings> settings;
  // Streaming thread: the negotiated frames, and the scaler made for them and the settings
  // it was made with.
  Frame in{};
  Frame out{};
  std::unique_ptr<Scaler> scaler;
  // Meaningful only while scaler is set; transform compares them with the current settings for
  // each buffer.
  PmfVideoScaleMethod scaler_method = kDefaultMethod;
  bool scaler_borders = kDefaultAddBorders;
};

// The macro declares static class_init and init functions at file scope, which is why those two
// are defined outside the anonymous namespaces.
G_DEFINE_TYPE_WITH_PRIVATE(PmfVideoScale, pmf_video_scale, PMF_TYPE_VIDEO_FILTER)

GType pmf_video_scale_method_get_type(void) {
  static gsize type_id = 0;
  // GObject keeps a pointer to this table instead of a copy, so it must be static; the zero entry
  // ends it.
  static const GEnumValue values[] = {
      {PMF_VIDEO_SCALE_NEAREST, "Nearest Neighbour", "nearest-neighbour"},
      {PMF_VIDEO_SCALE_BILINEAR, "Bilinear", "bilinear"},
      {PMF_VIDEO_SCALE_4TAP, "4-tap", "4-tap"},
      {0, nullptr, nullptr}};
  // One thread registers the type while others entering at the same time wait, so the name is
  // registered once.
  if (g_once_init_enter(&type_id))
    g_once_init_leave(&type_id, g_enum_register_static("PmfVideoScaleMethod", values));
  return type_id;
}

namespace {

PmfVideoScalePrivate *priv_of(gpointer object) {
  return PMF_VIDEO_SCALE(object)->priv;
}

// Reads format, size and pixel aspect ratio, or gives nullopt. The ratio's terms must be positive
// because letterbox_rect divides by a product of them.
std::optional<Frame> frame_of(PmfCaps *caps) {
  Frame f{};
  if (!pmf_video_format_parse_caps(caps, &f.format, &f.width, &f.height) ||
      !pmf_video_parse_caps_pixel_aspect_ratio(caps, &f.par_n, &f.par_d) || f.par_n <= 0 ||
      f.par_d <= 0)
    return std::nullopt;
  return f;
}

// Any size and pixel aspect ratio on the other side; the structure as given comes first, so
// that an unchanged size is preferred.
PmfCaps *transform_caps(PmfBaseTransform *, PmfPadDirection, PmfCaps *caps) noexcept {
  PmfCaps *result = pmf_caps_copy(caps);
  // Any and empty caps have no structures to widen, so the copy is the answer.
  if (pmf_caps_is_any(caps) || pmf_caps_is_empty(caps))
    return result;
  // The loop runs over caps, not over result, which can grow as structures are merged.
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    PmfStructure *s = pmf_structure_copy(pmf_caps_get_structure(caps, i));
    pmf_structure_set(s, "width", PMF_TYPE_INT_RANGE, 1, G_MAXINT, "height", PMF_TYPE_INT_RANGE, 1,
                      G_MAXINT, nullptr);
    // The range runs from 1/G_MAXINT to G_MAXINT/1; a structure without the field stays without
    // it.
    if (pmf_structure_has_field(s, "pixel-aspect-ratio"))
      pmf_structure_set(s, "pixel-aspect-ratio", PMF_TYPE_FRACTION_RANGE, 1, G_MAXINT, G_MAXINT, 1,
                        nullptr);
    pmf_caps_merge_structure(result, s);
  }
  return result;
}

// Picks the size and pixel aspect ratio of |out| that show |caps|'s picture at its display
// aspect ratio: what is fixed already stays, the rest follows.
void fixate_caps(PmfBaseTransform *trans, PmfPadDirection, PmfCaps *caps,
                 PmfCaps *othercaps) noexcept {
  if (pmf_caps_is_empty(othercaps) || pmf_caps_is_any(othercaps))
    return;
  pmf_caps_truncate(othercaps);
  const PmfStructure *in = pmf_caps_get_structure(caps, 0);
  PmfStructure *out = pmf_caps_get_structure(othercaps, 0);
  gint in_w = 0, in_h = 0, in_par_n = 1, in_par_d = 1;
  if (!pmf_structure_get_int(in, "width", &in_w) || !pmf_structure_get_int(in, "height", &in_h))
    return;
  pmf_structure_get_fraction(in, "pixel-aspect-ratio", &in_par_n, &in_par_d);
  // The display aspect ratio to keep.
  const double dar = double(in_w) * in_par_n / (double(in_h) * in_par_d);
  gint w = 0, h = 0, par_n = 1, par_d = 1;
  const bool w_fixed = pmf_structure_get_int(out, "width", &w);
  const bool h_fixed = pmf_structure_get_int(out, "height", &h);
  if (pmf_structure_has_field(out, "pixel-aspect-ratio")) {
    if (w_fixed && h_fixed) {
      // The size is given: the pixels take the shape that keeps the picture's.
      const double par = dar * h / w;
      // For a 720x576 input with 16/15 pixels dar is 1.3333; a fixed 640x360 output gives 1.3333 *
      // 360 / 640 = 0.75, asked for as 7500/10000.
      pmf_structure_fixate_field_nearest_fraction(out, "pixel-aspect-ratio",
                                                  static_cast<gint>(par * 10000 + 0.5), 10000);
    } else {
      // With a free dimension the input's pixel shape can be kept, and the size follows from it
      // below.
      pmf_structure_fixate_field_nearest_fraction(out, "pixel-aspect-ratio", in_par_n, in_par_d);
    }
    // Read back, since the field may not allow the value asked for and the size must fit what was
    // chosen.
    pmf_structure_get_fraction(out, "pixel-aspect-ratio", &par_n, &par_d);
  }
  const double ratio = dar * par_d / par_n;  // width over height in output pixels
  if (w_fixed && !h_fixed) {
    // With square output pixels and dar 1.3333, a fixed width of 640 gives 640 / 1.3333 = 480. The
    // lower bound keeps an extreme ratio from rounding to 0.
    pmf_structure_fixate_field_nearest_int(out, "height",
                                           std::max(1, static_cast<gint>(w / ratio + 0.5)));
  } else if (h_fixed && !w_fixed) {
    pmf_structure_fixate_field_nearest_int(out, "width",
                                           std::max(1, static_cast<gint>(h * ratio + 0.5)));
  } else if (!w_fixed && !h_fixed) {
    // Keep the height if the width it asks for is possible, else the width.
    PmfStructure *trial = pmf_structure_copy(out);
    // The trial copy leaves out untouched until it is known whether the width fits. For the
    // 720x576 input and square output pixels, height 576 wants width 768.
    pmf_structure_fixate_field_nearest_int(trial, "height", in_h);
    pmf_structure_get_int(trial, "height", &h);
    const gint want_w = std::max(1, static_cast<gint>(h * ratio + 0.5));
    pmf_structure_fixate_field_nearest_int(trial, "width", want_w);
    pmf_structure_get_int(trial, "width", &w);
    pmf_structure_free(trial);
    if (w == want_w) {
      pmf_structure_set(out, "width", G_TYPE_INT, w, "height", G_TYPE_INT, h, nullptr);
    } else {
      // If the width may not exceed 640 in that example, 768 is refused; 640 is then the nearest
      // to 720 and the height becomes 480.
      pmf_structure_fixate_field_nearest_int(out, "width", in_w);
      pmf_structure_get_int(out, "width", &w);
      pmf_structure_fixate_field_nearest_int(out, "height",
                                             std::max(1, static_cast<gint>(w / ratio + 0.5)));
    }
  }
  PMF_DEBUG_OBJECT(trans, "fixated to %" PMF_PTR_FORMAT, othercaps);
}

// Accepts caps when both sides have one and the same scalable format, as Scaler uses a single
// format entry for both. No scaler is made here because it also depends on the settings, which can
// change before the next buffer.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  const std::optional<Frame> in = frame_of(incaps), out = frame_of(outcaps);
  if (!in || !out || in->format != out->format || !pmf::videoscale::scale_format_for(in->format)) {
    PMF_DEBUG_OBJECT(trans, "cannot scale %" PMF_PTR_FORMAT " to %" PMF_PTR_FORMAT, incaps,
                     outcaps);
    return FALSE;
  }
  PmfVideoScalePrivate *priv = priv_of(trans);
  priv->in = *in;
  priv->out = *out;
  // transform compares only the settings, so dropping the old scaler is what makes it take up the
  // new frames.
  priv->scaler.reset();
  return TRUE;
}

PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfVideoScalePrivate *priv = priv_of(trans);
  PmfVideoScaleMethod method;
  bool borders;
  {
    // The lock covers just the copy, so setting a property does not wait for a frame to be scaled.
    MutexGuard guard(pmf::object_lock(trans));
    method = priv->settings.get(trans).method;
    borders = priv->settings.get(trans).add_borders;
  }
  if (!priv->scaler || priv->scaler_method != method || priv->scaler_borders != borders) {
    // The cast relies on PmfVideoScaleMethod and Method numbering their values alike: 0 nearest, 1
    // bilinear, 2 four-tap.
    priv->scaler =
        std::make_unique<Scaler>(priv->in, priv->out, static_cast<Method>(method), borders);
    priv->scaler_method = method;
    priv->scaler_borders = borders;
  }
  const auto in_size = static_cast<guint>(
      pmf_video_format_get_size(priv->in.format, priv->in.width, priv->in.height));
  const auto out_size = static_cast<guint>(
      pmf_video_format_get_size(priv->out.format, priv->out.width, priv->out.height));
  // Scaler::scale works from the frame sizes alone and needs a context, so all three conditions
  // must be met before it runs. A buffer larger than its frame is accepted.
  if (!priv->scaler->ok() || PMF_BUFFER_SIZE(inbuf) < in_size ||
      PMF_BUFFER_SIZE(outbuf) < out_size) {
    PMF_ELEMENT_ERROR(trans, STREAM, FAILED, (nullptr),
                      ("cannot scale a buffer of %u bytes (a frame is %u) into %u bytes (%u)",
                       PMF_BUFFER_SIZE(inbuf), in_size, PMF_BUFFER_SIZE(outbuf), out_size));
    return PMF_FLOW_ERROR;
  }
  priv->scaler->scale(PMF_BUFFER_DATA(inbuf), PMF_BUFFER_DATA(outbuf));
  return PMF_FLOW_OK;
}

gboolean stop(PmfBaseTransform *trans) noexcept {
  priv_of(trans)->scaler.reset();
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoScalePrivate *priv = priv_of(object);
  // transform copies the settings under this same lock; a new value takes effect at the next
  // buffer, where the difference rebuilds the scaler.
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_METHOD:
      priv->settings.get(object).method = static_cast<PmfVideoScaleMethod>(g_value_get_enum(value));
      break;
    case PROP_ADD_BORDERS:
      priv->settings.get(object).add_borders = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoScalePrivate *priv = priv_of(object);
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_METHOD:
      g_value_set_enum(value, priv->settings.get(object).method);
      break;
    case PROP_ADD_BORDERS:
      g_value_set_boolean(value, priv->settings.get(object).add_borders);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The instance memory belongs to GObject, so just the destructor runs, and before the parent's
  // finalize.
  priv_of(object)->~PmfVideoScalePrivate();
  G_OBJECT_CLASS(pmf_video_scale_parent_class)->finalize(object);
}

}  // namespace

static void pmf_video_scale_class_init(PmfVideoScaleClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_METHOD,
      g_param_spec_enum("method", "method", "method", PMF_TYPE_VIDEO_SCALE_METHOD, kDefaultMethod,
                        flags));
  g_object_class_install_property(
      object_class, PROP_ADD_BORDERS,
      g_param_spec_boolean("add-borders", "Add Borders",
                           "Add black borders if necessary to keep the display aspect ratio",
                           kDefaultAddBorders, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  const std::vector<PmfVideoFormat> formats = pmf::videoscale::scale_formats();
  PmfCaps *caps = pmf_video_format_new_template_caps(formats.data(), formats.size());
  // The extra reference goes to the src template and the original to the sink template, so nothing
  // is unreffed here.
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, pmf_caps_ref(caps)));
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, caps));
  pmf_element_class_set_details_simple(element_class, "Video scaler", "Filter/Converter/Video",
                                       "Resizes video", "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->fixate_caps = fixate_caps;
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
  trans_class->stop = stop;
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_video_scale_init(PmfVideoScale *self) {
  self->priv = static_cast<PmfVideoScalePrivate *>(pmf_video_scale_get_instance_private(self));
  // GObject zeroes the memory but runs no constructors; this sets the defaults, such as bilinear.
  new (self->priv) PmfVideoScalePrivate();
}
