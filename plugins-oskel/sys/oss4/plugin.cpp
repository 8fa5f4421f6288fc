// The oss4 module: the OSS version 4 audio elements.
#include <glib/gi18n-lib.h>
#include <pmf/pmf.h>

#include "plugins-oskel/sys/oss4/pmfoss4audio.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixer.h"
#include "plugins-oskel/sys/oss4/pmfoss4sink.h"
#include "plugins-oskel/sys/oss4/pmfoss4src.h"

// Registers the OSS 4 sink, source and mixer elements with the framework when the plugin is
// loaded. The entry point creates the debug categories first, then binds the translations, then
// registers the elements one by one, giving up at the first failure. The categories defined here
// are the ones the other sources of the module log to.
PMF_DEBUG_CATEGORY(pmf_oss4_debug);
PMF_DEBUG_CATEGORY(pmf_oss4sink_debug);
PMF_DEBUG_CATEGORY(pmf_oss4src_debug);
PMF_DEBUG_CATEGORY(pmf_oss4mixer_debug);

namespace {

constexpr guint kRank = PMF_RANK_SECONDARY + 1;

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf_oss4sink_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_oss4sink_debug, "oss4sink", 0, "OSS4 audio sink");
  if (!pmf_oss4src_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_oss4src_debug, "oss4src", 0, "OSS4 audio src");
  if (!pmf_oss4mixer_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_oss4mixer_debug, "oss4mixer", 0, "OSS4 mixer");
  // This category has to exist before the debug line below logs to it.
  if (!pmf_oss4_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_oss4_debug, "oss4", 0, "OSS4 plugin");
  PMF_CAT_DEBUG(pmf_oss4_debug, "binding text domain %s to locale dir %s", GETTEXT_PACKAGE,
                "/usr/share/locale");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  // Translated messages then come out as UTF-8 whatever character set the user's locale has.
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  if (!pmf_element_register(plugin, "oss4sink", kRank, PMF_TYPE_OSS4_SINK))
    return FALSE;
  if (!pmf_element_register(plugin, "oss4src", kRank, PMF_TYPE_OSS4_SOURCE))
    return FALSE;
  if (!pmf_element_register(plugin, "oss4mixer", kRank, PMF_TYPE_OSS4_MIXER))
    return FALSE;
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "oss4", "Open Sound System (OSS) version 4 support for Plumora",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel",
                  "http://example.org/", "2012-01-13T19:16Z");
