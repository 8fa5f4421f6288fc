// The alsa module: playback, recording and mixer control through ALSA.

#include <glib/gi18n-lib.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-vellam/ext/alsa/pmfalsa.h"
#include "plugins-vellam/ext/alsa/pmfalsamixerelement.h"
#include "plugins-vellam/ext/alsa/pmfalsasink.h"
#include "plugins-vellam/ext/alsa/pmfalsasrc.h"

// Registers the mixer, source and sink elements, then sets up the debug category, the translation
// domain and the ALSA error handler. A failed registration ends the load with FALSE, while a
// refused error handler only logs a warning.
#define PMF_CAT_DEFAULT alsa_debug

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf_element_register(plugin, "alsamixer", PMF_RANK_NONE, PMF_TYPE_ALSA_MIXER_ELEMENT))
    return FALSE;
  if (!pmf_element_register(plugin, "alsasrc", PMF_RANK_PRIMARY, PMF_TYPE_ALSA_SRC))
    return FALSE;
  if (!pmf_element_register(plugin, "alsasink", PMF_RANK_PRIMARY, PMF_TYPE_ALSA_SINK))
    return FALSE;
  // A category that is already set is kept. It must exist before the debug line below and before
  // the handler is installed, since both log to it.
  if (!alsa_debug)
    PMF_DEBUG_CATEGORY_INIT(alsa_debug, "alsa", 0, "alsa plugins");
  PMF_DEBUG("binding text domain %s to locale dir %s", GETTEXT_PACKAGE, "/usr/share/locale");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  if (snd_lib_error_set_handler(pmf_alsa_error_wrapper) != 0)
    PMF_WARNING("failed to set alsa error handler");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "alsa", "ALSA plugin library", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
