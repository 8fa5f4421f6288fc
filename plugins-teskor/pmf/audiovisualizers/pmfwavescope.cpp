// "wavescope": each channel's samples as dots, the block spread over the width: left in green,
// right in red.
#include "plugins-teskor/pmf/audiovisualizers/pmfwavescope.h"

#include "plugins-teskor/pmf/audiovisualizers/scopecommon.h"

// Draws an oscilloscope trace by sampling the block once per video column instead of visiting
// every sample. The base class calls render for each block, and render works from the block and
// the frame size alone, so there is no setup hook and no state to release.
G_DEFINE_TYPE(PmfWaveScope, pmf_wave_scope, PMF_TYPE_BASE_AUDIO_VISUALIZER)

namespace {

using pmf::audiovisualizers::draw_dot;

// Streaming thread, under the base class's config_lock.
gboolean render(PmfBaseAudioVisualizer *scope, PmfBuffer *audio, PmfBuffer *video) noexcept
    PMF_REQUIRES(scope->config_lock) {
  const auto *samples = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(audio));
  auto *frame = reinterpret_cast<guint32 *>(PMF_BUFFER_DATA(video));
  const int width = scope->width, height = scope->height;
  const guint spf = PMF_BUFFER_SIZE(audio) / 4;
  for (int x = 0; x < width; ++x) {
    // Multiplying in 64 bits keeps x * spf from overflowing, and x < width keeps the index below
    // spf. With 1470 samples over 320 columns, column 1 reads sample 4 and column 319 reads sample
    // 1465; a block shorter than the width repeats samples in neighbouring columns.
    const guint at = static_cast<guint>(static_cast<guint64>(x) * spf / static_cast<guint>(width));
    for (int channel = 0; channel < 2; ++channel) {
      const int sample = samples[2 * at + static_cast<guint>(channel)];
      const int y = (32767 - sample) * (height - 1) / 65535;
      // Red is drawn second and overwrites green, so a column where both channels fall on the same
      // row shows red.
      draw_dot(frame, width, x, y, channel == 0 ? 0x0000FF00 : 0x00FF0000);
    }
  }
  return TRUE;
}

}  // namespace

static void pmf_wave_scope_class_init(PmfWaveScopeClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf::audiovisualizers::add_scope_templates(element_class);
  pmf_element_class_set_details_simple(element_class, "Waveform oscilloscope", "Visualization",
                                       "Simple waveform oscilloscope",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_AUDIO_VISUALIZER_CLASS(klass)->render = render;
}

static void pmf_wave_scope_init(PmfWaveScope *) {}

gboolean pmf_wave_scope_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "wavescope", PMF_RANK_NONE, PMF_TYPE_WAVE_SCOPE);
}
