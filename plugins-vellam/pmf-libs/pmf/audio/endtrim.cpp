// The padding a coded audio buffer marks at its end, held in the buffer's qdata.

#include <pmf/audio/endtrim.h>

namespace {

GQuark end_trim_quark() {
  static const GQuark quark = g_quark_from_static_string("PmfAudioEndTrim");
  return quark;
}

}  // namespace

void pmf_audio_buffer_set_end_trim(PmfBuffer *buffer, guint64 samples) {
  g_return_if_fail(PMF_IS_BUFFER(buffer));
  pmf_buffer_set_qdata(
      buffer, end_trim_quark(),
      samples > 0 ? pmf_structure_new("audio-end-trim", "samples", G_TYPE_UINT64, samples, nullptr)
                  : nullptr);
}

guint64 pmf_audio_buffer_get_end_trim(PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_BUFFER(buffer), 0);
  const PmfStructure *trim = pmf_buffer_get_qdata(buffer, end_trim_quark());
  guint64 samples = 0;
  if (trim)
    pmf_structure_get_uint64(trim, "samples", &samples);
  return samples;
}
