// "cverode": morphological erode of every frame.

#include "plugins-teskor/ext/opencv/pmfcverode.h"

// Replaces each channel value of a frame by the lowest one in its neighbourhood, so dark areas
// grow. Both frame callbacks end in the routine of the base type, where false selects erosion and
// the iteration count is read. The class setup installs one callback for separate buffers and one
// for work in place.
PMF_DEBUG_CATEGORY(pmf_cv_erode_debug);
#define PMF_CAT_DEFAULT pmf_cv_erode_debug

G_DEFINE_TYPE(PmfCvErode, pmf_cv_erode, PMF_TYPE_CV_DILATE_ERODE)

namespace {

// Streaming thread.
PmfFlowReturn transform(PmfOpencvVideoFilter *filter, PmfBuffer *, cv::Mat &in, PmfBuffer *,
                        cv::Mat &out) noexcept {
  return pmf_cv_dilate_erode_run(PMF_CV_DILATE_ERODE(filter), in, out, false);
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfOpencvVideoFilter *filter, PmfBuffer *, cv::Mat &img) noexcept {
  // Source and target are one matrix. With 2 iterations a lone dark pixel grows to 5 x 5, one
  // pixel per side and pass.
  return pmf_cv_dilate_erode_run(PMF_CV_DILATE_ERODE(filter), img, img, false);
}

}  // namespace

static void pmf_cv_erode_class_init(PmfCvErodeClass *klass) {
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "cverode", "Transform/Effect/Video",
      "Applies cvErode OpenCV function to the image", "Plumora developers <dev@plumora.invalid>");
  PmfOpencvVideoFilterClass *filter_class = PMF_OPENCV_VIDEO_FILTER_CLASS(klass);
  filter_class->cv_trans_func = transform;
  filter_class->cv_trans_ip_func = transform_ip;
}

// Nothing to set, but G_DEFINE_TYPE needs the function to exist.
static void pmf_cv_erode_init(PmfCvErode *) {}

gboolean pmf_cv_erode_plugin_init(PmfPlugin *plugin) {
  if (pmf_cv_erode_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_cv_erode_debug, "cverode", 0, "cverode");
  return pmf_element_register(plugin, "cverode", PMF_RANK_NONE, PMF_TYPE_CV_ERODE);
}
