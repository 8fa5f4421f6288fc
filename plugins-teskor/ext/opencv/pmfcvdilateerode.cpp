// PmfCvDilateErode: what erosion and dilation share.

#include "plugins-teskor/ext/opencv/pmfcvdilateerode.h"

#include "plugins-teskor/ext/opencv/opencv_guard.h"
#include "plugins-teskor/ext/opencv/opencv_templates.h"

#include <opencv2/imgproc.hpp>

#include <string>

namespace {

// Holds what erosion and dilation have in common: the "iterations" property, the pad templates and
// the call into the image library. A subclass supplies the frame hooks, which call the run
// function with a flag that picks the operation. The count set through the property is read anew
// for each frame.
enum { PROP_0, PROP_ITERATIONS };
constexpr int kDefaultIterations = 1;

}  // namespace

// Abstract, so GObject refuses to create instances of this type itself, only of subclasses.
G_DEFINE_ABSTRACT_TYPE(PmfCvDilateErode, pmf_cv_dilate_erode, PMF_TYPE_OPENCV_VIDEO_FILTER)

namespace {

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_ITERATIONS:
      PMF_CV_DILATE_ERODE(object)->iterations = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_ITERATIONS:
      g_value_set_int(value, PMF_CV_DILATE_ERODE(object)->iterations);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

PmfFlowReturn pmf_cv_dilate_erode_run(PmfCvDilateErode *filter, const cv::Mat &in, cv::Mat &out,
                                      bool dilate) {
  // Read once, so the error text names the same count the library was given.
  const int iterations = filter->iterations;
  return pmf::opencv::run_guarded(
      PMF_ELEMENT(filter), "iterations " + std::to_string(iterations), [&] {
        // An empty kernel means a 3x3 square and the anchor (-1, -1) its centre, so 2 iterations
        // reach as far as one pass with a 5x5 square. Replicated borders continue the edge pixels
        // outwards.
        if (dilate)
          cv::dilate(in, out, cv::Mat(), cv::Point(-1, -1), iterations, cv::BORDER_REPLICATE);
        else
          cv::erode(in, out, cv::Mat(), cv::Point(-1, -1), iterations, cv::BORDER_REPLICATE);
      });
}

static void pmf_cv_dilate_erode_class_init(PmfCvDilateErodeClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  g_object_class_install_property(
      gobject_class, PROP_ITERATIONS,
      g_param_spec_int("iterations", "iterations", "Number of iterations to run the algorithm", 1,
                       G_MAXINT, kDefaultIterations,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  // A function rather than one value, because each template takes over the caps it is given and so
  // needs its own.
  const auto caps = [] {
    return pmf::opencv::caps_of_types({PMF_OPENCV_IMAGE_16U_C1, PMF_OPENCV_IMAGE_8U_C4,
                                       PMF_OPENCV_IMAGE_8U_C3, PMF_OPENCV_IMAGE_8U_C1});
  };
  pmf::opencv::add_pad_templates(PMF_ELEMENT_CLASS(klass), caps(), caps());
}

static void pmf_cv_dilate_erode_init(PmfCvDilateErode *filter) {
  filter->iterations = kDefaultIterations;
  // In-place mode fits since input and output have the same size and format.
  pmf_base_transform_set_in_place(PMF_BASE_TRANSFORM(filter), TRUE);
}
