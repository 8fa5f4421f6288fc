// "cogscale": video scaling through chains of cog virtual frames.
#include "plugins-teskor/ext/cog/pmfcogscale.h"

#include "plugins-teskor/ext/cog/cogscale_chain.h"
#include "plugins-teskor/ext/cog/cogutils.h"
#include "plugins-teskor/ext/cog/cogvirtframe.h"

// Resizes raw video without changing its pixel format. During negotiation the caps functions offer
// any size on the other pad, settle on one and record both sizes. For each picture, transform
// wraps the input and output buffers as frames, builds a chain of virtual frames for the current
// quality and renders it straight into the output. Navigation events travelling upstream are
// converted from output to input coordinates with the same recorded sizes. Only quality is shared
// with the application thread, under the object lock.
PMF_DEBUG_CATEGORY(pmf_cog_scale_debug);
#define PMF_CAT_DEFAULT pmf_cog_scale_debug

namespace {

constexpr const char kTemplateCaps[] =
    "video/x-raw-yuv, format = (fourcc) { I420, YV12, YUY2, UYVY, AYUV, Y42B }, "
    "width = (int) [ 2, MAX ], height = (int) [ 2, MAX ], framerate = (fraction) [ 0, max ];"
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 32, endianness = (int) BIG_ENDIAN, "
    "red_mask = (int) 0x00FF0000, green_mask = (int) 0x0000FF00, blue_mask = (int) 0x000000FF, "
    "alpha_mask = (int) 0xFF000000, width = (int) [ 2, MAX ], height = (int) [ 2, MAX ], "
    "framerate = (fraction) [ 0, max ]";

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kTemplateCaps));

enum { PROP_0, PROP_QUALITY };
// Used for both the property's declared default and the instance's starting value; the two have to
// agree.
constexpr int kDefaultQuality = 5;

}  // namespace

G_DEFINE_TYPE(PmfCogScale, pmf_cog_scale, PMF_TYPE_BASE_TRANSFORM)

namespace {

// The direction is ignored, because any size can be scaled to any other whichever pad is asked
// about.
PmfCaps *pmf_cog_scale_transform_caps(PmfBaseTransform *trans, PmfPadDirection,
                                      PmfCaps *caps) noexcept {
  // Only structure 0 is rewritten below, so the caps must hold exactly one.
  g_return_val_if_fail(PMF_CAPS_IS_SIMPLE(caps), nullptr);
  PmfCaps *ret = pmf_caps_copy(caps);
  // Only the size is opened up. Format and frame rate stay as given, and set_caps and transform
  // rely on input and output having the same format.
  PmfStructure *structure = pmf_caps_get_structure(ret, 0);
  pmf_structure_set(structure, "width", PMF_TYPE_INT_RANGE, 1, G_MAXINT, "height",
                    PMF_TYPE_INT_RANGE, 1, G_MAXINT, nullptr);
  // Gives two alternatives in order of preference. For 320x240 at 1/1, the first is any size at
  // 1/1 and the second any size at any pixel aspect ratio. The copy is made after the size was
  // opened, so it has the same ranges.
  if (pmf_structure_has_field(structure, "pixel-aspect-ratio")) {
    PmfStructure *copy = pmf_structure_copy(structure);
    pmf_structure_set(copy, "pixel-aspect-ratio", PMF_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1,
                      nullptr);
    pmf_caps_append_structure(ret, copy);
  }
  PMF_DEBUG_OBJECT(trans, "returning caps: %" PMF_PTR_FORMAT, ret);
  return ret;
}

// Fixates the first structure of |othercaps| from the fixed |caps|, respecting the pixel
// aspect ratios.
void pmf_cog_scale_fixate_caps(PmfBaseTransform *base, PmfPadDirection, PmfCaps *caps,
                               PmfCaps *othercaps) noexcept {
  pmf_video_fixate_scaled_caps(PMF_ELEMENT(base), caps, othercaps);
}

// Tells the base class how many bytes one picture takes, which it needs because input and output
// buffers differ in size. Caps that do not parse give FALSE and leave size unset.
gboolean pmf_cog_scale_get_unit_size(PmfBaseTransform *, PmfCaps *caps, guint *size) noexcept {
  g_assert(size);
  PmfVideoFormat format;
  int width, height;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
    return FALSE;
  *size = pmf_video_format_get_size(format, width, height);
  return TRUE;
}

gboolean pmf_cog_scale_set_caps(PmfBaseTransform *trans, PmfCaps *in, PmfCaps *out) noexcept {
  PmfCogScale *scale = PMF_COG_SCALE(trans);
  // Parsed only because the call requires it. The input format is used for both sides, as
  // transform_caps does not let them differ.
  PmfVideoFormat out_format;
  if (!pmf_video_format_parse_caps(in, &scale->format, &scale->from_width, &scale->from_height) ||
      !pmf_video_format_parse_caps(out, &out_format, &scale->to_width, &scale->to_height)) {
    PMF_DEBUG_OBJECT(scale, "no format, width or height in caps");
    return FALSE;
  }
  scale->src_size = pmf_video_format_get_size(scale->format, scale->from_width, scale->from_height);
  // For I420 from 320x240 to 640x480 the sizes are 115200 and 460800 bytes.
  scale->dest_size = pmf_video_format_get_size(scale->format, scale->to_width, scale->to_height);
  PMF_DEBUG_OBJECT(scale, "from=%dx%d, size %d -> to=%dx%d, size %d", scale->from_width,
                   scale->from_height, scale->src_size, scale->to_width, scale->to_height,
                   scale->dest_size);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn pmf_cog_scale_transform(PmfBaseTransform *trans, PmfBuffer *inbuf,
                                      PmfBuffer *outbuf) noexcept {
  PmfCogScale *scale = PMF_COG_SCALE(trans);
  PMF_OBJECT_LOCK(scale);
  // Read once, so a picture is scaled with a single value and a change takes effect from the next
  // buffer. The lock is not held during the scaling.
  const int quality = scale->quality;
  PMF_OBJECT_UNLOCK(scale);

  CogFrame *frame, *outframe;
  if (!pmf::cog::wrap_buffers(PMF_ELEMENT(trans), inbuf, scale->format, scale->from_width,
                              scale->from_height, outbuf, scale->format, scale->to_width,
                              scale->to_height, &frame, &outframe)) {
    // No frame is left to release on this path.
    return PMF_FLOW_ERROR;
  }

  // The chain takes over frame, which is why only vf and outframe are released below. Nothing is
  // scaled yet; the virtual frames compute their lines when the render asks for them.
  CogFrame *vf =
      pmf::cog::new_scale_chain(frame, scale->format, scale->to_width, scale->to_height, quality);
  cog_virt_frame_render(vf, outframe);
  // Frees the whole chain, including the wrapper around the input buffer.
  cog_frame_unref(vf);
  cog_frame_unref(outframe);
  PMF_LOG_OBJECT(scale, "pushing buffer of %d bytes", PMF_BUFFER_SIZE(outbuf));
  return PMF_FLOW_OK;
}

gboolean pmf_cog_scale_src_event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  PmfCogScale *scale = PMF_COG_SCALE(trans);
  PMF_DEBUG_OBJECT(scale, "handling %s event", PMF_EVENT_TYPE_NAME(event));
  // Pointer positions arrive in output coordinates: with 320x240 scaled to 640x480, a click at
  // 100,50 becomes 50,25 for the elements upstream. The call may return a different event, so only
  // the result is used from here on.
  event = pmf_video_scale_navigation_event(event, scale->from_width, scale->from_height,
                                           scale->to_width, scale->to_height);
  return PMF_BASE_TRANSFORM_CLASS(pmf_cog_scale_parent_class)->src_event(trans, event);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCogScale *scale = PMF_COG_SCALE(object);
  switch (prop_id) {
    case PROP_QUALITY:
      PMF_OBJECT_LOCK(scale);
      // GObject checks the value against the property's range before calling this, so quality
      // stays within 0 to 10.
      scale->quality = g_value_get_int(value);
      PMF_OBJECT_UNLOCK(scale);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfCogScale *scale = PMF_COG_SCALE(object);
  switch (prop_id) {
    case PROP_QUALITY:
      PMF_OBJECT_LOCK(scale);
      g_value_set_int(value, scale->quality);
      PMF_OBJECT_UNLOCK(scale);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The element owns nothing beyond plain numbers, so only the parent class has anything to free.
void finalize(GObject *object) noexcept {
  G_OBJECT_CLASS(pmf_cog_scale_parent_class)->finalize(object);
}

}  // namespace

static void pmf_cog_scale_class_init(PmfCogScaleClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  auto *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);

  PMF_DEBUG_CATEGORY_INIT(pmf_cog_scale_debug, "cogscale", 0, "Cog scale");

  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_QUALITY,
      g_param_spec_int("quality", "quality", "Scaling Quality", 0, 10, kDefaultQuality,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Video scaler", "Filter/Effect/Video",
                                       "Resizes video", "Plumora developers <dev@plumora.invalid>");

  // The first four hooks serve negotiation and have to agree on one rule, that the size may change
  // and the format may not. Installing transform, not transform_ip, gives each picture a separate
  // output buffer, as its size differs from the input's.
  trans_class->transform_caps = PMF_DEBUG_FUNCPTR(pmf_cog_scale_transform_caps);
  trans_class->fixate_caps = PMF_DEBUG_FUNCPTR(pmf_cog_scale_fixate_caps);
  trans_class->get_unit_size = PMF_DEBUG_FUNCPTR(pmf_cog_scale_get_unit_size);
  trans_class->set_caps = PMF_DEBUG_FUNCPTR(pmf_cog_scale_set_caps);
  trans_class->transform = PMF_DEBUG_FUNCPTR(pmf_cog_scale_transform);
  trans_class->src_event = PMF_DEBUG_FUNCPTR(pmf_cog_scale_src_event);
  // When both pads settle on the same caps, buffers pass through untouched and transform is not
  // called.
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_cog_scale_init(PmfCogScale *scale) {
  // Lets the base class skip the scaling of pictures that would arrive too late downstream.
  pmf_base_transform_set_qos_enabled(PMF_BASE_TRANSFORM(scale), TRUE);
  // GObject does not apply a property's declared default by itself unless the property is a
  // construct property, which this one is not.
  scale->quality = kDefaultQuality;
}
