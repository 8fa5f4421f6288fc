// "cvequalizehist": histogram equalisation of every grey frame.

#include "plugins-teskor/ext/opencv/pmfcvequalizehist.h"

#include "plugins-teskor/ext/opencv/opencv_guard.h"

#include <opencv2/imgproc.hpp>

// Gives out 8-bit grey frames with their grey levels spread over the full 0 to 255 range. The
// class setup hooks transform into the OpenCV base class, which passes it the input and output
// frames as matrices. The instance setup asks for a separate output, and no in-place callback is
// installed to go with it.
PMF_DEBUG_CATEGORY(pmf_cv_equalize_hist_debug);
#define PMF_CAT_DEFAULT pmf_cv_equalize_hist_debug

namespace {

// Both pad templates share this string, so input and output agree in depth and no caps conversion
// is installed.
constexpr const char *kGray8 =
    "video/x-raw-gray, bpp = (int) 8, depth = (int) 8, width = (int) [ 1, max ], height = (int) "
    "[ 1, max ], framerate = (fraction) [ 0, max ]";
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kGray8));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kGray8));

}  // namespace

G_DEFINE_TYPE(PmfCvEqualizeHist, pmf_cv_equalize_hist, PMF_TYPE_OPENCV_VIDEO_FILTER)

namespace {

// Streaming thread.
PmfFlowReturn transform(PmfOpencvVideoFilter *filter, PmfBuffer *, cv::Mat &in, PmfBuffer *,
                        cv::Mat &out) noexcept {
  // Levels are spread by cumulative count: four pixels 50, 100, 101, 102 become 0, 85, 170, 255,
  // because the lowest level maps to 0 and each further pixel adds 255 / 3. A frame of one single
  // level stays as it is.
  return pmf::opencv::run_guarded(PMF_ELEMENT(filter), "8-bit grey frames",
                                  [&] { cv::equalizeHist(in, out); });
}

}  // namespace

static void pmf_cv_equalize_hist_class_init(PmfCvEqualizeHistClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(element_class, "cvequalizehist", "Transform/Effect/Video",
                                       "Applies cvEqualizeHist OpenCV function to the image",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_OPENCV_VIDEO_FILTER_CLASS(klass)->cv_trans_func = transform;
}

static void pmf_cv_equalize_hist_init(PmfCvEqualizeHist *equalize) {
  pmf_base_transform_set_in_place(PMF_BASE_TRANSFORM(equalize), FALSE);
}

gboolean pmf_cv_equalize_hist_plugin_init(PmfPlugin *plugin) {
  // The null test keeps a repeated call from setting up the category twice.
  if (pmf_cv_equalize_hist_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_cv_equalize_hist_debug, "cvequalizehist", 0, "cvequalizehist");
  return pmf_element_register(plugin, "cvequalizehist", PMF_RANK_NONE, PMF_TYPE_CV_EQUALIZE_HIST);
}
