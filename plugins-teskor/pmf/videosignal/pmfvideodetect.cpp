// "videodetect": reads the marker row of videomark from every frame.

#include "plugins-teskor/pmf/videosignal/pmfvideodetect.h"

#include "plugins-teskor/pmf/videosignal/videosignal_pattern.h"
#include "plugins-teskor/pmf/videosignal/videosignal_times.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_video_detect_debug);
#define PMF_CAT_DEFAULT pmf_video_detect_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEOSIGNAL_PATTERN_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEOSIGNAL_PATTERN_CAPS));

enum {
  PROP_0,
  PROP_MESSAGE,
  PROP_PATTERN_WIDTH,
  PROP_PATTERN_HEIGHT,
  PROP_PATTERN_COUNT,
  PROP_PATTERN_DATA_COUNT,
  PROP_PATTERN_CENTER,
  PROP_PATTERN_SENSITIVITY,
  PROP_LEFT_OFFSET,
  PROP_BOTTOM_OFFSET
};

constexpr gboolean kDefaultMessage = TRUE;
constexpr gint kDefaultPatternWidth = 4;
constexpr gint kDefaultPatternHeight = 16;
constexpr gint kDefaultPatternCount = 4;
constexpr gint kDefaultPatternDataCount = 5;
constexpr gdouble kDefaultPatternCenter = 0.5;
constexpr gdouble kDefaultPatternSensitivity = 0.3;
constexpr gint kDefaultLeftOffset = 0;
constexpr gint kDefaultBottomOffset = 0;

}  // namespace

G_DEFINE_TYPE(PmfVideoDetect, pmf_video_detect, PMF_TYPE_VIDEO_FILTER)

namespace {

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfVideoDetect *detect = PMF_VIDEO_DETECT(trans);
  const PmfStructure *s = pmf_caps_get_structure(incaps, 0);
  gint width, height;
  guint32 fourcc;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height) ||
      !pmf_structure_get_fourcc(s, "format", &fourcc))
    return FALSE;
  PMF_OBJECT_LOCK(detect);
  detect->width = width;
  detect->height = height;
  detect->format = pmf_video_format_from_fourcc(fourcc);
  PMF_OBJECT_UNLOCK(detect);
  return TRUE;
}

void post_detection(PmfVideoDetect *detect, PmfBuffer *buffer, bool have_pattern, guint64 data) {
  PmfStructure *s = pmf_structure_new("PmfVideoDetect", "have-pattern", G_TYPE_BOOLEAN,
                                      have_pattern ? TRUE : FALSE, nullptr);
  pmf::videosignal::append_buffer_times(s, PMF_BASE_TRANSFORM(detect), buffer);
  pmf_structure_set(s, "data-uint64", G_TYPE_UINT64, data, "data", G_TYPE_UINT,
                    static_cast<guint>(data < G_MAXINT ? data : G_MAXINT), nullptr);
  pmf_element_post_message(PMF_ELEMENT(detect), pmf_message_new_element(PMF_OBJECT(detect), s));
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfVideoDetect *detect = PMF_VIDEO_DETECT(trans);
  PMF_OBJECT_LOCK(detect);
  pmf::videosignal::PatternGeometry g;
  g.format = detect->format;
  g.width = detect->width;
  g.height = detect->height;
  g.pattern_width = detect->pattern_width;
  g.pattern_height = detect->pattern_height;
  g.pattern_count = detect->pattern_count;
  g.pattern_data_count = detect->pattern_data_count;
  g.left_offset = detect->left_offset;
  g.bottom_offset = detect->bottom_offset;
  const double center = detect->pattern_center;
  const double sensitivity = detect->pattern_sensitivity;
  const bool message = detect->message;
  PMF_OBJECT_UNLOCK(detect);

  const int size = pmf_video_format_get_size(g.format, g.width, g.height);
  bool found = g.fits() && size > 0 && PMF_BUFFER_SIZE(buffer) >= static_cast<guint>(size);
  const guint8 *frame = PMF_BUFFER_DATA(buffer);
  for (int k = 0; found && k < g.pattern_count; k++) {
    const double brightness = pmf::videosignal::marker_brightness(g, frame, k);
    if (k % 2 == 0 ? brightness > center - sensitivity : brightness < center + sensitivity)
      found = false;
  }

  if (found) {
    guint64 data = 0;
    for (int i = 0; i < g.pattern_data_count; i++) {
      data <<= 1;
      if (pmf::videosignal::marker_brightness(g, frame, g.pattern_count + i) > center)
        data |= 1;
    }
    detect->in_pattern = TRUE;
    if (message)
      post_detection(detect, buffer, true, data);
  } else if (detect->in_pattern) {
    detect->in_pattern = FALSE;
    if (message)
      post_detection(detect, buffer, false, 0);
  }
  return PMF_FLOW_OK;
}

gboolean start(PmfBaseTransform *trans) noexcept {
  PMF_VIDEO_DETECT(trans)->in_pattern = FALSE;
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoDetect *detect = PMF_VIDEO_DETECT(object);
  PMF_OBJECT_LOCK(detect);
  switch (prop_id) {
    case PROP_MESSAGE:
      detect->message = g_value_get_boolean(value);
      break;
    case PROP_PATTERN_WIDTH:
      detect->pattern_width = g_value_get_int(value);
      break;
    case PROP_PATTERN_HEIGHT:
      detect->pattern_height = g_value_get_int(value);
      break;
    case PROP_PATTERN_COUNT:
      detect->pattern_count = g_value_get_int(value);
      break;
    case PROP_PATTERN_DATA_COUNT:
      detect->pattern_data_count = g_value_get_int(value);
      break;
    case PROP_PATTERN_CENTER:
      detect->pattern_center = g_value_get_double(value);
      break;
    case PROP_PATTERN_SENSITIVITY:
      detect->pattern_sensitivity = g_value_get_double(value);
      break;
    case PROP_LEFT_OFFSET:
      detect->left_offset = g_value_get_int(value);
      break;
    case PROP_BOTTOM_OFFSET:
      detect->bottom_offset = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(detect);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoDetect *detect = PMF_VIDEO_DETECT(object);
  PMF_OBJECT_LOCK(detect);
  switch (prop_id) {
    case PROP_MESSAGE:
      g_value_set_boolean(value, detect->message);
      break;
    case PROP_PATTERN_WIDTH:
      g_value_set_int(value, detect->pattern_width);
      break;
    case PROP_PATTERN_HEIGHT:
      g_value_set_int(value, detect->pattern_height);
      break;
    case PROP_PATTERN_COUNT:
      g_value_set_int(value, detect->pattern_count);
      break;
    case PROP_PATTERN_DATA_COUNT:
      g_value_set_int(value, detect->pattern_data_count);
      break;
    case PROP_PATTERN_CENTER:
      g_value_set_double(value, detect->pattern_center);
      break;
    case PROP_PATTERN_SENSITIVITY:
      g_value_set_double(value, detect->pattern_sensitivity);
      break;
    case PROP_LEFT_OFFSET:
      g_value_set_int(value, detect->left_offset);
      break;
    case PROP_BOTTOM_OFFSET:
      g_value_set_int(value, detect->bottom_offset);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(detect);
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
  g_object_class_install_property(
      object_class, PROP_PATTERN_WIDTH,
      g_param_spec_int("pattern-width", "Pattern width", "The width of the pattern markers", 1,
                       G_MAXINT, kDefaultPatternWidth, flags));
  g_object_class_install_property(
      object_class, PROP_PATTERN_HEIGHT,
      g_param_spec_int("pattern-height", "Pattern height", "The height of the pattern markers", 1,
                       G_MAXINT, kDefaultPatternHeight, flags));
  g_object_class_install_property(
      object_class, PROP_PATTERN_COUNT,
      g_param_spec_int("pattern-count", "Pattern count", "The number of pattern markers", 0,
                       G_MAXINT, kDefaultPatternCount, flags));
  g_object_class_install_property(
      object_class, PROP_PATTERN_DATA_COUNT,
      g_param_spec_int("pattern-data-count", "Pattern data count",
                       "The number of extra data pattern markers", 0, G_MAXINT,
                       kDefaultPatternDataCount, flags));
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
  g_object_class_install_property(
      object_class, PROP_LEFT_OFFSET,
      g_param_spec_int("left-offset", "Left Offset",
                       "The offset from the left border where the pattern starts", 0, G_MAXINT,
                       kDefaultLeftOffset, flags));
  g_object_class_install_property(
      object_class, PROP_BOTTOM_OFFSET,
      g_param_spec_int("bottom-offset", "Bottom Offset",
                       "The offset from the bottom border where the pattern starts", 0, G_MAXINT,
                       kDefaultBottomOffset, flags));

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
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_video_detect_init(PmfVideoDetect *detect) {
  detect->format = PMF_VIDEO_FORMAT_UNKNOWN;
  detect->in_pattern = FALSE;
}
