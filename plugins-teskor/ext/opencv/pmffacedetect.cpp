// "facedetect": faces found with a Haar cascade, reported on the bus and circled.

#include "plugins-teskor/ext/opencv/pmffacedetect.h"

#include "plugins-teskor/ext/opencv/cascade_profile.h"
#include "plugins-teskor/ext/opencv/opencv_guard.h"
#include "plugins-teskor/ext/opencv/opencv_templates.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Converts frames to grey, runs the cascade over them and turns the rectangles found into bus
// messages and circles. The base video filter drives it: cv_set_caps sizes the grey image, then
// transform_ip handles a buffer together with its image. Properties write the settings under the
// object lock, and transform_ip copies them once per frame, so a change takes effect at a frame
// boundary and never halfway through a detection. When no cascade could be loaded the element
// keeps running and reports nothing.
PMF_DEBUG_CATEGORY(pmf_facedetect_debug);
#define PMF_CAT_DEFAULT pmf_facedetect_debug

namespace {

using pmf::opencv::HaarCascade;

// GObject property ids start at 1, so PROP_0 only holds the place of the invalid id 0.
enum {
  PROP_0,
  PROP_DISPLAY,
  PROP_PROFILE,
  PROP_SCALE_FACTOR,
  PROP_MIN_NEIGHBORS,
  PROP_FLAGS,
  PROP_MIN_SIZE_WIDTH,
  PROP_MIN_SIZE_HEIGHT,
};

constexpr double kDefaultScaleFactor = 1.1;
constexpr int kDefaultMinNeighbors = 3;
// A bit of the "flags" property; transform_ip tests it and passes the result on as a bool.
constexpr guint kDoCannyPruning = 1;

// GLib finds the end of the table by its zeroed last entry, so new flags go before it.
const GFlagsValue face_detect_flags[] = {
    {kDoCannyPruning, "Do Canny edge detection to discard some regions", "do-canny-pruning"},
    {0, nullptr, nullptr},
};

GType face_detect_flags_get_type() {
  // The static holds the registered type between calls, because a GType name can be registered
  // only once per process.
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfOpencvFaceDetectFlags", face_detect_flags);
}

}  // namespace

// Holds C++ members, so it has to be constructed and destroyed explicitly: pmf_facedetect_init
// creates it before anything uses priv, and finalize deletes it.
struct _PmffacedetectPrivate {
  // The settings as the properties give them; guarded by the element's object lock.
  bool display = true;
  // The name last asked for, kept even if its cascade did not load.
  std::string profile = pmf::opencv::kDefaultProfile;
  double scale_factor = kDefaultScaleFactor;
  int min_neighbors = kDefaultMinNeighbors;
  guint flags = 0;
  int min_size_width = 0, min_size_height = 0;
  std::shared_ptr<const HaarCascade> cascade;  // none when the profile did not load

  // Kept between frames so that its memory is reused while the frame size stays the same.
  cv::Mat grey;  // streaming thread
};

G_DEFINE_TYPE_WITH_PRIVATE(Pmffacedetect, pmf_facedetect, PMF_TYPE_OPENCV_VIDEO_FILTER)
PMF_DEFINE_CXX_PRIVATE(Pmffacedetect, pmf_facedetect, PmffacedetectPrivate)

namespace {

// Loads the cascade of |profile| and installs it with the profile. Application thread.
void set_profile(Pmffacedetect *fd, const char *profile) {
  std::string error;
  // Loads without the object lock, so that frames go on with the old cascade meanwhile.
  auto cascade = pmf::opencv::load_profile(profile, &error);
  if (!cascade)
    PMF_WARNING_OBJECT(fd, "Couldn't load Haar classifier cascade: %s.", profile ? profile : "");
  // The loader's own text goes to the debug log, and only when there was a name to load.
  if (!cascade && profile)
    PMF_DEBUG_OBJECT(fd, "%s", error.c_str());
  PMF_OBJECT_LOCK(fd);
  // Name and cascade are swapped together, so a reader under the lock does not see the new name
  // with the old cascade. A failed load leaves the cascade empty, and the old one is not kept.
  fd->priv->profile = profile ? profile : "";
  fd->priv->cascade = std::move(cascade);
  PMF_OBJECT_UNLOCK(fd);
}

// Streaming thread.
gboolean cv_set_caps(PmfOpencvVideoFilter *filter, gint in_width, gint in_height, gint, gint, gint,
                     gint, gint, gint) noexcept {
  // OpenCV takes rows before columns, hence height first. Allocating here lets cvtColor write into
  // existing memory for each frame of this size.
  PMF_FACEDETECT(filter)->priv->grey.create(in_height, in_width, CV_8UC1);
  return TRUE;
}

// Half-to-even rounding, as the circle's centre and radius take it.
int round_even(double v) {
  // nearbyint follows the current rounding mode, by default to nearest with ties to even: 25.5
  // gives 26 and 40.5 gives 40. std::round would give 41 for the latter.
  return static_cast<int>(std::nearbyint(v));
}

// Builds a new structure on each call; transform_ip puts it in the summary's list and then hands
// it to the face's own message.
PmfStructure *face_structure(const cv::Rect &r) {
  return pmf_structure_new("face", "x", G_TYPE_UINT, static_cast<guint>(r.x), "y", G_TYPE_UINT,
                           static_cast<guint>(r.y), "width", G_TYPE_UINT,
                           static_cast<guint>(r.width), "height", G_TYPE_UINT,
                           static_cast<guint>(r.height), nullptr);
}

// Streaming thread; takes the object lock to read the settings.
PmfFlowReturn transform_ip(PmfOpencvVideoFilter *filter, PmfBuffer *buffer, cv::Mat &img) noexcept {
  Pmffacedetect *fd = PMF_FACEDETECT(filter);
  PmffacedetectPrivate *priv = fd->priv;
  PMF_OBJECT_LOCK(fd);
  // Everything the frame needs is copied under one lock, so detection and drawing run unlocked on
  // a consistent set of settings. The shared pointer keeps this cascade alive if set_profile
  // replaces it meanwhile.
  const auto cascade = priv->cascade;
  const bool display = priv->display;
  pmf::opencv::HaarDetectParams params;
  params.scale_factor = priv->scale_factor;
  params.min_neighbors = priv->min_neighbors;
  params.canny_pruning = (priv->flags & kDoCannyPruning) != 0;
  params.min_size = cv::Size(priv->min_size_width, priv->min_size_height);
  // Copied under the same lock, so both times computed below come from one state of the segment.
  PmfSegment segment = PMF_BASE_TRANSFORM(fd)->segment;
  PMF_OBJECT_UNLOCK(fd);

  std::vector<cv::Rect> faces;
  // transform_ip is noexcept, so an exception leaving it would end the process; the OpenCV calls
  // run inside the guard, and its result is returned to the base class.
  const PmfFlowReturn ret = pmf::opencv::run_guarded(PMF_ELEMENT(fd), "the frame's size", [&] {
    cv::cvtColor(img, priv->grey, cv::COLOR_RGB2GRAY);
    if (cascade)
      faces = pmf::opencv::haar_detect(*cascade, priv->grey, params);
  });
  // A frame without faces posts nothing, not even an empty summary.
  if (ret != PMF_FLOW_OK || faces.empty())
    return ret;

  const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buffer);
  const guint64 running =
      pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, static_cast<gint64>(ts));
  const guint64 stream =
      pmf_segment_to_stream_time(&segment, PMF_FORMAT_TIME, static_cast<gint64>(ts));
  // The summary is built first but posted last, after the messages of the single faces, because
  // its "faces" list fills up in the loop.
  PmfStructure *summary =
      pmf_structure_new("facedetect", "timestamp", G_TYPE_UINT64, ts, "stream-time", G_TYPE_UINT64,
                        stream, "running-time", G_TYPE_UINT64, running, "duration", G_TYPE_UINT64,
                        PMF_BUFFER_DURATION(buffer), nullptr);
  GValue list = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  for (const cv::Rect &r : faces) {
    PmfStructure *face = face_structure(r);
    GValue item = G_VALUE_INIT;
    g_value_init(&item, PMF_TYPE_STRUCTURE);
    // The face goes into the list before it is handed to its message; it must not be touched after
    // that post.
    pmf_value_set_structure(&item, face);
    pmf_value_list_append_value(&list, &item);
    g_value_unset(&item);
    pmf_element_post_message(PMF_ELEMENT(fd), pmf_message_new_element(PMF_OBJECT(fd), face));
    if (display) {
      // Drawing writes into the buffer's memory, which others may share, so it needs a writable
      // buffer. Otherwise only the circle is left out and the messages still go.
      if (pmf_buffer_is_writable(buffer)) {
        // The centre is the middle of the rectangle and the radius half the mean of its sides. For
        // x 10, y 20, width 31, height 41 the centre is (25.5, 40.5), rounded to (26, 40), and the
        // radius is 72 * 0.25 = 18.
        const cv::Point center(round_even(r.x + r.width * 0.5), round_even(r.y + r.height * 0.5));
        const int radius = round_even((r.width + r.height) * 0.25);
        // The image is in RGB order, so this colour is mostly blue. Detection has already run on
        // the grey copy, so the circles do not affect it.
        cv::circle(img, center, radius, cv::Scalar(32, 32, 255), 3, cv::LINE_8, 0);
      } else {
        PMF_DEBUG_OBJECT(fd, "Buffer is not writable, not drawing circles for faces");
      }
    }
  }
  // The list is handed over to the summary, so unlike item it is not unset here.
  pmf_structure_take_value(summary, "faces", &list);
  pmf_element_post_message(PMF_ELEMENT(fd), pmf_message_new_element(PMF_OBJECT(fd), summary));
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  Pmffacedetect *fd = PMF_FACEDETECT(object);
  PmffacedetectPrivate *priv = fd->priv;
  // Handled before the lock below, because set_profile takes the object lock itself and loads
  // outside it.
  if (prop_id == PROP_PROFILE) {
    set_profile(fd, g_value_get_string(value));
    return;
  }
  PMF_OBJECT_LOCK(fd);
  switch (prop_id) {
    case PROP_DISPLAY:
      priv->display = g_value_get_boolean(value);
      break;
    case PROP_SCALE_FACTOR:
      priv->scale_factor = g_value_get_double(value);
      break;
    case PROP_MIN_NEIGHBORS:
      priv->min_neighbors = g_value_get_int(value);
      break;
    case PROP_FLAGS:
      priv->flags = g_value_get_flags(value);
      break;
    case PROP_MIN_SIZE_WIDTH:
      priv->min_size_width = g_value_get_int(value);
      break;
    case PROP_MIN_SIZE_HEIGHT:
      priv->min_size_height = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(fd);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  Pmffacedetect *fd = PMF_FACEDETECT(object);
  PmffacedetectPrivate *priv = fd->priv;
  PMF_OBJECT_LOCK(fd);
  switch (prop_id) {
    case PROP_DISPLAY:
      g_value_set_boolean(value, priv->display);
      break;
    case PROP_PROFILE:
      // GLib copies the string into the value, so it stays valid after the lock is released.
      g_value_set_string(value, priv->profile.c_str());
      break;
    case PROP_SCALE_FACTOR:
      g_value_set_double(value, priv->scale_factor);
      break;
    case PROP_MIN_NEIGHBORS:
      g_value_set_int(value, priv->min_neighbors);
      break;
    case PROP_FLAGS:
      g_value_set_flags(value, priv->flags);
      break;
    case PROP_MIN_SIZE_WIDTH:
      g_value_set_int(value, priv->min_size_width);
      break;
    case PROP_MIN_SIZE_HEIGHT:
      g_value_set_int(value, priv->min_size_height);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(fd);
}

void finalize(GObject *object) noexcept {
  // Runs the destructors of the C++ members, which GObject knows nothing of. The parent's finalize
  // comes last, as it ends the instance.
  pmf_facedetect_private_delete(PMF_FACEDETECT(object));
  G_OBJECT_CLASS(pmf_facedetect_parent_class)->finalize(object);
}

constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

}  // namespace

static void pmf_facedetect_class_init(PmffacedetectClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_DISPLAY,
      g_param_spec_boolean("display", "Display",
                           "Sets whether the detected faces should be highlighted in the output",
                           TRUE, kRw));
  g_object_class_install_property(
      gobject_class, PROP_PROFILE,
      g_param_spec_string("profile", "Profile",
                          "Location of Haar cascade file to use for face detection",
                          pmf::opencv::kDefaultProfile, kRw));
  // The lower bound of 1.1 keeps the factor above 1; with a factor of 1 the window would not
  // change from scan to scan.
  g_object_class_install_property(
      gobject_class, PROP_SCALE_FACTOR,
      g_param_spec_double("scale-factor", "Scale factor",
                          "Factor by which the windows is scaled after each scan", 1.1, 10.0,
                          kDefaultScaleFactor, kRw));
  g_object_class_install_property(
      gobject_class, PROP_MIN_NEIGHBORS,
      g_param_spec_int("min-neighbors", "Mininum neighbors",
                       "Minimum number (minus 1) of neighbor rectangles that makes up an object", 0,
                       G_MAXINT, kDefaultMinNeighbors, kRw));
  g_object_class_install_property(
      gobject_class, PROP_FLAGS,
      g_param_spec_flags("flags", "Flags", "Flags to cvHaarDetectObjects",
                         face_detect_flags_get_type(), 0, kRw));
  g_object_class_install_property(
      gobject_class, PROP_MIN_SIZE_WIDTH,
      g_param_spec_int("min-size-width", "Minimum size width", "Minimum window width size", 0,
                       G_MAXINT, 0, kRw));
  g_object_class_install_property(
      gobject_class, PROP_MIN_SIZE_HEIGHT,
      g_param_spec_int("min-size-height", "Minimum size height", "Minimum window height size", 0,
                       G_MAXINT, 0, kRw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // Frames are read as packed 24-bit RGB: the caps offered are those the base class takes.
  pmf::opencv::add_pad_templates(element_class,
                                 pmf::opencv::caps_of_types({PMF_OPENCV_IMAGE_8U_C3}),
                                 pmf::opencv::caps_of_types({PMF_OPENCV_IMAGE_8U_C3}));
  pmf_element_class_set_details_simple(
      element_class, "facedetect", "Filter/Effect/Video",
      "Performs face detection on videos and images, providing detected positions via bus "
      "messages",
      "Plumora developers <dev@plumora.invalid>");
  PmfOpencvVideoFilterClass *filter_class = PMF_OPENCV_VIDEO_FILTER_CLASS(klass);
  // These two hooks are the way into this element: the base class owns the pads and calls them
  // with the size and the frames.
  filter_class->cv_trans_ip_func = transform_ip;
  filter_class->cv_set_caps = cv_set_caps;
}

static void pmf_facedetect_init(Pmffacedetect *fd) {
  fd->priv = pmf_facedetect_private_new(fd);
  // Property defaults are not applied by GObject without a construct flag, so the default cascade
  // is loaded here, once priv exists.
  set_profile(fd, pmf::opencv::kDefaultProfile);
  pmf_opencv_video_filter_set_in_place(PMF_OPENCV_VIDEO_FILTER(fd), TRUE);
}

gboolean pmf_facedetect_plugin_init(PmfPlugin *plugin) {
  // The category is created once, even if the function is called again.
  if (pmf_facedetect_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_facedetect_debug, "facedetect", 0,
                            "Performs face detection on videos and images, providing detected "
                            "positions via bus messages");
  return pmf_element_register(plugin, "facedetect", PMF_RANK_NONE, PMF_TYPE_FACEDETECT);
}
