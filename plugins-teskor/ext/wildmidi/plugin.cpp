// The wildmidi module: MIDI files rendered by WildMIDI with the patches its configuration
// names. Without a readable configuration the module registers nothing.
#include <pmf/pmf.h>
#include <wildmidi_lib.h>

#include <string>

#include "plugins-teskor/ext/wildmidi/pmfwildmidi.h"
#include "plugins-teskor/ext/wildmidi/wildmidi_config.h"

namespace {

// Prepares WildMIDI for the process and then registers the "wildmidi" element. The debug category
// comes first because find_config() is handed it; an empty path or a failed WildMidi_Init()
// returns FALSE before the element is registered.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_wildmidi_debug, "wildmidi", 0, "Wildmidi plugin");
  const std::string config = pmf::wildmidi::find_config(g_getenv("WILDMIDI_CFG"), g_get_home_dir(),
                                                        "/etc", pmf_wildmidi_debug);
  if (config.empty()) {
    PMF_CAT_WARNING(pmf_wildmidi_debug, "no config file, can't initialise");
    PMF_CAT_WARNING(pmf_wildmidi_debug, "Can't initialize wildmidi");
    return FALSE;
  }
  // The rate must equal kRate and the rate in the element's source caps, from which timestamps are
  // computed. No mixer options are set here, as parse() sets them for each song.
  if (WildMidi_Init(config.c_str(), 44100, 0) != 0) {
    PMF_CAT_WARNING(pmf_wildmidi_debug, "Can't initialize wildmidi");
    return FALSE;
  }
  return pmf_element_register(plugin, "wildmidi", PMF_RANK_SECONDARY, PMF_TYPE_WILDMIDI);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "wildmidi", "Wildmidi Plugin", plugin_init, "0.10.22.1", "GPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
