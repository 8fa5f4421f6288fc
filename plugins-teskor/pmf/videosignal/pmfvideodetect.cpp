// "videodetect": reads the marker row of videomark from every frame.

#include "plugins-teskor/pmf/videosignal/pmfvideodetect.h"

#include "plugins-teskor/pmf/videosignal/videosignal_properties.h"
#include "plugins-teskor/pmf/videosignal/videosignal_times.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_video_detect_debug);
#define PMF_CAT_DEFAULT pmf_video_detect_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEOSIGNAL_PATTERN_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEOSIGNAL_PATTERN_CAPS));

// The row's properties (videosignal_properties.h) follow "message", from PROP_GEOMETRY on.
enum {
  // GObject does not allow property id 0, so the real ids start at 1.
  PROP_0,
  PROP_MESSAGE,
  PROP_GEOMETRY,
  // The geometry properties occupy kGeometryPropertyCount consecutive ids from PROP_GEOMETRY on.
  // An id placed inside that block would be taken for one of them by set_property and
  // get_property.
  PROP_PATTERN_CENTER = PROP_GEOMETRY + pmf::videosignal::kGeometryPropertyCount,
  PROP_PATTERN_SENSITIVITY
};

constexpr gboolean kDefaultMessage = TRUE;
constexpr gdouble kDefaultPatternCenter = 0.5;
// With these defaults a dark marker may have a brightness of at most 0.2 and a bright one must
// have at least 0.8.
constexpr gdouble kDefaultPatternSensitivity = 0.3;

}  // namespace

G_DEFINE_TYPE(PmfVideoDetect, pmf_video_detect, PMF_TYPE_VIDEO_FILTER)

namespace {

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfVideoDetect *detect = PMF_VIDEO_DETECT(trans);
  PmfVideoFormat format;
  int width, height;
  // Reads into locals, so caps that are refused leave the geometry in use untouched.
  if (!pmf::videosignal::read_picture_caps(incaps, &format, &width, &height))
    return FALSE;
  pmf::object_lock(detect)->lock();
  detect->geometry.format = format;
  detect->geometry.width = width;
  detect->geometry.height = height;
  pmf::object_lock(detect)->unlock();
  return TRUE;
}

// Called by transform_ip without the object lock held. When the row has just disappeared,
// have_pattern is false and data is 0.
void post_detection(PmfVideoDetect *detect, PmfBuffer *buffer, bool have_pattern, guint64 data) {
  PmfStructure *s = pmf_structure_new("PmfVideoDetect", "have-pattern", G_TYPE_BOOLEAN,
                                      have_pattern ? TRUE : FALSE, nullptr);
  pmf::videosignal::append_buffer_times(s, PMF_BASE_TRANSFORM(detect), buffer);
  // The number is sent twice: in full as "data-uint64", and as "data" capped at G_MAXINT, so
  // 3000000000 arrives there as 2147483647.
  pmf_structure_set(s, "data-uint64", G_TYPE_UINT64, data, "data", G_TYPE_UINT,
                    static_cast<guint>(data < G_MAXINT ? data : G_MAXINT), nullptr);
  pmf_element_post_message(PMF_ELEMENT(detect), pmf_message_new_element(PMF_OBJECT(detect), s));
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfVideoDetect *detect = PMF_VIDEO_DETECT(trans);
  pmf::object_lock(detect)->lock();
  // One copy serves the whole frame, so a property changed meanwhile takes effect from the next
  // frame and cannot move the markers halfway through the row.
  const pmf::videosignal::PatternGeometry g = detect->geometry;
  const double center = detect->pattern_center;
  const double sensitivity = detect->pattern_sensitivity;
  const bool message = detect->message;
  pmf::object_lock(detect)->unlock();

  const int size = pmf_video_format_get_size(g.format, g.width, g.height);
  // A row that does not fit, a size of 0 or less, or a short buffer counts as a frame without the
  // row, not as a stream error. No pixel may be read before these tests have passed, because
  // marker_brightness checks no bounds.
  bool found = g.fits() && size > 0 && PMF_BUFFER_SIZE(buffer) >= static_cast<guint>(size);
  const guint8 *frame = PMF_BUFFER_DATA(buffer);
  for (int k = 0; found && k < g.pattern_count; k++) {
    const double brightness = pmf::videosignal::marker_brightness(g, frame, k);
    // Even markers must be dark and odd ones bright, as videomark paints them. A brightness
    // exactly on a threshold is accepted, one between the two thresholds fails for either kind. If
    // the sensitivity exceeds the center, the dark threshold is below 0 and no even marker can
    // pass.
    if (k % 2 == 0 ? brightness > center - sensitivity : brightness < center + sensitivity)
      found = false;
  }

  if (found) {
    guint64 data = 0;
    for (int i = 0; i < g.pattern_data_count; i++) {
      // The first data marker is the most significant bit. Bright, dark, bright, dark builds up 1,
      // 2, 5 and then 10. Here only the center decides, without the sensitivity, and a brightness
      // equal to it reads as 0.
      data <<= 1;
      if (pmf::videosignal::marker_brightness(g, frame, g.pattern_count + i) > center)
        data |= 1;
    }
    detect->in_pattern = TRUE;
    if (message)
      post_detection(detect, buffer, true, data);
  } else if (detect->in_pattern) {
    // Cleared whether or not a message is posted, so the loss of the row is reported at most once,
    // and not belatedly if "message" is switched on later.
    detect->in_pattern = FALSE;
    if (message)
      post_detection(detect, buffer, false, 0);
  }
  return PMF_FLOW_OK;
}

gboolean start(PmfBaseTransform *trans) noexcept {
  // Forgets the row of an earlier run; otherwise a first frame without the row would be reported
  // as its disappearance.
  PMF_VIDEO_DETECT(trans)->in_pattern = FALSE;
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoDetect *detect = PMF_VIDEO_DETECT(object);
  pmf::object_lock(detect)->lock();
  // The shared geometry properties are tried first, and a TRUE result means the id was one of
  // them. This early return has to release the lock itself.
  if (pmf::videosignal::set_geometry_property(detect->geometry, PROP_GEOMETRY, prop_id, value)) {
    pmf::object_lock(detect)->unlock();
    return;
  }
  switch (prop_id) {
    case PROP_MESSAGE:
      detect->message = g_value_get_boolean(value);
      break;
    case PROP_PATTERN_CENTER:
      detect->pattern_center = g_value_get_double(value);
      break;
    case PROP_PATTERN_SENSITIVITY:
      detect->pattern_sensitivity = g_value_get_double(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(detect)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoDetect *detect = PMF_VIDEO_DETECT(object);
  pmf::object_lock(detect)->lock();
  if (pmf::videosignal::get_geometry_property(detect->geometry, PROP_GEOMETRY, prop_id, value)) {
    pmf::object_lock(detect)->unlock();
    return;
  }
  switch (prop_id) {
    case PROP_MESSAGE:
      g_value_set_boolean(value, detect->message);
      break;
    case PROP_PATTERN_CENTER:
      g_value_set_double(value, detect->pattern_center);
      break;
    case PROP_PATTERN_SENSITIVITY:
      g_value_set_double(value, detect->pattern_sensitivity);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(detect)->unlock();
}

}  // namespace

static void pmf_video_detect_class_init(PmfVideoDetectClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_MESSAGE,
      g_param_spec_boolean("message", "Message", "Post statics messages", kDefaultMessage, flags));
  // The last argument limits the number of data markers. Unlike videomark, which passes 64, this
  // allows more; transform_ip then keeps the bits of the last 64 only, as earlier ones are shifted
  // out.
  pmf::videosignal::install_geometry_properties(object_class, PROP_GEOMETRY, G_MAXINT);
  g_object_class_install_property(
      object_class, PROP_PATTERN_CENTER,
      g_param_spec_double("pattern-center", "Pattern center",
                          "The center of the black/white separation (0.0 = lowest, 1.0 highest)",
                          0.0, 1.0, kDefaultPatternCenter, flags));
  g_object_class_install_property(
      object_class, PROP_PATTERN_SENSITIVITY,
      g_param_spec_double("pattern-sensitivity", "Pattern sensitivity",
                          "The sensitivity around the center for detecting the markers (0.0 = "
                          "lowest, 1.0 highest)",
                          0.0, 1.0, kDefaultPatternSensitivity, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Video detecter", "Filter/Effect/Video",
                                       "Detect patterns in a video signal",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform_ip = transform_ip;
  trans_class->start = start;
  // Suits this element because transform_ip only reads the pixels.
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_video_detect_init(PmfVideoDetect *detect) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject zero-fills the instance and runs no C++ constructors, so the geometry gets its initial
  // values by assignment. No lock is needed, as no other thread knows the object yet; the
  // remaining guarded fields are set through their construct properties.
  detect->geometry = pmf::videosignal::PatternGeometry();
  detect->in_pattern = FALSE;
}
