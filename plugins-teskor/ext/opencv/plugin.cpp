// The opencv module: video analysis elements over the OpenCV library.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/opencv/pmfcvdilate.h"
#include "plugins-teskor/ext/opencv/pmfcvequalizehist.h"
#include "plugins-teskor/ext/opencv/pmfcverode.h"
#include "plugins-teskor/ext/opencv/pmfcvlaplace.h"
#include "plugins-teskor/ext/opencv/pmfcvsmooth.h"
#include "plugins-teskor/ext/opencv/pmfcvsobel.h"
#include "plugins-teskor/ext/opencv/pmfedgedetect.h"
#include "plugins-teskor/ext/opencv/pmffaceblur.h"
#include "plugins-teskor/ext/opencv/pmffacedetect.h"
#include "plugins-teskor/ext/opencv/pmfmotioncells.h"
#include "plugins-teskor/ext/opencv/pmfopencvtextoverlay.h"
#include "plugins-teskor/ext/opencv/pmfpyramidsegment.h"
#include "plugins-teskor/ext/opencv/pmftemplatematch.h"

namespace {

// Each element's init function creates its debug category and registers its factory.
constexpr PmfPluginInitFunc kElements[] = {
    pmf_cv_dilate_plugin_init,
    pmf_cv_equalize_hist_plugin_init,
    pmf_cv_erode_plugin_init,
    pmf_cv_laplace_plugin_init,
    pmf_cv_smooth_plugin_init,
    pmf_cv_sobel_plugin_init,
    pmf_edgedetect_plugin_init,
    pmf_faceblur_plugin_init,
    pmf_facedetect_plugin_init,
    pmf_motioncells_plugin_init,
    pmf_pyramidsegment_plugin_init,
    pmf_templatematch_plugin_init,
    pmf_opencv_text_overlay_plugin_init,
};

// Entry point of the module: hands the table of element init functions to the registration helper
// and returns its result as the plugin's own. An element becomes part of the module by having its
// header included and its init function listed in the table. The function is noexcept because the
// plugin loader calls it through a C interface.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

// The macro takes plugin_init by name. That function is local to this file, so the definition has
// to stay below it and outside the unnamed namespace.
PMF_PLUGIN_DEFINE(0, 10, "opencv", "Plumora OpenCV Plugins", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
