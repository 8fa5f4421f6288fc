// The cdaudio module: audio CDs played by the drive.

#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/ext/cdaudio/pmfcdaudio.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_element_register(plugin, "cdaudio", PMF_RANK_NONE, PMF_TYPE_CDAUDIO);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "cdaudio", "Play CD audio through the CD Drive", plugin_init, "0.10.23.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:02Z");
