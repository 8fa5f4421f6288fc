// "audiokaraoke": the centre of a stereo signal removed outside a kept band.

#include "plugins-oskel/pmf/audiofx/pmfaudiokaraoke.h"

#include "plugins-oskel/pmf/audiofx/biquad.h"
#include "plugins-oskel/pmf/audiofx/chebyshev.h"
#include "plugins-oskel/pmf/audiofx/controlsync.h"
#include "plugins-oskel/pmf/audiofx/filtermodes.h"
#include "plugins-oskel/pmf/audiofx/samples.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>

#include <algorithm>
#include <new>

namespace {

// Subtracts each channel of a stereo stream from the other and adds back a band-passed copy of
// their mean. Property writes go to the private struct under the object lock, and changes of band
// or width also raise a flag. transform_ip takes the lock once per buffer to redesign the band
// pass if needed and to copy the levels, then filters with the lock released. The band pass and
// its design rate are touched by the streaming thread alone; flushes, new formats and stop clear
// its history.
#define KARAOKE_CAPS                                                                       \
  "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) 2, "                       \
  "endianness = (int) BYTE_ORDER, width = (int) 32; "                                      \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) 2, "                         \
  "endianness = (int) BYTE_ORDER, width = (int) 16, depth = (int) 16, signed = (boolean) " \
  "true"

enum { PROP_0, PROP_LEVEL, PROP_MONO_LEVEL, PROP_FILTER_BAND, PROP_FILTER_WIDTH };

// The kept band's filter: eight poles, so that a tone an octave or more away is down by far
// more than 40 dB, with half a dB of ripple in the band.
constexpr int kBandPoles = 8;
constexpr double kBandRippleDb = 0.5;

}  // namespace

struct _PmfAudioKaraokePrivate {
  // Guarded by the object lock; |band_changed| tells the streaming thread to redesign.
  gfloat level = 1.0f;
  // Scales only the band that is added back; at 0 the centre is removed in the band as well.
  gfloat mono_level = 1.0f;
  gfloat filter_band = 220.0f;
  gfloat filter_width = 100.0f;
  // Starts true so that the first buffer designs the filter from the defaults.
  bool band_changed = true;

  // Streaming thread: the band pass of the centre and the rate it is designed for.
  pmf::audiofx::BiquadCascade band_pass;
  // 0 matches no negotiated rate, since the caps start at 1, and so forces a design.
  gint designed_rate = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfAudioKaraoke, pmf_audio_karaoke, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

PmfAudioKaraokePrivate *priv_of(gpointer object) {
  return PMF_AUDIO_KARAOKE(object)->priv;
}

// Redesigns the band pass for the band and |rate| when either changed. Streaming thread,
// object lock held.
void update_band(PmfAudioKaraokePrivate *priv, gint rate) {
  // Called for every buffer, so the costly design is skipped unless the band or the rate differs
  // from the last one.
  if (!priv->band_changed && priv->designed_rate == rate)
    return;
  priv->band_changed = false;
  priv->designed_rate = rate;
  // A width of 0 is treated as 1 Hz, so the band never collapses to a point by itself. The
  // defaults give a half width of 50 and a band of 170 to 270 Hz.
  const double half_width = std::max(priv->filter_width, 1.0f) / 2.0;
  // The raw edge can be negative: a band of 20 Hz with a width of 100 starts at -30. At low rates
  // the upper edge can lie beyond half the rate, so both edges are clamped before the design sees
  // them.
  const double lower = pmf::audiofx::clamp_to_nyquist(priv->filter_band - half_width, rate);
  const double upper = pmf::audiofx::clamp_to_nyquist(priv->filter_band + half_width, rate);
  // If clamping makes the edges meet, for example when the whole band lies above half the rate,
  // there is no band to design and the cascade gets an empty section list.
  priv->band_pass.set_sections(
      lower < upper ? pmf::audiofx::chebyshev_band(pmf::audiofx::ChebyshevType::kOne, false,
                                                   kBandPoles, kBandRippleDb, lower, upper, rate)
                    : std::vector<pmf::audiofx::Biquad>{});
}

gboolean setup(PmfAudioFilter *filter, PmfRingBufferSpec *format) noexcept {
  // The channel count must be exactly 2, as remove_centre reads samples in pairs.
  if (!pmf::audiofx::is_s16_or_f32(*format) || format->channels != 2)
    return FALSE;
  PmfAudioKaraokePrivate *priv = priv_of(filter);
  // One channel is enough, because only the mean of left and right passes through the filter. The
  // design itself waits for update_band, which notices a new rate in transform_ip.
  priv->band_pass.set_channels(1);
  priv->band_pass.reset();
  return TRUE;
}

// Takes the centre out of |frames| stereo frames of |data|, keeping its band; |store| turns a
// value back into a sample.
template <typename Sample, typename Store>
void remove_centre(Sample *data, std::size_t frames, pmf::audiofx::BiquadCascade &band_pass,
                   double level, double mono_level, Store store) {
  // With both levels at 1, a tone of 1000 in both channels gives 1000 - 1000 + kept: about 0
  // outside the band and about 1000 inside it. At level 0.5 the same tone outside the band comes
  // out at 500.
  for (std::size_t n = 0; n < frames; ++n) {
    // Both inputs are read before either output is stored, since each output needs both and the
    // work is done in place.
    const double left = static_cast<double>(data[2 * n]);
    const double right = static_cast<double>(data[2 * n + 1]);
    // The filter steps on every frame, even when a level is 0, so that its history is current when
    // the level rises again.
    const double kept = level * mono_level * band_pass.step(0, (left + right) / 2.0);
    // The difference can reach twice the input's size: 20000 and -20000 at level 1 give 40000
    // before the band is added, so the sum is kept in double until store converts it.
    data[2 * n] = store(left - level * right + kept);
    data[2 * n + 1] = store(right - level * left + kept);
  }
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfAudioKaraokePrivate *priv = priv_of(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  if (format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  double level, mono_level;
  {
    // One locked section covers the design and both levels, so they come from the same moment; the
    // sample loop then runs unlocked.
    MutexGuard guard(pmf::object_lock(trans));
    update_band(priv, format.rate);
    level = priv->level;
    mono_level = priv->mono_level;
  }
  const std::size_t frames = PMF_BUFFER_SIZE(buffer) / static_cast<guint>(format.bytes_per_sample);
  // setup let through only 16-bit integers and 32-bit floats, so the type alone selects the sample
  // layout.
  if (format.type == PMF_BUFTYPE_LINEAR)
    remove_centre(reinterpret_cast<gint16 *>(PMF_BUFFER_DATA(buffer)), frames, priv->band_pass,
                  level, mono_level, pmf::audiofx::to_s16);
  else
    remove_centre(reinterpret_cast<float *>(PMF_BUFFER_DATA(buffer)), frames, priv->band_pass,
                  level, mono_level, [](double value) { return static_cast<float>(value); });
  return PMF_FLOW_OK;
}

// Streaming thread (serialized events).
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  // Data after a flush does not continue the data before it, so the filter must not carry the old
  // signal over.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP)
    priv_of(trans)->band_pass.reset();
  return PMF_BASE_TRANSFORM_CLASS(pmf_audio_karaoke_parent_class)->event(trans, event);
}

gboolean stop(PmfBaseTransform *trans) noexcept {
  PmfAudioKaraokePrivate *priv = priv_of(trans);
  priv->band_pass.reset();
  // Makes the next start design the band again, whatever its rate.
  priv->designed_rate = 0;
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioKaraokePrivate *priv = priv_of(object);
  // Held across the whole switch, so a band value and its flag change together as seen by
  // update_band.
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_LEVEL:
      priv->level = g_value_get_float(value);
      break;
    case PROP_MONO_LEVEL:
      priv->mono_level = g_value_get_float(value);
      break;
    case PROP_FILTER_BAND:
      priv->filter_band = g_value_get_float(value);
      // Only marks the change; the design is done on the streaming thread, so several writes
      // between two buffers cost a single redesign.
      priv->band_changed = true;
      break;
    case PROP_FILTER_WIDTH:
      priv->filter_width = g_value_get_float(value);
      priv->band_changed = true;
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioKaraokePrivate *priv = priv_of(object);
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_LEVEL:
      g_value_set_float(value, priv->level);
      break;
    case PROP_MONO_LEVEL:
      g_value_set_float(value, priv->mono_level);
      break;
    case PROP_FILTER_BAND:
      g_value_set_float(value, priv->filter_band);
      break;
    case PROP_FILTER_WIDTH:
      g_value_set_float(value, priv->filter_width);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Undoes the placement new of init; GObject frees the memory but knows nothing of the C++
  // members.
  priv_of(object)->~PmfAudioKaraokePrivate();
  G_OBJECT_CLASS(pmf_audio_karaoke_parent_class)->finalize(object);
}

}  // namespace

static void pmf_audio_karaoke_class_init(PmfAudioKaraokeClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // Shared by all four properties. Their defaults are repeated in the private struct's
  // initialisers, and the two must agree.
  const auto controllable =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_LEVEL,
      g_param_spec_float("level", "Level", "Level of the effect (1.0 = full)", 0.0f, 1.0f, 1.0f,
                         controllable));
  g_object_class_install_property(
      object_class, PROP_MONO_LEVEL,
      g_param_spec_float("mono-level", "Mono Level", "Level of the mono channel (1.0 = full)", 0.0f,
                         1.0f, 1.0f, controllable));
  // With a width of at most 100, the limit of 441 keeps the raw upper edge at or below 491 Hz.
  g_object_class_install_property(
      object_class, PROP_FILTER_BAND,
      g_param_spec_float("filter-band", "Filter Band", "The Frequency band of the filter", 0.0f,
                         441.0f, 220.0f, controllable));
  g_object_class_install_property(
      object_class, PROP_FILTER_WIDTH,
      g_param_spec_float("filter-width", "Filter Width", "The Frequency width of the filter", 0.0f,
                         100.0f, 100.0f, controllable));

  PmfCaps *caps = pmf_caps_from_string(KARAOKE_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "AudioKaraoke",
                                       "Filter/Effect/Audio", "Removes voice from sound",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  // Runs before transform_ip, so levels and band values written there apply to the same buffer.
  trans_class->before_transform = pmf::audiofx::sync_to_buffer;
  trans_class->transform_ip = transform_ip;
  trans_class->event = event;
  trans_class->stop = stop;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_audio_karaoke_init(PmfAudioKaraoke *self) {
  self->priv = static_cast<PmfAudioKaraokePrivate *>(pmf_audio_karaoke_get_instance_private(self));
  // Runs the member initialisers in the zeroed memory that GObject supplies; without it the levels
  // would be 0 and band_changed false.
  new (self->priv) PmfAudioKaraokePrivate();
}
