// The Korrel DVD module: registers "krldvdbin" and sets up the demuxer's debug categories.
#include <libintl.h>
#include <pmf/pmfplugin.h>

#include "plugins-teskor/ext/korreldvd/korreldvd-mpegdemux.h"
#include "plugins-teskor/ext/korreldvd/korreldvdbin.h"

// Registers the bin and the demuxer when the module is loaded, after setting up the debug category
// and the translations.
#define PMF_CAT_DEFAULT krl_dvdbin_debug

namespace {

constexpr char kTextDomain[] = "pmf-plugins-teskor-0.10";
constexpr char kLocaleDir[] = "/usr/share/locale";

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The bin's class init makes the same category, so it is created only if that hasn't happened
  // yet.
  if (krl_dvdbin_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(krl_dvdbin_debug, "korreldvd elements", 0,
                            "DVD playback elements from korreldvd");
  PMF_DEBUG("binding text domain %s to locale dir %s", kTextDomain, kLocaleDir);
  bindtextdomain(kTextDomain, kLocaleDir);
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  // Both registrations run before the results are combined, so a failure of the bin doesn't keep
  // the demuxer from being registered.
  const gboolean bin =
      pmf_element_register(plugin, "krldvdbin", PMF_RANK_PRIMARY, krl_dvdbin_get_type());
  const gboolean demux = pmf_qorps_demux_plugin_init(plugin);
  return bin && demux;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "korreldvd", "Korrel DVD playback elements", plugin_init, "0.10.22.1",
                  "GPL", "pmf-plugins-teskor", "Plumora", "http://example.org/",
                  "2012-01-14T20:54Z");
