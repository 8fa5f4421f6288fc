// The audio test source module.
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/registration.h>

#include "plugins-vellam/pmf/audiotestsrc/pmfaudiotestsrc.h"

namespace {

// With no rank, the element is left out of automatic selection and has to be asked for by name.
constexpr pmf::ElementRegistration kElements[] = {
    {"audiotestsrc", PMF_RANK_NONE, pmf_audio_test_src_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The element's wave, freq and volume can be controlled, so the controller library is
  // initialised before the type is registered; there are no command-line arguments to hand it.
  pmf_controller_init(nullptr, nullptr);
  PMF_DEBUG_CATEGORY_INIT(pmf_audio_test_src_debug, "audiotestsrc", 0, "Audio Test Source");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "audiotestsrc", "Creates audio test signals of given frequency and volume",
                  plugin_init, "0.10.35.1", "LGPL", "pmf-plugins-vellam", "Plumora Vellam",
                  "http://example.org/", "2012-01-13T19:02Z");
