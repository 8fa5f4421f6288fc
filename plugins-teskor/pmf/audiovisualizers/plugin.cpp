// The audiovisualizers module: the scopes on the audio visualiser base.
#include <pmf/controller/pmfcontroller.h>

#include "plugins-teskor/pmf/audiovisualizers/pmfspacescope.h"
#include "plugins-teskor/pmf/audiovisualizers/pmfspectrumscope.h"
#include "plugins-teskor/pmf/audiovisualizers/pmfsynaescope.h"
#include "plugins-teskor/pmf/audiovisualizers/pmfwavescope.h"

namespace {

// Initialises the controller library and then registers the four scope elements, reporting success
// if each registration succeeded.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_controller_init(nullptr, nullptr);
  // All four, whatever the others give.
  gboolean registered = pmf_space_scope_plugin_init(plugin);
  // Unlike &&, the &= operator evaluates its right side even when the result is already FALSE, so
  // a failed scope does not keep the later ones from registering.
  registered &= pmf_spectra_scope_plugin_init(plugin);
  registered &= pmf_synae_scope_plugin_init(plugin);
  registered &= pmf_wave_scope_plugin_init(plugin);
  return registered;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "audiovisualizers", "Creates video visualizations of audio input",
                  plugin_init, "0.10.22.1", "GPL", "pmf-plugins-teskor", "Plumora Teskor", "",
                  "2012-01-14T20:54Z");
