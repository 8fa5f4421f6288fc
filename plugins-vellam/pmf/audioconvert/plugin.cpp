// The audio conversion module.
#include <pmf/cxx/registration.h>

#include <pmf/audio/multichannel.h>

#include "plugins-vellam/pmf/audioconvert/audioconvert_debug.h"
#include "plugins-vellam/pmf/audioconvert/audioconvertorc.h"
#include "plugins-vellam/pmf/audioconvert/pmfaudioconvert.h"

// pmfaudioconvert.cpp logs to this category through PMF_CAT_DEFAULT.
PMF_DEBUG_CATEGORY(pmf_audio_convert_debug);

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"audioconvert", PMF_RANK_PRIMARY, pmf_audio_convert_get_type},
};

// The category is set up before the element is registered, so that it is ready when the element's
// code logs.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_audio_convert_debug, "audioconvert", 0, "audio conversion element");
  pmf_audio_convert_orc_init();
  // Caps with channel positions are read by the position names this type registers.
  if (pmf_audio_channel_position_get_type() == G_TYPE_INVALID)
    return FALSE;
  // The table has one entry, so the result is whether audioconvert itself could be registered. The
  // check above returns before this, leaving nothing registered.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "audioconvert", "Convert audio to different formats", plugin_init,
                  "0.10.35.1", "LGPL", "pmf-plugins-vellam", "Plumora Vellam",
                  "http://example.org/", "2012-01-13T19:02Z");
