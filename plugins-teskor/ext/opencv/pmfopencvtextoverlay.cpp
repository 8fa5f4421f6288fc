// "opencvtextoverlay": a line of text drawn on every frame.

#include "plugins-teskor/ext/opencv/pmfopencvtextoverlay.h"

#include "plugins-teskor/ext/opencv/opencv_frame_pads.h"
#include "plugins-teskor/ext/opencv/opencv_guard.h"
#include "plugins-teskor/ext/opencv/opencv_image.h"

#include <pmf/cxx/private.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>

// Filters 24-bit video in place: setcaps stores the frame size and passes the caps on, then chain
// draws into each buffer and pushes it downstream. Properties set by the application land in a
// Settings struct under the object lock. chain copies that struct once per buffer, so a change
// shows from the next frame and drawing runs without the lock. The frame size has no lock, since
// the streaming thread alone uses it, and caps must arrive before a buffer can be drawn on.
PMF_DEBUG_CATEGORY(pmf_opencv_text_overlay_debug);
#define PMF_CAT_DEFAULT pmf_opencv_text_overlay_debug

namespace {

// GObject reserves property id 0, so real ids start at 1.
enum {
  PROP_0,
  PROP_XPOS,
  PROP_YPOS,
  PROP_THICKNESS,
  PROP_COLOR_R,
  PROP_COLOR_G,
  PROP_COLOR_B,
  PROP_TEXT,
  PROP_HEIGHT,
  PROP_WIDTH,
};

// The initial values come from here, because the properties carry no construct flag. Keep them
// equal to the defaults given in class_init, which GObject reports to applications.
struct Settings {
  int xpos = 50, ypos = 50, thickness = 2;
  int color_r = 0, color_g = 0, color_b = 0;
  std::string text;
  double height = 1, width = 1;
};

// Draws |s|'s text on |frame|: rendered at scale 1 into a mask, stretched by the two scales,
// painted in the colour where the mask is set.
void draw_text(cv::Mat &frame, const Settings &s) {
  constexpr int kFace = cv::FONT_HERSHEY_SIMPLEX;
  // The property accepts 0, which is drawn as 1.
  const int thickness = std::max(s.thickness, 1);
  int baseline = 0;
  const cv::Size size = cv::getTextSize(s.text, kFace, 1.0, thickness, &baseline);
  // The margin leaves room for strokes that reach past the measured box. With a text size of
  // 100x20, baseline 10 and thickness 2, the mask is 104x34 and the origin (2, 22).
  const int pad = thickness;
  cv::Mat mask = cv::Mat::zeros(size.height + baseline + 2 * pad, size.width + 2 * pad, CV_8UC1);
  const cv::Point origin(pad, pad + size.height);
  cv::putText(mask, s.text, origin, kFace, 1.0, cv::Scalar(255), thickness, cv::LINE_8);
  cv::Mat scaled;
  // An empty size makes resize work out the result from the two factors. Nearest-neighbour keeps
  // mask values at 0 or 255, so no half-set edge pixels get painted.
  cv::resize(mask, scaled, cv::Size(), s.width, s.height, cv::INTER_NEAREST);
  // Shifts the mask so that its scaled origin, not its corner, lands on (xpos, ypos). With origin
  // (2, 22), width 2, height 3 and position (50, 50), the corner is (46, -16).
  const cv::Point at(s.xpos - static_cast<int>(std::lround(origin.x * s.width)),
                     s.ypos - static_cast<int>(std::lround(origin.y * s.height)));
  // Clips to the frame, as taking a region outside a Mat throws. Text wholly outside draws
  // nothing.
  const cv::Rect placed = cv::Rect(at, scaled.size()) & cv::Rect(0, 0, frame.cols, frame.rows);
  if (placed.empty())
    return;
  // Moves the clipped rectangle back into mask coordinates: with the corner at (46, -16), the top
  // 16 mask rows are skipped.
  const cv::Mat part = scaled(placed - at);
  frame(placed).setTo(cv::Scalar(s.color_r, s.color_g, s.color_b), part);
}

}  // namespace

struct _PmfOpencvTextOverlayPrivate {
  Settings settings;          // object lock
  // Zero means no size is known yet, and chain then passes buffers on undrawn.
  int width = 0, height = 0;  // streaming thread
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfOpencvTextOverlay, pmf_opencv_text_overlay, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfOpencvTextOverlay, pmf_opencv_text_overlay, PmfOpencvTextOverlayPrivate)

namespace {

PmfOpencvTextOverlay *overlay_of(PmfPad *pad) {
  return PMF_OPENCV_TEXT_OVERLAY(PMF_PAD_PARENT(pad));
}

// Streaming thread.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfOpencvTextOverlay *o = overlay_of(pad);
  if (!pmf::opencv::frame_size_of(caps, &o->priv->width, &o->priv->height))
    return FALSE;
  return pmf_pad_set_caps(o->srcpad, caps);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfOpencvTextOverlay *o = overlay_of(pad);
  PMF_OBJECT_LOCK(o);
  // The copy includes the string, so set_property may replace the text while this frame is being
  // drawn.
  const Settings s = o->priv->settings;
  PMF_OBJECT_UNLOCK(o);
  const int width = o->priv->width, height = o->priv->height;
  // Tested before the buffer is made writable, so frames with nothing to draw go on untouched.
  if (s.text.empty() || width <= 0)
    return pmf_pad_push(o->srcpad, buffer);
  // The Mat header does not know the buffer's real length, so a short buffer would be written past
  // its end.
  if (PMF_BUFFER_SIZE(buffer) < pmf::opencv::frame_size(width, height, CV_8UC3)) {
    PMF_ELEMENT_ERROR(o, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for the frame", PMF_BUFFER_SIZE(buffer)));
    // This function owns the buffer: each path out either pushes it or drops its reference.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  // May give back a different buffer, so take the data pointer only afterwards.
  buffer = pmf_buffer_make_writable(buffer);
  cv::Mat frame = pmf::opencv::frame_header(PMF_BUFFER_DATA(buffer), width, height, CV_8UC3);
  // An exception leaving this noexcept function would end the process, so the OpenCV drawing runs
  // inside the guard. Any result but OK drops the frame and is returned to the caller.
  const PmfFlowReturn ret =
      pmf::opencv::run_guarded(PMF_ELEMENT(o), "the text's size", [&] { draw_text(frame, s); });
  if (ret != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return ret;
  }
  return pmf_pad_push(o->srcpad, buffer);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfOpencvTextOverlay *o = PMF_OPENCV_TEXT_OVERLAY(object);
  PMF_OBJECT_LOCK(o);
  Settings &s = o->priv->settings;
  switch (prop_id) {
    case PROP_XPOS:
      s.xpos = g_value_get_int(value);
      break;
    case PROP_YPOS:
      s.ypos = g_value_get_int(value);
      break;
    case PROP_THICKNESS:
      s.thickness = g_value_get_int(value);
      break;
    case PROP_COLOR_R:
      s.color_r = g_value_get_int(value);
      break;
    case PROP_COLOR_G:
      s.color_g = g_value_get_int(value);
      break;
    case PROP_COLOR_B:
      s.color_b = g_value_get_int(value);
      break;
    case PROP_TEXT: {
      const char *text = g_value_get_string(value);
      // A std::string cannot be built from null, so null is stored as empty text, which turns
      // drawing off and reads back as "".
      s.text = text ? text : "";
      break;
    }
    case PROP_HEIGHT:
      s.height = g_value_get_double(value);
      break;
    case PROP_WIDTH:
      s.width = g_value_get_double(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(o);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfOpencvTextOverlay *o = PMF_OPENCV_TEXT_OVERLAY(object);
  PMF_OBJECT_LOCK(o);
  const Settings &s = o->priv->settings;
  switch (prop_id) {
    case PROP_XPOS:
      g_value_set_int(value, s.xpos);
      break;
    case PROP_YPOS:
      g_value_set_int(value, s.ypos);
      break;
    case PROP_THICKNESS:
      g_value_set_int(value, s.thickness);
      break;
    case PROP_COLOR_R:
      g_value_set_int(value, s.color_r);
      break;
    case PROP_COLOR_G:
      g_value_set_int(value, s.color_g);
      break;
    case PROP_COLOR_B:
      g_value_set_int(value, s.color_b);
      break;
    case PROP_TEXT:
      // GObject copies the string here, while the lock still keeps it from changing.
      g_value_set_string(value, s.text.c_str());
      break;
    case PROP_HEIGHT:
      g_value_set_double(value, s.height);
      break;
    case PROP_WIDTH:
      g_value_set_double(value, s.width);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(o);
}

void finalize(GObject *object) noexcept {
  // Goes before the parent's finalize, after which the instance must not be touched.
  pmf_opencv_text_overlay_private_delete(PMF_OPENCV_TEXT_OVERLAY(object));
  G_OBJECT_CLASS(pmf_opencv_text_overlay_parent_class)->finalize(object);
}

// With static strings GObject keeps the pointers to name, nick and blurb, so callers must pass
// literals or other lasting strings.
constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

// The minimum is fixed at 0. GObject refuses values out of range with a warning: 300 for colorR
// leaves the old colour in place.
void install_int(GObjectClass *klass, guint id, const char *name, const char *nick,
                 const char *blurb, int max, int def) {
  g_object_class_install_property(klass, id, g_param_spec_int(name, nick, blurb, 0, max, def, kRw));
}

}  // namespace

static void pmf_opencv_text_overlay_class_init(PmfOpencvTextOverlayClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  install_int(gobject_class, PROP_XPOS, "xpos", "horizontal position",
              "Sets the Horizontal position", G_MAXINT, 50);
  install_int(gobject_class, PROP_YPOS, "ypos", "vertical position", "Sets the Vertical position",
              G_MAXINT, 50);
  install_int(gobject_class, PROP_THICKNESS, "thickness", "font thickness",
              "Sets the Thickness of Font", G_MAXINT, 2);
  install_int(gobject_class, PROP_COLOR_R, "colorR", "color -Red ", "Sets the color -R", 255, 0);
  install_int(gobject_class, PROP_COLOR_G, "colorG", "color -Green", "Sets the color -G", 255, 0);
  install_int(gobject_class, PROP_COLOR_B, "colorB", "color -Blue", "Sets the color -B", 255, 0);
  g_object_class_install_property(
      gobject_class, PROP_TEXT,
      g_param_spec_string("text", "text", "Text to be display.", "", kRw));
  // Both scales start at 1, so text is only ever enlarged and the resized mask cannot shrink to
  // nothing.
  g_object_class_install_property(
      gobject_class, PROP_HEIGHT,
      g_param_spec_double("height", "Height", "Sets the height of fonts", 1, 5, 1, kRw));
  g_object_class_install_property(
      gobject_class, PROP_WIDTH,
      g_param_spec_double("width", "Width", "Sets the width of fonts", 1, 5, 1, kRw));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf::opencv::add_rgb24_pad_templates(element_class);
  pmf_element_class_set_details_simple(element_class, "opencvtextoverlay", "Filter/Effect/Video",
                                       "Write text on the top of video",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_opencv_text_overlay_init(PmfOpencvTextOverlay *o) {
  pmf::opencv::make_frame_pads(PMF_ELEMENT(o), &o->sinkpad, &o->srcpad, setcaps, chain);
  // setcaps and chain both read priv, so it must be set before any data reaches the pads.
  o->priv = pmf_opencv_text_overlay_private_new(o);
}

gboolean pmf_opencv_text_overlay_plugin_init(PmfPlugin *plugin) {
  // The null test keeps a repeated call from setting up the category again.
  if (pmf_opencv_text_overlay_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_opencv_text_overlay_debug, "opencvtextoverlay", 0,
                            "Template opencvtextoverlay");
  return pmf_element_register(plugin, "opencvtextoverlay", PMF_RANK_NONE,
                              PMF_TYPE_OPENCV_TEXT_OVERLAY);
}
