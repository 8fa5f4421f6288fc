// The audio test source module.
#include <pmf/pmfplugin.h>

#include "plugins-vellam/pmf/audiotestsrc/pmfaudiotestsrc.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_audio_test_src_debug, "audiotestsrc", 0, "Audio Test Source");
  return pmf_element_register(plugin, "audiotestsrc", PMF_RANK_NONE, PMF_TYPE_AUDIO_TEST_SRC);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "audiotestsrc", "Creates audio test signals of given frequency and volume",
                  plugin_init, "0.10.35.1", "LGPL", "pmf-plugins-vellam", "Plumora Vellam",
                  "http://example.org/", "2012-01-13T19:02Z");
