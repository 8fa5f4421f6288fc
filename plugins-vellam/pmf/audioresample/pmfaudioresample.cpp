// "audioresample": the legacy resampler's element under the resampler's own name.

#include "plugins-vellam/pmf/audioresample/pmfaudioresample.h"

GType pmf_audio_resample_get_type(void) {
  static const PmfResampleElementDetails details = {"Audio resampler", "Resamples audio"};
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id))
    g_once_init_leave(&type_id, pmf_resample_element_register("PmfAudioResample", &details));
  return type_id;
}
