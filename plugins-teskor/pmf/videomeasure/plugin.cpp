// The videomeasure module: "ssim" and "measurecollector".
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/videomeasure/pmfmeasurecollector.h"
#include "plugins-teskor/pmf/videomeasure/pmfssim.h"

#include <libintl.h>

namespace {

// pmfmeasurecollector.cpp passes the same domain name to dgettext(), so a change here has to be
// made there too, or its messages stay untranslated.
constexpr const char *kTextDomain = "pmf-plugins-teskor-0.10";
constexpr const char *kLocaleDir = "/usr/share/locale";

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Both categories are set up before anything logs to them; the debug line just below already
  // uses the first.
  PMF_DEBUG_CATEGORY_INIT(pmf_ssim_debug, "ssim", 0, "SSIM calculator");
  PMF_DEBUG_CATEGORY_INIT(pmf_measure_collector_debug, "measurecollect", 0,
                          "measurement collector");
  PMF_CAT_DEBUG(pmf_ssim_debug, "binding text domain %s to locale dir %s", kTextDomain, kLocaleDir);
  bindtextdomain(kTextDomain, kLocaleDir);
  // Makes gettext hand out translations as UTF-8 whatever charset the locale itself uses.
  bind_textdomain_codeset(kTextDomain, "UTF-8");

  // Both are attempted whatever the first gave.
  const gboolean ssim = pmf_element_register(plugin, "ssim", PMF_RANK_NONE, PMF_TYPE_SSIM);
  const gboolean collector =
      pmf_element_register(plugin, "measurecollector", PMF_RANK_NONE, PMF_TYPE_MEASURE_COLLECTOR);
  // FALSE when either registration failed, even if the other element is registered by then.
  return ssim && collector;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videomeasure", "Various video measurers", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "", "2012-01-14T20:54Z");
