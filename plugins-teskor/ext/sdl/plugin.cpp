// The sdl module: video and audio output through SDL 1.2.
#include <glib/gi18n-lib.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/ext/sdl/pmfsdlaudiosink.h"
#include "plugins-teskor/ext/sdl/pmfsdlvideosink.h"
#include "plugins-teskor/ext/sdl/sdl_debug.h"

namespace {

// Registers the SDL video and audio sinks, then sets up their shared debug category and the
// translations of their messages. The first registration that fails ends the loading, so the audio
// sink is not tried without the video sink.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf_element_register(plugin, "sdlvideosink", PMF_RANK_NONE, PMF_TYPE_SDLVIDEOSINK) ||
      !pmf_element_register(plugin, "sdlaudiosink", PMF_RANK_NONE, PMF_TYPE_SDLAUDIOSINK))
    return FALSE;
  PMF_DEBUG_CATEGORY_INIT(pmf_sdl_debug, "sdl", 0, "SDL elements");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  // Makes gettext return UTF-8 whatever the locale's charset, as GLib expects of its strings.
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "sdl", "SDL (Simple DirectMedia Layer) support for Plumora", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
