// "spacescope": each frame of the block as a dot, the left sample across and the right one up.
#include "plugins-teskor/pmf/audiovisualizers/pmfspacescope.h"

#include "plugins-teskor/pmf/audiovisualizers/scopecommon.h"

// Plots the stereo image of one audio block: the base class hands render a block and a frame, and
// render sets one white pixel per sample pair. The scope keeps nothing between blocks, so class
// set-up installs render alone and no setup hook.
G_DEFINE_TYPE(PmfSpaceScope, pmf_space_scope, PMF_TYPE_BASE_AUDIO_VISUALIZER)

namespace {

using pmf::audiovisualizers::draw_dot;

// Streaming thread, under the base class's config_lock.
gboolean render(PmfBaseAudioVisualizer *scope, PmfBuffer *audio, PmfBuffer *video) noexcept
    PMF_REQUIRES(scope->config_lock) {
  const auto *samples = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(audio));
  auto *frame = reinterpret_cast<guint32 *>(PMF_BUFFER_DATA(video));
  const int width = scope->width, height = scope->height;
  for (guint i = 0; i < PMF_BUFFER_SIZE(audio) / 4; ++i) {
    // The scale maps -32768 to column 0 and 32767 to width - 1, so no sample lands outside the
    // frame: at width 320, sample 0 gives 32768 * 319 / 65535 = 159. y is inverted because row 0
    // is the top.
    const int x = (samples[2 * i] + 32768) * (width - 1) / 65535;
    const int y = (32767 - samples[2 * i + 1]) * (height - 1) / 65535;
    draw_dot(frame, width, x, y, 0x00FFFFFF);
  }
  return TRUE;
}

}  // namespace

static void pmf_space_scope_class_init(PmfSpaceScopeClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf::audiovisualizers::add_scope_templates(element_class);
  pmf_element_class_set_details_simple(element_class, "Stereo visualizer", "Visualization",
                                       "Simple stereo visualizer",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_AUDIO_VISUALIZER_CLASS(klass)->render = render;
}

static void pmf_space_scope_init(PmfSpaceScope *) {}

gboolean pmf_space_scope_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "spacescope", PMF_RANK_NONE, PMF_TYPE_SPACE_SCOPE);
}
