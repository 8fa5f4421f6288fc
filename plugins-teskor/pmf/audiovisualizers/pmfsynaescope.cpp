// "synaescope": the spectrum of each channel as a picture coloured by the stereo balance.
#include "plugins-teskor/pmf/audiovisualizers/pmfsynaescope.h"

#include "plugins-teskor/pmf/audiovisualizers/scopecommon.h"
#include "plugins-teskor/pmf/audiovisualizers/spectrum_columns.h"

#include <cmath>

// Draws one dot per frequency band, its position and hue showing which channel is stronger. A
// single SpectrumColumns, created with the object and sized to the video height by setup, analyses
// the left and then the right channel of each block; render combines the two results band by band.
// setup has to come before the first render, and finalize deletes the SpectrumColumns.
G_DEFINE_TYPE(PmfSynaeScope, pmf_synae_scope, PMF_TYPE_BASE_AUDIO_VISUALIZER)

namespace {

using pmf::audiovisualizers::SpectrumColumns;

constexpr double kRange = 80.0;  // dB from black to full brightness

SpectrumColumns *columns_of(PmfBaseAudioVisualizer *scope) {
  return static_cast<SpectrumColumns *>(PMF_SYNAE_SCOPE(scope)->columns);
}

// One band per row. Under config_lock.
gboolean setup(PmfBaseAudioVisualizer *scope) noexcept PMF_REQUIRES(scope->config_lock) {
  columns_of(scope)->resize(scope->height);
  return TRUE;
}

// Maps -80 dB to 0 and 0 dB to 1; the clamp also turns the -inf of an empty band into 0.
double brightness(double db) {
  return std::clamp((db + kRange) / kRange, 0.0, 1.0);
}

// Streaming thread, under config_lock.
gboolean render(PmfBaseAudioVisualizer *scope, PmfBuffer *audio, PmfBuffer *video) noexcept
    PMF_REQUIRES(scope->config_lock) {
  SpectrumColumns *columns = columns_of(scope);
  const auto *samples = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(audio));
  const unsigned frames = PMF_BUFFER_SIZE(audio) / 4;
  // This has to be a copy: both calls return the same internal vector, so the second analyse would
  // overwrite a reference to the left result. The right one can stay a reference, as no further
  // call follows.
  const std::vector<double> left = columns->analyse(samples, frames, 0);
  const std::vector<double> &right = columns->analyse(samples, frames, 1);
  auto *frame = reinterpret_cast<guint32 *>(PMF_BUFFER_DATA(video));
  const int width = scope->width, height = scope->height;
  for (int band = 0; band < height && band < static_cast<int>(left.size()); ++band) {
    const double l = brightness(left[static_cast<std::size_t>(band)]);
    const double r = brightness(right[static_cast<std::size_t>(band)]);
    // Skipping bands silent in both channels also avoids dividing 0 by 0 for the balance.
    if (l + r <= 0)
      continue;
    const double balance = r / (l + r);  // 0 left … 1 right
    const int x = static_cast<int>(balance * (width - 1));
    const double level = std::max(l, r);
    const auto channel = [level](double share) {
      return static_cast<guint32>(255 * level * std::clamp(share, 0.0, 1.0));
    };
    // Each share peaks at one balance: blue at 0, green at 0.5, red at 1. With left at -60 dB and
    // right at -20 dB, l = 0.25 and r = 0.75, so the balance is 0.75 and the level 0.75; red and
    // green each get 255 * 0.75 * 0.5 = 95 and blue 0.
    const guint32 color = channel(2 * balance - 1) << 16 |
                          channel(1 - std::fabs(2 * balance - 1)) << 8 | channel(1 - 2 * balance);
    // Each band has its own row, so the dots of one block never meet; adding blends a dot with the
    // trail already in the frame.
    pmf::audiovisualizers::add_dot(frame, width, x, height - 1 - band, color);
  }
  return TRUE;
}

void finalize(GObject *object) noexcept {
  delete columns_of(PMF_BASE_AUDIO_VISUALIZER(object));
  G_OBJECT_CLASS(pmf_synae_scope_parent_class)->finalize(object);
}

}  // namespace

static void pmf_synae_scope_class_init(PmfSynaeScopeClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf::audiovisualizers::add_scope_templates(element_class);
  pmf_element_class_set_details_simple(element_class, "Synaescope", "Visualization",
                                       "Creates video visualizations of audio input, using stereo "
                                       "and pitch information",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_AUDIO_VISUALIZER_CLASS(klass)->setup = setup;
  PMF_BASE_AUDIO_VISUALIZER_CLASS(klass)->render = render;
}

static void pmf_synae_scope_init(PmfSynaeScope *self) {
  self->columns = new SpectrumColumns();
}

gboolean pmf_synae_scope_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "synaescope", PMF_RANK_NONE, PMF_TYPE_SYNAE_SCOPE);
}
