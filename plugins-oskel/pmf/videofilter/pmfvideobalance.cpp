// "videobalance": brightness, contrast, hue and saturation.

#include "plugins-oskel/pmf/videofilter/pmfvideobalance.h"

#include "plugins-oskel/pmf/videofilter/videobalance_process.h"
#include "plugins-oskel/pmf/videofilter/videofilter_caps.h"

#include <pmf/cxx/lock.h>
#include <pmf/video/videocomponent.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_video_balance_debug);
#define PMF_CAT_DEFAULT pmf_video_balance_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_VIDEOFILTER_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_VIDEOFILTER_CAPS));

// The real ids start at 1, because GObject does not accept 0 as a property id.
enum { PROP_0, PROP_BRIGHTNESS, PROP_CONTRAST, PROP_HUE, PROP_SATURATION };

}  // namespace

// Supplies pmf_video_balance_get_type and declares the two static init functions defined at global
// scope below.
G_DEFINE_TYPE(PmfVideoBalance, pmf_video_balance, PMF_TYPE_VIDEO_FILTER)

namespace {

using pmf::MutexGuard;
using pmf::videofilter::BalanceSettings;

// Copies the four values under one lock, so that callers can work on them without holding it. The
// braces fill BalanceSettings by position: the order here must follow that of its fields.
BalanceSettings settings_of(PmfVideoBalance *self) {
  MutexGuard guard(pmf::object_lock(self));
  return {self->brightness, self->contrast, self->hue, self->saturation};
}

// Frames pass untouched at the defaults. Any thread.
void update_passthrough(PmfVideoBalance *self) {
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), settings_of(self).is_identity());
}

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfVideoBalance *self = PMF_VIDEO_BALANCE(trans);
  if (!pmf_video_format_parse_caps(incaps, &self->format, &self->width, &self->height)) {
    PMF_WARNING_OBJECT(self, "cannot take caps %P", incaps);
    // Without a format, transform_ip stops with a negotiation error as soon as the settings ask
    // for any work, instead of using the layout of earlier caps.
    self->format = PMF_VIDEO_FORMAT_UNKNOWN;
    return FALSE;
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfVideoBalance *self = PMF_VIDEO_BALANCE(trans);
  // With passthrough on, the frame is returned before its format and size are looked at.
  if (pmf_base_transform_is_passthrough(trans))
    return PMF_FLOW_OK;
  if (self->format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint size = guint(pmf_video_format_get_size(self->format, self->width, self->height));
  // The rows are changed in place from the negotiated size alone, so a short buffer has to be
  // refused before that; extra bytes at the end do no harm.
  if (PMF_BUFFER_SIZE(buffer) < size) {
    PMF_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                      ("frame of %u bytes, expected %u", PMF_BUFFER_SIZE(buffer), size));
    return PMF_FLOW_ERROR;
  }
  // Read once per frame: a property set meanwhile shows from the next frame, not halfway down this
  // one.
  const BalanceSettings settings = settings_of(self);
  PmfVideoComponent c[3];
  // Gives R, G, B or Y, U, V by format. Alpha would be component 3 and is left out, so it is not
  // altered.
  for (int i = 0; i < 3; ++i)
    pmf_video_component_init(&c[i], self->format, i, self->width, self->height,
                             PMF_BUFFER_DATA(buffer));
  // In RGB each output sample depends on all three inputs, so they are worked together. In YUV,
  // brightness and contrast touch only Y: at contrast 1, brightness 0.1 adds 25.5 and takes 100 to
  // 126. Hue and saturation touch only U and V: at hue 0, saturation 2 takes a U of 100 to 128 + 2
  // * (100 - 128) = 72.
  if (pmf_video_format_is_rgb(self->format)) {
    pmf::videofilter::balance_rgb(settings, c[0], c[1], c[2]);
  } else {
    pmf::videofilter::balance_luma(settings, c[0]);
    pmf::videofilter::balance_chroma(settings, c[1], c[2]);
  }
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoBalance *self = PMF_VIDEO_BALANCE(object);
  {
    // The block ends the guard before update_passthrough, which locks again through settings_of.
    MutexGuard guard(pmf::object_lock(self));
    switch (prop_id) {
      case PROP_BRIGHTNESS:
        self->brightness = g_value_get_double(value);
        break;
      case PROP_CONTRAST:
        self->contrast = g_value_get_double(value);
        break;
      case PROP_HUE:
        self->hue = g_value_get_double(value);
        break;
      case PROP_SATURATION:
        self->saturation = g_value_get_double(value);
        break;
      default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        // Nothing was stored, so passthrough needs no update.
        return;
    }
  }
  // Judged from all four values: putting one back to its default restores passthrough only if the
  // other three are at theirs.
  update_passthrough(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoBalance *self = PMF_VIDEO_BALANCE(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_BRIGHTNESS:
      g_value_set_double(value, self->brightness);
      break;
    case PROP_CONTRAST:
      g_value_set_double(value, self->contrast);
      break;
    case PROP_HUE:
      g_value_set_double(value, self->hue);
      break;
    case PROP_SATURATION:
      g_value_set_double(value, self->saturation);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_video_balance_class_init(PmfVideoBalanceClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  // Set first, because GObject checks for the accessors when a property is installed.
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  // The same default-constructed settings fill the instance in pmf_video_balance_init, so the
  // advertised defaults and the starting values cannot drift apart.
  const BalanceSettings defaults;
  const auto flags =
      GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  // Scaled by 255 when applied, so -1 and 1 shift the luma by its whole 8-bit range.
  g_object_class_install_property(object_class, PROP_BRIGHTNESS,
                                  g_param_spec_double("brightness", "Brightness", "brightness",
                                                      -1.0, 1.0, defaults.brightness, flags));
  // Contrast scales luma about 16: at 2, 100 becomes 16 + 2 * 84 = 184, and at 0 all luma becomes
  // 16. The maximum of 2 is also the largest scale ByteMap is stated to take.
  g_object_class_install_property(
      object_class, PROP_CONTRAST,
      g_param_spec_double("contrast", "Contrast", "contrast", 0.0, 2.0, defaults.contrast, flags));
  // In units of half a turn. At 0.5 and saturation 1 the cosine is 0 and the sine 1, so U becomes
  // 128 + (V - 128) and V becomes 128 - (U - 128).
  g_object_class_install_property(
      object_class, PROP_HUE,
      g_param_spec_double("hue", "Hue", "hue", -1.0, 1.0, defaults.hue, flags));
  // At 0 all chroma becomes 128, which is grey.
  g_object_class_install_property(object_class, PROP_SATURATION,
                                  g_param_spec_double("saturation", "Saturation", "saturation", 0.0,
                                                      2.0, defaults.saturation, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "Video balance", "Filter/Effect/Video",
      "Adjusts brightness, contrast, hue, saturation on a video stream", "Plumora developers");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform_ip = transform_ip;
}

// The lock is not needed here, as the object is not yet shared; the annotation exempts the
// function from the thread-safety analysis.
static void pmf_video_balance_init(PmfVideoBalance *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  const BalanceSettings defaults;
  self->brightness = defaults.brightness;
  self->contrast = defaults.contrast;
  self->hue = defaults.hue;
  self->saturation = defaults.saturation;
  self->format = PMF_VIDEO_FORMAT_UNKNOWN;
  // Matches the defaults set above; update_passthrough first runs when a property is set.
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), TRUE);
}
