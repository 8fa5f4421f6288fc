// The ossaudio module: the classic OSS (Open Sound System) audio elements.
#include <glib/gi18n-lib.h>
#include <pmf/pmf.h>

#include "plugins-oskel/sys/ossaudio/pmfosshelper.h"
#include "plugins-oskel/sys/ossaudio/pmfossmixerelement.h"
#include "plugins-oskel/sys/ossaudio/pmfosssink.h"
#include "plugins-oskel/sys/ossaudio/pmfosssrc.h"

// Registers the mixer, source and sink elements, then sets up the debug category they log to and
// the translation domain for their messages. Any failed registration ends the start-up at once and
// makes the plugin fail to load.
PMF_DEBUG_CATEGORY(pmf_oss_debug);

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf_element_register(plugin, "ossmixer", PMF_RANK_NONE, PMF_TYPE_OSS_MIXER_ELEMENT))
    return FALSE;
  if (!pmf_element_register(plugin, "osssrc", PMF_RANK_SECONDARY, PMF_TYPE_OSS_SRC))
    return FALSE;
  if (!pmf_element_register(plugin, "osssink", PMF_RANK_SECONDARY, PMF_TYPE_OSS_SINK))
    return FALSE;
  // The category is shared with the module's other sources, so one that is already set up is kept.
  if (!pmf_oss_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_oss_debug, "oss", 0, "OSS elements");
  PMF_CAT_DEBUG(pmf_oss_debug, "binding text domain %s to locale dir %s", GETTEXT_PACKAGE,
                "/usr/share/locale");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  // Messages are requested in UTF-8 whatever the locale's own encoding is.
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "ossaudio", "OSS (Open Sound System) support for Plumora", plugin_init,
                  "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "http://example.org/",
                  "2012-01-13T19:16Z");
