// The gsettings module: the desktop's default sinks and sources as GSettings stores them.

#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/ext/gsettings/gsettingselement.h"
#include "plugins-teskor/ext/gsettings/pmfgsettingsaudiosink.h"
#include "plugins-teskor/ext/gsettings/pmfgsettingsaudiosrc.h"
#include "plugins-teskor/ext/gsettings/pmfgsettingsvideosink.h"
#include "plugins-teskor/ext/gsettings/pmfgsettingsvideosrc.h"

namespace {

// Registers the four default sinks and sources from one table, each under its factory name with
// its GType getter. Before that it creates the debug category and passes on the module's file
// name, so both are in place before an instance can exist.
struct Registration {
  const gchar *name;
  GType (*get_type)();
};

constexpr Registration kElements[] = {
    {"gsettingsaudiosink", pmf_gsettings_audio_sink_get_type},
    {"gsettingsaudiosrc", pmf_gsettings_audio_src_get_type},
    {"gsettingsvideosink", pmf_gsettings_video_sink_get_type},
    {"gsettingsvideosrc", pmf_gsettings_video_src_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_gsettings_debug, "gsettings", 0, "GSettings default elements");
  pmf::gsettings::set_module_file(pmf_plugin_get_filename(plugin));
  // The first failure returns FALSE at once, so the entries after it in kElements are not tried.
  // Rank none applies to all four alike, which is why the table has no rank column.
  for (const Registration &element : kElements)
    if (!pmf_element_register(plugin, element.name, PMF_RANK_NONE, element.get_type()))
      return FALSE;
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "gsettings", "GSettings plugin", plugin_init, "0.10.23.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
