// The audio resampler module.
#include <pmf/pmfplugin.h>

#include "plugins-vellam/pmf/audioresample/pmfaudioresample.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  resample_init();
  return pmf_element_register(plugin, "audioresample", PMF_RANK_PRIMARY,
                              PMF_TYPE_AUDIO_RESAMPLE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "audioresample", "Resamples audio", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", "http://example.org/",
                  "2012-01-13T19:02Z");
