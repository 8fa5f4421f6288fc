// "cvdilate": morphological dilate of every frame.

#include "plugins-teskor/ext/opencv/pmfcvdilate.h"

// Narrows the shared dilate/erode base class to dilation. Both frame hooks pass their images to
// the base's run function with the dilate flag set, while the "iterations" property, the pad
// templates and the in-place setting come from the base.
PMF_DEBUG_CATEGORY(pmf_cv_dilate_debug);
#define PMF_CAT_DEFAULT pmf_cv_dilate_debug

G_DEFINE_TYPE(PmfCvDilate, pmf_cv_dilate, PMF_TYPE_CV_DILATE_ERODE)

namespace {

// Streaming thread.
PmfFlowReturn transform(PmfOpencvVideoFilter *filter, PmfBuffer *, cv::Mat &in, PmfBuffer *,
                        cv::Mat &out) noexcept {
  return pmf_cv_dilate_erode_run(PMF_CV_DILATE_ERODE(filter), in, out, true);
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfOpencvVideoFilter *filter, PmfBuffer *, cv::Mat &img) noexcept {
  // The same image is source and destination, which cv::dilate supports.
  return pmf_cv_dilate_erode_run(PMF_CV_DILATE_ERODE(filter), img, img, true);
}

}  // namespace

static void pmf_cv_dilate_class_init(PmfCvDilateClass *klass) {
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "cvdilate", "Transform/Effect/Video",
      "Applies cvDilate OpenCV function to the image", "Plumora developers <dev@plumora.invalid>");
  PmfOpencvVideoFilterClass *filter_class = PMF_OPENCV_VIDEO_FILTER_CLASS(klass);
  filter_class->cv_trans_func = transform;
  filter_class->cv_trans_ip_func = transform_ip;
}

// Empty because GObject runs the parent's instance init first, and that one sets the iterations
// and the in-place mode.
static void pmf_cv_dilate_init(PmfCvDilate *) {}

gboolean pmf_cv_dilate_plugin_init(PmfPlugin *plugin) {
  if (pmf_cv_dilate_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_cv_dilate_debug, "cvdilate", 0, "cvdilate");
  return pmf_element_register(plugin, "cvdilate", PMF_RANK_NONE, PMF_TYPE_CV_DILATE);
}
