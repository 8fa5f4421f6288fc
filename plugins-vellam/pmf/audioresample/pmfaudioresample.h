/* The resampler pipelines and the playback bins make by the name "audioresample": the legacy
 * resampler's element (16- and 32-bit integers, 32- and 64-bit floats, any rates and channel
 * counts) as a type of this module's own, "PmfAudioResample", whose instances are laid out as
 * PmfLegacyresample. */
#pragma once

#include <pmf/legacyresample/pmflegacyresample.h>

G_BEGIN_DECLS

#define PMF_TYPE_AUDIO_RESAMPLE (pmf_audio_resample_get_type())

GType pmf_audio_resample_get_type(void);

G_END_DECLS
