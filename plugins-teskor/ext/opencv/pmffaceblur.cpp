// "faceblur": faces blurred out of every frame.

#include "plugins-teskor/ext/opencv/pmffaceblur.h"

#include "plugins-teskor/ext/opencv/cascade_profile.h"
#include "plugins-teskor/ext/opencv/opencv_frame_pads.h"
#include "plugins-teskor/ext/opencv/opencv_guard.h"
#include "plugins-teskor/ext/opencv/opencv_image.h"

#include <pmf/cxx/private.h>

#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

// Runs Haar detection on a grey copy of incoming frames and blurs the rectangles found in the
// frame's own memory before pushing it on. The instance init builds the pads and loads the default
// cascade; setcaps records the frame size, which chain needs to lay an image over the buffer. The
// profile and its cascade are shared between threads: set_profile swaps them under the object lock
// and chain takes its own reference per frame. Without a cascade, or before a size is known,
// frames go through untouched.
PMF_DEBUG_CATEGORY(pmf_faceblur_debug);
#define PMF_CAT_DEFAULT pmf_faceblur_debug

namespace {

enum { PROP_0, PROP_PROFILE };

}  // namespace

struct _PmffaceblurPrivate {
  // Guarded by the element's object lock.
  std::string profile = pmf::opencv::kDefaultProfile;
  // Empty after a failed load, which turns chain into a pass-through. It is shared so that a frame
  // in progress keeps its cascade alive while set_profile installs another.
  std::shared_ptr<const pmf::opencv::HaarCascade> cascade;

  // Streaming thread.
  int width = 0, height = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(Pmffaceblur, pmf_faceblur, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(Pmffaceblur, pmf_faceblur, PmffaceblurPrivate)

namespace {

Pmffaceblur *faceblur_of(PmfPad *pad) {
  return PMF_FACEBLUR(PMF_PAD_PARENT(pad));
}

// Application thread; takes the object lock.
void set_profile(Pmffaceblur *fb, const char *profile) {
  std::string error;
  // Loading happens before the lock is taken, so the streaming thread does not wait for it.
  auto cascade = pmf::opencv::load_profile(profile, &error);
  if (!cascade)
    PMF_WARNING_OBJECT(fb, "Couldn't load Haar classifier cascade: %s.", profile ? profile : "");
  PMF_OBJECT_LOCK(fb);
  // Name and cascade change under one lock. The name is kept even when loading failed, so the
  // property reads back what was asked for; null reads back as an empty string.
  fb->priv->profile = profile ? profile : "";
  fb->priv->cascade = std::move(cascade);
  PMF_OBJECT_UNLOCK(fb);
}

// Streaming thread.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  Pmffaceblur *fb = faceblur_of(pad);
  if (!pmf::opencv::frame_size_of(caps, &fb->priv->width, &fb->priv->height))
    return FALSE;
  return pmf_pad_set_caps(fb->srcpad, caps);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  Pmffaceblur *fb = faceblur_of(pad);
  PmffaceblurPrivate *priv = fb->priv;
  PMF_OBJECT_LOCK(fb);
  // The copy holds a reference for the whole frame, so the lock need not be held during detection.
  const auto cascade = priv->cascade;
  PMF_OBJECT_UNLOCK(fb);
  if (!cascade || priv->width <= 0)
    return pmf_pad_push(fb->srcpad, buffer);
  // The image is laid over the buffer's bytes, so a short buffer would be read past its end. The
  // error is raised before the unref because it reports the buffer's size.
  if (PMF_BUFFER_SIZE(buffer) < pmf::opencv::frame_size(priv->width, priv->height, CV_8UC3)) {
    PMF_ELEMENT_ERROR(fb, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for the frame", PMF_BUFFER_SIZE(buffer)));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  std::vector<cv::Rect> faces;
  const cv::Mat frame =
      pmf::opencv::frame_header(PMF_BUFFER_DATA(buffer), priv->width, priv->height, CV_8UC3);
  PmfFlowReturn ret = pmf::opencv::run_guarded(PMF_ELEMENT(fb), "the frame's size", [&] {
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_RGB2GRAY);
    pmf::opencv::HaarDetectParams params;
    params.scale_factor = 1.1;
    params.min_neighbors = 2;
    params.min_size = cv::Size(30, 30);
    faces = pmf::opencv::haar_detect(*cascade, gray, params);
  });
  if (ret == PMF_FLOW_OK && !faces.empty()) {
    // Only frames with faces are made writable, which spares the others a possible copy. The call
    // may hand back another buffer, so a new image is laid over its data instead of reusing frame.
    buffer = pmf_buffer_make_writable(buffer);
    cv::Mat out =
        pmf::opencv::frame_header(PMF_BUFFER_DATA(buffer), priv->width, priv->height, CV_8UC3);
    ret = pmf::opencv::run_guarded(PMF_ELEMENT(fb), "the faces found", [&] {
      for (const cv::Rect &r : faces) {
        // Clips the face to the frame, as OpenCV rejects a region that sticks out: in a frame 640
        // wide, x 620 with width 40 becomes width 20.
        cv::Mat face = out(r & cv::Rect(0, 0, priv->width, priv->height));
        cv::blur(face, face, cv::Size(11, 11), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        // Sigma 0 makes OpenCV derive it from the kernel size: 0.3 * ((11 - 1) * 0.5 - 1) + 0.8 =
        // 2.0.
        cv::GaussianBlur(face, face, cv::Size(11, 11), 0, 0, cv::BORDER_REPLICATE);
      }
    });
  }
  if (ret != PMF_FLOW_OK) {
    // A push hands the buffer on, so it is released here only when it will not be pushed.
    pmf_buffer_unref(buffer);
    return ret;
  }
  return pmf_pad_push(fb->srcpad, buffer);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_PROFILE:
      set_profile(PMF_FACEBLUR(object), g_value_get_string(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  Pmffaceblur *fb = PMF_FACEBLUR(object);
  switch (prop_id) {
    case PROP_PROFILE:
      PMF_OBJECT_LOCK(fb);
      g_value_set_string(value, fb->priv->profile.c_str());
      PMF_OBJECT_UNLOCK(fb);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  pmf_faceblur_private_delete(PMF_FACEBLUR(object));
  G_OBJECT_CLASS(pmf_faceblur_parent_class)->finalize(object);
}

}  // namespace

static void pmf_faceblur_class_init(PmffaceblurClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_PROFILE,
      g_param_spec_string("profile", "Profile",
                          "Location of Haar cascade file to use for face blurion",
                          pmf::opencv::kDefaultProfile,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf::opencv::add_rgb24_pad_templates(element_class);
  pmf_element_class_set_details_simple(element_class, "faceblur", "Filter/Effect/Video",
                                       "Blurs faces in images and videos",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_faceblur_init(Pmffaceblur *fb) {
  pmf::opencv::make_frame_pads(PMF_ELEMENT(fb), &fb->sinkpad, &fb->srcpad, setcaps, chain);
  fb->priv = pmf_faceblur_private_new(fb);
  // GObject does not set a property to its default at construction without a construct flag, so
  // the default cascade is loaded here. It must follow the creation of priv, where set_profile
  // stores it.
  set_profile(fb, pmf::opencv::kDefaultProfile);
}

gboolean pmf_faceblur_plugin_init(PmfPlugin *plugin) {
  if (pmf_faceblur_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_faceblur_debug, "faceblur", 0, "Blurs faces in images and videos");
  return pmf_element_register(plugin, "faceblur", PMF_RANK_NONE, PMF_TYPE_FACEBLUR);
}
