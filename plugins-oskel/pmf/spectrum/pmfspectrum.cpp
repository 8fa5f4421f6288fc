// "spectrum": band magnitudes and phases of passing audio, posted every 100 ms.
#include "plugins-oskel/pmf/spectrum/pmfspectrum.h"

#include "plugins-oskel/pmf/spectrum/band_analysis.h"

#include <pmf/audio/analysis.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <memory>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_spectrum_debug);
// Makes the logging macros in this file use the spectrum category.
#define PMF_CAT_DEFAULT pmf_spectrum_debug

namespace {

// Integer samples fill their whole width, and all formats are in native byte order.
#define SPECTRUM_CAPS                                                                            \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                      \
  "endianness = (int) BYTE_ORDER, width = (int) 16, depth = (int) 16, signed = (boolean) true; " \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                      \
  "endianness = (int) BYTE_ORDER, width = (int) 32, depth = (int) 32, signed = (boolean) true; " \
  "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                    \
  "endianness = (int) BYTE_ORDER, width = (int) { 32, 64 }"

enum { PROP_0, PROP_MESSAGE, PROP_MESSAGE_PHASE, PROP_BANDS, PROP_THRESHOLD };

constexpr gboolean kDefaultMessage = TRUE;
constexpr gboolean kDefaultMessagePhase = FALSE;
constexpr guint kDefaultBands = 128;
constexpr gint kDefaultThreshold = -60;
// Fixed, not a property; transform_ip converts it to frames at the stream's rate.
constexpr PmfClockTime kInterval = 100 * PMF_MSECOND;

// The settings, as the object lock guards them.
struct Settings {
  bool message = kDefaultMessage;
  bool message_phase = kDefaultMessagePhase;
  guint bands = kDefaultBands;
  gint threshold = kDefaultThreshold;
};

}  // namespace

struct _PmfSpectrumPrivate {
  pmf::ObjectLocked<Settings> settings;
  // Streaming thread: the analysis for the current band count, and the interval.
  std::unique_ptr<pmf::spectrum::BandAnalysis> analysis;
  pmf::audio::AnalysisInterval interval;
  // Scratch space for one buffer's samples, kept here so that its memory is reused from buffer to
  // buffer.
  std::vector<double> samples;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfSpectrum, pmf_spectrum, PMF_TYPE_AUDIO_FILTER)
PMF_DEFINE_CXX_PRIVATE(PmfSpectrum, pmf_spectrum, PmfSpectrumPrivate)

namespace {

using pmf::MutexGuard;

PmfSpectrumPrivate *priv_of(gpointer object) {
  return PMF_SPECTRUM(object)->priv;
}

// Returns a copy, so the caller can go on without the lock and sees one consistent set even if a
// property changes meanwhile.
Settings settings_of(gpointer object) {
  MutexGuard guard(pmf::object_lock(object));
  return priv_of(object)->settings.get(object);
}

// Builds a list value with one float per band, in band order. The caller owns it and has to unset
// it.
GValue float_list(const std::vector<float> &values) {
  GValue list = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  GValue item = G_VALUE_INIT;
  g_value_init(&item, G_TYPE_FLOAT);
  // One item value serves for all appends, so it is unset only once, after the loop.
  for (float value : values) {
    g_value_set_float(&item, value);
    pmf_value_list_append_value(&list, &item);
  }
  g_value_unset(&item);
  return list;
}

// Ends the interval: its message when wanted. Streaming thread.
void finish_interval(PmfSpectrum *self, const Settings &settings) {
  PmfSpectrumPrivate *priv = self->priv;
  // Both the interval and the analysis are finished even when no message is wanted; otherwise the
  // band powers would go on adding up and leak into a later message.
  const auto [start, duration] = priv->interval.finish();
  std::vector<float> magnitudes, phases;
  priv->analysis->finish(settings.threshold, &magnitudes, &phases);
  if (!settings.message)
    return;
  PmfStructure *structure = pmf_structure_new_empty("spectrum");
  // The segment goes along so that the times in the message can be related to the stream's.
  pmf::audio::set_interval_times(structure, &PMF_BASE_TRANSFORM(self)->segment, start, duration);
  GValue list = float_list(magnitudes);
  pmf_structure_set_value(structure, "magnitude", &list);
  // The structure holds its own copy, so the local list is released here; unsetting also makes the
  // variable ready for the phases.
  g_value_unset(&list);
  if (settings.message_phase) {
    list = float_list(phases);
    pmf_structure_set_value(structure, "phase", &list);
    g_value_unset(&list);
  }
  pmf_element_post_message(PMF_ELEMENT(self), pmf_message_new_element(PMF_OBJECT(self), structure));
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfSpectrum *self = PMF_SPECTRUM(trans);
  PmfSpectrumPrivate *priv = self->priv;
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // Rate and channels are used as divisors further down, so an unset format has to stop here.
  if (format.rate <= 0 || format.channels <= 0 || !pmf::audio::can_read_as_double(format)) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Taken once per buffer: every interval that ends within this buffer uses the same threshold and
  // message settings.
  const Settings settings = settings_of(self);
  // A new band count takes effect with the next interval that starts.
  if (!priv->analysis || priv->analysis->bands() != static_cast<int>(settings.bands)) {
    // The band count fixes the transform length and the array sizes, so the analysis is built
    // anew. Its samples and sums are lost, and the interval restarts with it so that a message
    // never mixes two band counts.
    priv->analysis = std::make_unique<pmf::spectrum::BandAnalysis>(settings.bands);
    priv->interval.reset();
  }
  if (PMF_BUFFER_IS_DISCONT(buffer))
    priv->interval.reset();
  const std::size_t channels = static_cast<std::size_t>(format.channels);
  // Bytes per frame are channels times width over 8: 4096 bytes of 16-bit stereo are 4096 / 4 =
  // 1024 frames, or 2048 samples. A trailing partial frame is dropped by the division.
  const std::size_t frames = PMF_BUFFER_SIZE(buffer) / (channels * format.width / 8);
  priv->samples.resize(frames * channels);
  pmf::audio::samples_as_double(format, PMF_BUFFER_DATA(buffer), priv->samples.size(),
                                priv->samples.data());
  // At 44100 Hz this is 4410 frames. With 128 bands a transform takes 512 samples, so an interval
  // starting afresh gets 8 transforms, and the 314 samples left over count towards the first one
  // of the next interval.
  const guint64 interval_frames = pmf_util_uint64_scale_int(kInterval, format.rate, PMF_SECOND);
  priv->interval.begin_buffer(PMF_BUFFER_TIMESTAMP(buffer), format.rate);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    double mono = 0;
    for (std::size_t channel = 0; channel < channels; ++channel)
      mono += priv->samples[frame * channels + channel];
    // The mean instead of the sum keeps the level independent of the channel count. Opposite
    // signals cancel: 0.5 and -0.5 add a sample of 0.
    priv->analysis->add(mono / static_cast<double>(channels));
    // Checked after every frame because an interval can end in the middle of a buffer, and a long
    // buffer can end several.
    if (priv->interval.count_frame(interval_frames))
      finish_interval(self, settings);
  }
  return PMF_FLOW_OK;
}

// Drops the analysis so that no samples of an earlier run reach the new one; the first buffer
// builds it again with the band count then set.
gboolean start(PmfBaseTransform *trans) noexcept {
  PmfSpectrumPrivate *priv = priv_of(trans);
  priv->analysis.reset();
  priv->interval.reset();
  return TRUE;
}

// Holds the object lock for the whole switch, matching settings_of. The streaming thread picks a
// new value up with its next buffer.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  MutexGuard guard(pmf::object_lock(object));
  Settings &settings = priv_of(object)->settings.get(object);
  switch (prop_id) {
    case PROP_MESSAGE:
      settings.message = g_value_get_boolean(value);
      break;
    case PROP_MESSAGE_PHASE:
      settings.message_phase = g_value_get_boolean(value);
      break;
    case PROP_BANDS:
      settings.bands = g_value_get_uint(value);
      break;
    case PROP_THRESHOLD:
      settings.threshold = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Works on a copy, so the lock is already released when the value is written.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  const Settings settings = settings_of(object);
  switch (prop_id) {
    case PROP_MESSAGE:
      g_value_set_boolean(value, settings.message);
      break;
    case PROP_MESSAGE_PHASE:
      g_value_set_boolean(value, settings.message_phase);
      break;
    case PROP_BANDS:
      g_value_set_uint(value, settings.bands);
      break;
    case PROP_THRESHOLD:
      g_value_set_int(value, settings.threshold);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The private part made in pmf_spectrum_init has to go before the parent's finalize, after which
// the instance must not be used.
void finalize(GObject *object) noexcept {
  pmf_spectrum_private_delete(PMF_SPECTRUM(object));
  G_OBJECT_CLASS(pmf_spectrum_parent_class)->finalize(object);
}

}  // namespace

static void pmf_spectrum_class_init(PmfSpectrumClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // Without a construct flag GObject does not write the defaults; they come from the initialisers
  // in Settings, which use the same constants.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_MESSAGE,
      g_param_spec_boolean("message", "Message",
                           "Whether to post a 'spectrum' element message on "
                           "the bus for each passed interval",
                           kDefaultMessage, flags));
  g_object_class_install_property(object_class, PROP_MESSAGE_PHASE,
                                  g_param_spec_boolean("message-phase", "Phase",
                                                       "Whether to add a 'phase' field to the "
                                                       "structure of the message",
                                                       kDefaultMessagePhase, flags));
  // The minimum of 1 is what BandAnalysis requires. At 16384 bands a transform takes 65536
  // samples, far more than 100 ms at 44100 Hz, so most intervals then rest on the single transform
  // that BandAnalysis::finish runs over the newest samples.
  g_object_class_install_property(object_class, PROP_BANDS,
                                  g_param_spec_uint("bands", "Bands", "Number of frequency bands",
                                                    1, 16384, kDefaultBands, flags));
  // The upper limit is 0 because that is the level of a full-scale sine.
  g_object_class_install_property(object_class, PROP_THRESHOLD,
                                  g_param_spec_int("threshold", "Threshold",
                                                   "dB threshold for result. All lower values will "
                                                   "be set to this",
                                                   G_MININT, 0, kDefaultThreshold, flags));

  PmfCaps *caps = pmf_caps_from_string(SPECTRUM_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  // Releases the reference from pmf_caps_from_string once the pad templates are made.
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Spectrum analyzer",
                                       "Filter/Analyzer/Audio",
                                       "Run an FFT on the audio signal, output spectrum data",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_ip = transform_ip;
  trans_class->start = start;
  trans_class->passthrough_on_same_caps = TRUE;
}

// The private part has to exist before any property access, since priv_of hands out the pointer
// unchecked.
static void pmf_spectrum_init(PmfSpectrum *self) {
  self->priv = pmf_spectrum_private_new(self);
  // Fits transform_ip, which only reads the buffer: the audio leaves the element as it came.
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), TRUE);
}
