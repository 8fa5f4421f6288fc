// The replaygain module's elements whose processing is not built yet.
#include "plugins-oskel/pmf/replaygain/unbuilt.h"

namespace {

// Registers three elements from constant descriptions instead of classes of their own. Each type
// function passes its table to pmf_unbuilt_element_register and returns the GType that gives. The
// tables have static storage, so the pointers handed over stay valid as long as the module is
// loaded.
#define RG_ANALYSIS_CAPS                                                                  \
  "audio/x-raw-float, width = (int) 32, endianness = (int) BYTE_ORDER, "                  \
  "channels = (int) { 1, 2 }, rate = (int) { 8000, 11025, 12000, 16000, 22050, 24000, "   \
  "32000, 44100, 48000 }; "                                                               \
  "audio/x-raw-int, width = (int) 16, depth = (int) [ 1, 16 ], signed = (boolean) true, " \
  "endianness = (int) BYTE_ORDER, channels = (int) { 1, 2 }, rate = (int) { 8000, "       \
  "11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }"

// Spelled the same as PMF_RG_FLOAT_CAPS in rgformats.h; a change to one has to be made in the
// other.
#define RG_FLOAT_CAPS                                                    \
  "audio/x-raw-float, width = (int) 32, endianness = (int) BYTE_ORDER, " \
  "channels = (int) [ 1, MAX ], rate = (int) [ 1, MAX ]"

// The initialisers go by position, so their order must follow the fields of PmfUnbuiltElementInfo.
// Analysis is the only one of the three to take 16-bit integers besides floats, and it is held to
// mono or stereo at the listed rates.
const PmfUnbuiltElementInfo kAnalysis = {"PmfRgAnalysis",
                                         "rganalysis",
                                         "ReplayGain analysis",
                                         "Filter/Analyzer/Audio",
                                         "Perform the ReplayGain analysis",
                                         RG_ANALYSIS_CAPS,
                                         RG_ANALYSIS_CAPS};
const PmfUnbuiltElementInfo kLimiter = {"PmfRgLimiter",
                                        "rglimiter",
                                        "ReplayGain limiter",
                                        "Filter/Effect/Audio",
                                        "Apply signal compression to raw audio data",
                                        RG_FLOAT_CAPS,
                                        RG_FLOAT_CAPS};
// The name, class and description are the ones pmf_rg_volume_class_init sets.
const PmfUnbuiltElementInfo kVolume = {"PmfRgVolume",
                                       "rgvolume",
                                       "ReplayGain volume",
                                       "Filter/Effect/Audio",
                                       "Apply ReplayGain volume adjustment",
                                       RG_FLOAT_CAPS,
                                       RG_FLOAT_CAPS};

}  // namespace

GType pmf_rg_analysis_get_type() {
  return pmf_unbuilt_element_register(&kAnalysis);
}
GType pmf_rg_limiter_get_type() {
  return pmf_unbuilt_element_register(&kLimiter);
}
GType pmf_rg_volume_get_type() {
  return pmf_unbuilt_element_register(&kVolume);
}
