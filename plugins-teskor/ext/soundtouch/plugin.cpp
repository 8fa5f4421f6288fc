// The soundtouch module: the pitch controller and the BPM detector over libsoundtouch.
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/ext/soundtouch/pmfbpmdetect.h"
#include "plugins-teskor/ext/soundtouch/pmfpitch.h"

namespace {

// Sets up libsoundtouch's two elements when the plugin loads. The init function creates the debug
// categories, registers the tempo tag and starts the controller library before it registers the
// elements, so all of these exist before an instance can use them.
constexpr pmf::ElementRegistration kElements[] = {
    {"pitch", PMF_RANK_NONE, pmf_pitch_get_type},
    {"bpmdetect", PMF_RANK_NONE, pmf_bpm_detect_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_pitch_debug, "pitch", 0, "audio pitch control element");
  PMF_DEBUG_CATEGORY_INIT(pmf_bpm_detect_debug, "bpmdetect", 0, "audio bpm detection element");
  // send_tempo in pmfbpmdetect.cpp passes its value as a double, which has to match the type given
  // here.
  pmf_tag_register(PMF_TAG_BEATS_PER_MINUTE, PMF_TAG_FLAG_META, G_TYPE_DOUBLE, "beats-per-minute",
                   "number of beats per minute in audio", pmf_tag_merge_use_first);
  // The pitch element relies on the controller library when chain syncs its property.
  pmf_controller_init(nullptr, nullptr);
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "soundtouch", "Audio Pitch Controller & BPM Detection", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN,
                  "2012-01-14T20:54Z");
