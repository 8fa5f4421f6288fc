// "spectrascope": the spectrum of the audio as bars.
#include "plugins-teskor/pmf/audiovisualizers/pmfspectrumscope.h"

#include "plugins-teskor/pmf/audiovisualizers/scopecommon.h"
#include "plugins-teskor/pmf/audiovisualizers/spectrum_columns.h"

// Turns each audio block into a bar graph of its frequencies. Instance set-up creates an empty
// SpectrumColumns, the setup hook sizes it to the video width, and render asks it for magnitudes
// and paints them over the frame. setup has to run before the first render, since the transform
// does not exist until then. The object owns the SpectrumColumns and deletes it in finalize.
G_DEFINE_TYPE(PmfSpectraScope, pmf_spectra_scope, PMF_TYPE_BASE_AUDIO_VISUALIZER)

namespace {

using pmf::audiovisualizers::SpectrumColumns;

constexpr double kRange = 80.0;  // dB from the bottom to the top

SpectrumColumns *columns_of(PmfBaseAudioVisualizer *scope) {
  return static_cast<SpectrumColumns *>(PMF_SPECTRA_SCOPE(scope)->columns);
}

// One band per column. Under config_lock.
gboolean setup(PmfBaseAudioVisualizer *scope) noexcept PMF_REQUIRES(scope->config_lock) {
  columns_of(scope)->resize(scope->width);
  return TRUE;
}

// Streaming thread, under config_lock.
gboolean render(PmfBaseAudioVisualizer *scope, PmfBuffer *audio, PmfBuffer *video) noexcept
    PMF_REQUIRES(scope->config_lock) {
  // The result refers to a vector inside the SpectrumColumns and holds until the next analyse or
  // resize; config_lock keeps setup from resizing it meanwhile.
  const std::vector<double> &magnitudes = columns_of(scope)->analyse(
      reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(audio)), PMF_BUFFER_SIZE(audio) / 4, -1);
  auto *frame = reinterpret_cast<guint32 *>(PMF_BUFFER_DATA(video));
  const int width = scope->width, height = scope->height;
  for (int x = 0; x < width && x < static_cast<int>(magnitudes.size()); ++x) {
    const double level = (magnitudes[static_cast<std::size_t>(x)] + kRange) / kRange;
    // A level of 0 or less, including the -inf of an empty band, must not reach the cast to int,
    // so it gives no bar. At height 200, -20 dB gives level 0.75 and a bar of 150 pixels; anything
    // above 0 dB stops at the full height.
    const int bar = level > 0 ? std::min(height, static_cast<int>(level * height)) : 0;
    for (int i = 0; i < bar; ++i) {
      // From green at the bottom to red at the top.
      const guint32 red = static_cast<guint32>(255 * i / height);
      pmf::audiovisualizers::draw_dot(frame, width, x, height - 1 - i,
                                      red << 16 | (255 - red) << 8);
    }
  }
  return TRUE;
}

void finalize(GObject *object) noexcept {
  delete columns_of(PMF_BASE_AUDIO_VISUALIZER(object));
  // Chaining up comes last and lets the base class release its own state.
  G_OBJECT_CLASS(pmf_spectra_scope_parent_class)->finalize(object);
}

}  // namespace

static void pmf_spectra_scope_class_init(PmfSpectraScopeClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf::audiovisualizers::add_scope_templates(element_class);
  pmf_element_class_set_details_simple(element_class, "Frequency spectrum scope", "Visualization",
                                       "Simple frequency spectrum scope",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_AUDIO_VISUALIZER_CLASS(klass)->setup = setup;
  PMF_BASE_AUDIO_VISUALIZER_CLASS(klass)->render = render;
}

static void pmf_spectra_scope_init(PmfSpectraScope *self) {
  self->columns = new SpectrumColumns();
}

gboolean pmf_spectra_scope_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "spectrascope", PMF_RANK_NONE, PMF_TYPE_SPECTRA_SCOPE);
}
