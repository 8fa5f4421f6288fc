// The pulseaudio module: the PulseAudio sink, source and mixer.
#include <glib/gi18n-lib.h>
#include <pmf/pmf.h>

#include "plugins-oskel/ext/pulseaudio/pmfpulsemixer.h"
#include "plugins-oskel/ext/pulseaudio/pmfpulsesink.h"
#include "plugins-oskel/ext/pulseaudio/pmfpulsesrc.h"
#include "plugins-oskel/ext/pulseaudio/pulseutil.h"

// Registers the module's three elements when the plugin loads, after setting up the debug category
// and the translation domain. A failed registration ends plugin_init at once with FALSE, so the
// elements after it are not tried.
#define PMF_CAT_DEFAULT pmf_pulse_debug

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // First, so that the module's classes and this function log into it.
  if (!pmf_pulse_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_pulse_debug, "pulse", 0, "PulseAudio elements");
  PMF_DEBUG("binding text domain %s to locale dir %s", GETTEXT_PACKAGE, "/usr/share/locale");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  // Makes gettext return UTF-8 whatever character set the locale uses.
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  // Ten above the primary rank puts the sink and the source ahead of elements registered with the
  // plain primary rank.
  if (!pmf_element_register(plugin, "pulsesink", PMF_RANK_PRIMARY + 10, PMF_TYPE_PULSESINK))
    return FALSE;
  if (!pmf_element_register(plugin, "pulsesrc", PMF_RANK_PRIMARY + 10, PMF_TYPE_PULSESRC))
    return FALSE;
  if (!pmf_element_register(plugin, "pulsemixer", PMF_RANK_NONE, PMF_TYPE_PULSEMIXER))
    return FALSE;
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "pulseaudio", "PulseAudio plugin library", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "http://example.org/",
                  "2012-01-13T19:16Z");
