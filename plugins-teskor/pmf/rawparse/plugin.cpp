// The rawparse module: videoparse and audioparse.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/rawparse/pmfaudioparse.h"
#include "plugins-teskor/pmf/rawparse/pmfvideoparse.h"

namespace {

// Registers two elements, videoparse and audioparse, from one table that plugin_init hands to the
// shared registration helper.
constexpr pmf::ElementRegistration kElements[] = {
    {"videoparse", PMF_RANK_NONE, pmf_video_parse_get_type},
    {"audioparse", PMF_RANK_NONE, pmf_audio_parse_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Set up ahead of the registration, so that the category already exists when the elements become
  // available.
  PMF_DEBUG_CATEGORY_INIT(pmf_raw_parse_debug, "rawparse", 0, "raw media framing");
  return pmf::register_table(plugin, kElements, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "rawparse", "Parses byte streams into raw frames", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor",
                  "http://example.org/", "2012-01-14T20:54Z");
