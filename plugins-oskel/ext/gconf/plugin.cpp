// The gconf module ("gconfelements"): the desktop's default sinks and sources as GConf stores
// them.

#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-oskel/ext/gconf/pmfgconf.h"
#include "plugins-oskel/ext/gconf/pmfgconfaudiosink.h"
#include "plugins-oskel/ext/gconf/pmfgconfaudiosrc.h"
#include "plugins-oskel/ext/gconf/pmfgconfvideosink.h"
#include "plugins-oskel/ext/gconf/pmfgconfvideosrc.h"

namespace {

// Registers the module's four wrapper elements from a table of names and type functions. When the
// plugin is loaded, plugin_init sets up the debug category and then walks the table. The elements'
// own logic lives elsewhere.
struct Registration {
  const gchar *name;
  GType (*get_type)();
};

// Holds functions rather than type ids, since a GType exists only once its function has run.
constexpr Registration kElements[] = {
    {"gconfaudiosink", pmf_gconf_audio_sink_get_type},
    {"gconfvideosink", pmf_gconf_video_sink_get_type},
    {"gconfaudiosrc", pmf_gconf_audio_src_get_type},
    {"gconfvideosrc", pmf_gconf_video_src_get_type},
};

// The debug category comes first because the elements log through it. The first registration that
// fails ends the loop and fails the plugin.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_gconf_debug, "gconf", 0,
                          "GConf/Plumora audio/video output wrapper elements");
  for (const Registration &element : kElements)
    if (!pmf_element_register(plugin, element.name, PMF_RANK_NONE, element.get_type()))
      return FALSE;
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "gconfelements", "elements wrapping the GConf-based element setting",
                  plugin_init, "0.10.31.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel",
                  PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
