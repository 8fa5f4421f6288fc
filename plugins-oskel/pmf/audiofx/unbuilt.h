// The audiofx module's elements whose processing is not built: "audioinvert", "audiokaraoke",
// "audioamplify", "audiodynamic", "audiocheblimit", "audiochebband", "audiowsinclimit",
// "audiowsincband" and "audioecho" register with their details and pads and fail their first
// state change. The type functions keep the names the elements will have.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

GType pmf_audio_invert_get_type();
GType pmf_audio_karaoke_get_type();
GType pmf_audio_amplify_get_type();
GType pmf_audio_dynamic_get_type();
GType pmf_audio_cheb_limit_get_type();
GType pmf_audio_cheb_band_get_type();
GType pmf_audio_wsinclimit_get_type();
GType pmf_audio_wsincband_get_type();
GType pmf_audio_echo_get_type();
