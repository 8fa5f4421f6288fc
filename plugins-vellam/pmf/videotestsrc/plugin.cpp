// The video test source module.
#include <pmf/cxx/registration.h>

#include "plugins-vellam/pmf/videotestsrc/pmfvideotestsrc.h"
#include "plugins-vellam/pmf/videotestsrc/videotestsrcorc.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"videotestsrc", PMF_RANK_NONE, pmf_video_test_src_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_video_test_src_debug, "videotestsrc", 0, "Video Test Source");
  // The solid fills run the kernels, built before any element exists.
  pmf_videotestsrc_orc_init();
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videotestsrc", "Creates a test video stream", plugin_init, "0.10.35.1",
                  "LGPL", "pmf-plugins-vellam", "Plumora Vellam", "http://example.org/",
                  "2012-01-13T19:02Z");
