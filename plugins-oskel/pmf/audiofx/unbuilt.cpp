// The audiofx module's elements whose processing is not built yet.
#include "plugins-oskel/pmf/audiofx/unbuilt.h"

#include "plugins-oskel/pmf/audiofx/audiofxcaps.h"

namespace {

// Registers placeholder element types from constant tables, with no signal processing of their
// own. Each table holds an element's names, descriptive texts and caps strings, and the type
// function for that element passes its table to pmf_unbuilt_element_register and returns the
// resulting type. The tables are read-only and no other state is kept here. The macro below
// extends the float caps with a 16-bit integer structure by joining adjacent string literals, so
// PMF_AUDIOFX_FLOAT_CAPS must itself be a literal; the leading semicolon separates the two caps
// structures.
#define AUDIOFX_FLOAT_AND_S16_CAPS                               \
  PMF_AUDIOFX_FLOAT_CAPS                                         \
  "; audio/x-raw-int, rate = (int) [ 1, MAX ], "                 \
  "channels = (int) [ 1, MAX ], endianness = (int) BYTE_ORDER, " \
  "width = (int) 16, depth = (int) 16, signed = (boolean) true"

// The initialisers are positional: type name, factory name, long name, classification,
// description, then the caps twice. All of them are strings, so the compiler would not notice two
// that were exchanged. Giving the same caps twice means both sides accept the same formats.
const PmfUnbuiltElementInfo kInvert = {"PmfAudioInvert",
                                       "audioinvert",
                                       "Audio inversion",
                                       "Filter/Effect/Audio",
                                       "Swaps upper and lower half of audio samples",
                                       AUDIOFX_FLOAT_AND_S16_CAPS,
                                       AUDIOFX_FLOAT_AND_S16_CAPS};
const PmfUnbuiltElementInfo kKaraoke = {"PmfAudioKaraoke",
                                        "audiokaraoke",
                                        "AudioKaraoke",
                                        "Filter/Effect/Audio",
                                        "Removes voice from sound",
                                        AUDIOFX_FLOAT_AND_S16_CAPS,
                                        AUDIOFX_FLOAT_AND_S16_CAPS};
const PmfUnbuiltElementInfo kAmplify = {"PmfAudioAmplify",
                                        "audioamplify",
                                        "Audio amplifier",
                                        "Filter/Effect/Audio",
                                        "Amplifies an audio stream by a given factor",
                                        AUDIOFX_FLOAT_AND_S16_CAPS,
                                        AUDIOFX_FLOAT_AND_S16_CAPS};
// Laid out in two columns but read row by row, so the field order is the same as in the tables
// around it.
const PmfUnbuiltElementInfo kDynamic = {"PmfAudioDynamic",          "audiodynamic",
                                        "Dynamic range controller", "Filter/Effect/Audio",
                                        "Compressor and Expander",  AUDIOFX_FLOAT_AND_S16_CAPS,
                                        AUDIOFX_FLOAT_AND_S16_CAPS};
// From here on the tables use the float caps alone, without the 16-bit structure that the four
// above add.
const PmfUnbuiltElementInfo kChebLimit = {"PmfAudioChebLimit",
                                          "audiocheblimit",
                                          "Low pass & high pass filter",
                                          "Filter/Effect/Audio",
                                          "Chebyshev low pass and high pass filter",
                                          PMF_AUDIOFX_FLOAT_CAPS,
                                          PMF_AUDIOFX_FLOAT_CAPS};
const PmfUnbuiltElementInfo kChebBand = {"PmfAudioChebBand",
                                         "audiochebband",
                                         "Band pass & band reject filter",
                                         "Filter/Effect/Audio",
                                         "Chebyshev band pass and band reject filter",
                                         PMF_AUDIOFX_FLOAT_CAPS,
                                         PMF_AUDIOFX_FLOAT_CAPS};
// Shares its long name and classification with kChebLimit, so the factory name and the description
// are what tell the two apart. The texts equal those set in the class_init of
// pmfaudiowsinclimit.cpp.
const PmfUnbuiltElementInfo kWsincLimit = {"PmfAudioWSincLimit",
                                           "audiowsinclimit",
                                           "Low pass & high pass filter",
                                           "Filter/Effect/Audio",
                                           "Low pass and high pass windowed sinc filter",
                                           PMF_AUDIOFX_FLOAT_CAPS,
                                           PMF_AUDIOFX_FLOAT_CAPS};
// Stands to kChebBand as kWsincLimit does to kChebLimit: same long name, different factory name
// and description.
const PmfUnbuiltElementInfo kWsincBand = {"PmfAudioWSincBand",
                                          "audiowsincband",
                                          "Band pass & band reject filter",
                                          "Filter/Effect/Audio",
                                          "Band pass and band reject windowed sinc filter",
                                          PMF_AUDIOFX_FLOAT_CAPS,
                                          PMF_AUDIOFX_FLOAT_CAPS};
const PmfUnbuiltElementInfo kEcho = {"PmfAudioEcho",
                                     "audioecho",
                                     "Audio echo",
                                     "Filter/Effect/Audio",
                                     "Adds an echo or reverb effect to an audio stream",
                                     PMF_AUDIOFX_FLOAT_CAPS,
                                     PMF_AUDIOFX_FLOAT_CAPS};

}  // namespace

// The table has static storage, so its address stays valid for the life of the module, even if the
// type system keeps it. Nothing is cached here: each call hands the table over again, and
// registering just once is left to the helper.
GType pmf_audio_invert_get_type() {
  return pmf_unbuilt_element_register(&kInvert);
}
GType pmf_audio_karaoke_get_type() {
  return pmf_unbuilt_element_register(&kKaraoke);
}
GType pmf_audio_amplify_get_type() {
  return pmf_unbuilt_element_register(&kAmplify);
}
GType pmf_audio_dynamic_get_type() {
  return pmf_unbuilt_element_register(&kDynamic);
}
GType pmf_audio_cheb_limit_get_type() {
  return pmf_unbuilt_element_register(&kChebLimit);
}
GType pmf_audio_cheb_band_get_type() {
  return pmf_unbuilt_element_register(&kChebBand);
}
GType pmf_audio_wsinclimit_get_type() {
  return pmf_unbuilt_element_register(&kWsincLimit);
}
GType pmf_audio_wsincband_get_type() {
  return pmf_unbuilt_element_register(&kWsincBand);
}
GType pmf_audio_echo_get_type() {
  // As in the functions above, the table alone decides which element is registered. All tables
  // have one type, so naming the wrong one would still compile.
  return pmf_unbuilt_element_register(&kEcho);
}
