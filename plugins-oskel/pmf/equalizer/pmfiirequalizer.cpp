// PmfIirEqualizer: bands as child objects and the peaking filters behind them.
#include "plugins-oskel/pmf/equalizer/pmfiirequalizer.h"

#include "plugins-oskel/pmf/equalizer/peaking_filter.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_equalizer_debug);
// Filters audio in place through a chain of peaking biquads, one per band object. Setting a band
// property stores the value under bands_lock, flags the coefficients as stale and re-evaluates
// passthrough. The streaming thread first syncs the bands to the buffer's stream time, then
// rebuilds stale coefficients and runs the filters, holding the lock for the whole buffer. Bands
// find their equaliser through the object parent, so a band without one is read and written
// without a lock. A subclass has to call pmf_iir_equalizer_compute_frequencies to get bands, since
// the instance starts with none.
#define PMF_CAT_DEFAULT pmf_equalizer_debug

namespace {

// Integer audio is limited to 16 bits and floats to 32 or 64, which is what lets transform_ip
// choose its sample type with two tests and a fallback.
#define EQUALIZER_CAPS                                                                   \
  "audio/x-raw-int, depth = (int) 16, width = (int) 16, endianness = (int) BYTE_ORDER, " \
  "signed = (boolean) TRUE, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]; "      \
  "audio/x-raw-float, width = (int) { 32, 64 }, endianness = (int) BYTE_ORDER, "         \
  "rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ]"

// GObject reserves property id 0, so the first entry only fills that place and is not installed.
enum { PROP_BAND_0, PROP_GAIN, PROP_FREQ, PROP_BANDWIDTH };

constexpr double kLowest = 20.0;
constexpr double kHighest = 20000.0;

}  // namespace

struct _PmfIirEqualizerPrivate {
  // Under bands_lock: the coefficients per band, the history per channel and band.
  std::vector<pmf::equalizer::BiquadCoefficients> coefficients;
  // Laid out channel by channel: with 10 bands, band 3 of channel 1 is entry 1 * 10 + 3 = 13.
  std::vector<pmf::equalizer::BiquadHistory> history;
};

// The band objects.

G_DEFINE_TYPE(PmfIirEqualizerBand, pmf_iir_equalizer_band, PMF_TYPE_OBJECT)

namespace {

using pmf::MutexGuard;

// The equaliser that owns |band|, or none before it is parented (a new reference).
PmfIirEqualizer *owner_of(PmfIirEqualizerBand *band) {
  PmfObject *parent = pmf_object_get_parent(PMF_OBJECT(band));
  // A band may sit under some other kind of parent; the reference just taken is then given back
  // and the band counts as unowned.
  if (parent && !PMF_IS_IIR_EQUALIZER(parent)) {
    pmf_object_unref(parent);
    return nullptr;
  }
  return parent ? PMF_IIR_EQUALIZER(parent) : nullptr;
}

void update_passthrough(PmfIirEqualizer *equ);

// Sets a band's own field; under the equaliser's bands_lock once the band has an equaliser.
void set_band_field(PmfIirEqualizerBand *band, guint prop_id, const GValue *value,
                    GParamSpec *pspec) {
  switch (prop_id) {
    case PROP_GAIN:
      band->gain = g_value_get_double(value);
      break;
    case PROP_FREQ:
      band->freq = g_value_get_double(value);
      break;
    case PROP_BANDWIDTH:
      band->width = g_value_get_double(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(band, prop_id, pspec);
      break;
  }
}

// Reads a band's own field; under the equaliser's bands_lock once the band has an equaliser.
void get_band_field(PmfIirEqualizerBand *band, guint prop_id, GValue *value, GParamSpec *pspec) {
  switch (prop_id) {
    case PROP_GAIN:
      g_value_set_double(value, band->gain);
      break;
    case PROP_FREQ:
      g_value_set_double(value, band->freq);
      break;
    case PROP_BANDWIDTH:
      g_value_set_double(value, band->width);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(band, prop_id, pspec);
      break;
  }
}

void band_set_property(GObject *object, guint prop_id, const GValue *value,
                       GParamSpec *pspec) noexcept {
  PmfIirEqualizerBand *band = PMF_IIR_EQUALIZER_BAND(object);
  PmfIirEqualizer *equ = owner_of(band);
  // Without an equaliser there is no lock to take and there are no coefficients to invalidate.
  if (!equ) {
    set_band_field(band, prop_id, value, pspec);
    return;
  }
  {
    pmf::MutexGuard guard(&equ->bands_lock);
    set_band_field(band, prop_id, value, pspec);
    // Only marks the work: the streaming thread recomputes at the next buffer it filters, so
    // several changes in a row cost one computation.
    equ->need_new_coefficients = TRUE;
  }
  // Runs after the guard's scope has closed, because update_passthrough takes bands_lock itself.
  update_passthrough(equ);
  // Returns the reference from owner_of, which kept the equaliser alive while its lock was in use.
  pmf_object_unref(equ);
}

void band_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfIirEqualizerBand *band = PMF_IIR_EQUALIZER_BAND(object);
  PmfIirEqualizer *equ = owner_of(band);
  if (!equ) {
    get_band_field(band, prop_id, value, pspec);
    return;
  }
  {
    pmf::MutexGuard guard(&equ->bands_lock);
    get_band_field(band, prop_id, value, pspec);
  }
  pmf_object_unref(equ);
}

}  // namespace

static void pmf_iir_equalizer_band_class_init(PmfIirEqualizerBandClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = band_set_property;
  object_class->get_property = band_get_property;
  // The controllable flag is what allows before_transform to drive these properties from a
  // controller.
  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_GAIN,
      g_param_spec_double("gain", "gain",
                          "gain for the frequency band ranging from -24.0 dB to "
                          "+12.0 dB",
                          -24.0, 12.0, 0.0, flags));
  g_object_class_install_property(
      object_class, PROP_FREQ,
      g_param_spec_double("freq", "freq", "center frequency of the band", 0.0, 100000.0, 0.0,
                          flags));
  g_object_class_install_property(
      object_class, PROP_BANDWIDTH,
      g_param_spec_double("bandwidth", "bandwidth", "difference between bandedges in Hz", 0.0,
                          100000.0, 1.0, flags));
}

// A centre of 0 makes peaking_coefficients return the identity, so a band has no effect until it
// is given a frequency.
static void pmf_iir_equalizer_band_init(PmfIirEqualizerBand *band) {
  band->freq = 0.0;
  band->width = 1.0;
  band->gain = 0.0;
}

// The equaliser.

namespace {

PmfObject *child_by_index(PmfChildProxy *parent, guint index) noexcept {
  PmfIirEqualizer *equ = PMF_IIR_EQUALIZER(parent);
  MutexGuard guard(&equ->bands_lock);
  // The count may have shrunk since the caller asked for it, so an index past the end is an
  // ordinary case and yields null.
  if (index >= equ->freq_band_count)
    return nullptr;
  // The reference is taken while the lock is held, so a band dropped by another thread right
  // afterwards stays valid for the caller, who must release it.
  return PMF_OBJECT(pmf_object_ref(equ->bands[index]));
}

guint children_count(PmfChildProxy *parent) noexcept {
  PmfIirEqualizer *equ = PMF_IIR_EQUALIZER(parent);
  MutexGuard guard(&equ->bands_lock);
  return equ->freq_band_count;
}

void child_proxy_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfChildProxyInterface *>(g_iface);
  iface->get_child_by_index = child_by_index;
  iface->get_children_count = children_count;
}

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfIirEqualizer, pmf_iir_equalizer, PMF_TYPE_AUDIO_FILTER,
                        G_ADD_PRIVATE(PmfIirEqualizer)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_CHILD_PROXY, child_proxy_init))
PMF_DEFINE_CXX_PRIVATE(PmfIirEqualizer, pmf_iir_equalizer, PmfIirEqualizerPrivate)

namespace {

// Passthrough exactly while every gain is 0. Any thread.
void update_passthrough(PmfIirEqualizer *equ) {
  // Stays true when there are no bands, so an empty equaliser passes audio through.
  bool flat = true;
  {
    MutexGuard guard(&equ->bands_lock);
    for (guint i = 0; i < equ->freq_band_count; ++i)
      flat = flat && equ->bands[i]->gain == 0.0;
  }
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(equ), flat);
}

// Brings the band children to the buffer's stream time. Streaming thread.
void before_transform(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  // Without a timestamp there is no position to sync to, and the bands keep their current values.
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp))
    return;
  const gint64 stream_time =
      pmf_segment_to_stream_time(&trans->segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
  // A negative result means that the timestamp has no stream time in the segment.
  if (stream_time < 0)
    return;
  PmfChildProxy *proxy = PMF_CHILD_PROXY(trans);
  // bands_lock is not held in this function: the child-proxy calls and the band setters each take
  // it themselves.
  const guint count = pmf_child_proxy_get_children_count(proxy);
  for (guint i = 0; i < count; ++i) {
    // Null when the number of bands was reduced after the count was read.
    if (PmfObject *band = pmf_child_proxy_get_child_by_index(proxy, i)) {
      pmf_object_sync_values(G_OBJECT(band), static_cast<PmfClockTime>(stream_time));
      pmf_object_unref(band);
    }
  }
}

// New coefficients for the bands and the format.
void compute_coefficients(PmfIirEqualizer *equ, int rate, int channels)
    PMF_REQUIRES(equ->bands_lock) {
  PmfIirEqualizerPrivate *priv = equ->priv;
  priv->coefficients.clear();
  for (guint i = 0; i < equ->freq_band_count; ++i) {
    const PmfIirEqualizerBand *band = equ->bands[i];
    priv->coefficients.push_back(
        pmf::equalizer::peaking_coefficients(band->freq, band->width, band->gain, rate));
  }
  const std::size_t history = priv->coefficients.size() * static_cast<std::size_t>(channels);
  // An unchanged size keeps the history, so moving a gain during playback does not restart the
  // filters. Going from 10 to 5 bands in stereo changes it from 20 to 10 entries, and all of them
  // start from zero.
  if (priv->history.size() != history)
    priv->history.assign(history, {});
  equ->need_new_coefficients = FALSE;
}

// Runs the bands in series: each sample goes through band 0, its result through band 1 and so on,
// in double precision until the final store. The caller holds bands_lock and has made coefficients
// and history match the channel count.
template <typename Sample>
void filter(PmfIirEqualizerPrivate *priv, Sample *data, std::size_t frames, std::size_t channels) {
  const std::size_t bands = priv->coefficients.size();
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t channel = 0; channel < channels; ++channel) {
      // Samples are interleaved: in stereo, frame 2 of channel 1 is sample 2 * 2 + 1 = 5.
      Sample &sample = data[frame * channels + channel];
      double value = sample;
      for (std::size_t band = 0; band < bands; ++band)
        value = pmf::equalizer::run_biquad(priv->coefficients[band],
                                           priv->history[channel * bands + band], value);
      // A boost can leave the 16-bit range: 30000 doubled is 60000 and is stored as 32767 instead
      // of wrapping. Float samples are stored unclipped.
      if constexpr (std::is_integral_v<Sample>)
        sample = static_cast<Sample>(std::clamp(std::lround(value), -32768L, 32767L));
      else
        sample = static_cast<Sample>(value);
    }
  }
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfIirEqualizer *equ = PMF_IIR_EQUALIZER(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // Also keeps zero channels or a zero width out of the division below.
  if (format.rate <= 0 || format.channels <= 0 || format.width <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Returning here leaves the history and a pending need_new_coefficients as they are, for the
  // next buffer that is filtered.
  if (pmf_base_transform_is_passthrough(trans))
    return PMF_FLOW_OK;
  const std::size_t channels = static_cast<std::size_t>(format.channels);
  // In 16-bit stereo a frame takes 2 * 16 / 8 = 4 bytes, so 4096 bytes are 1024 frames. The
  // division rounds down, so a trailing partial frame stays unfiltered.
  const std::size_t frames = PMF_BUFFER_SIZE(buffer) / (channels * format.width / 8);
  // Held to the end of the buffer, so a setter in another thread waits and its change applies from
  // the next one.
  MutexGuard guard(&equ->bands_lock);
  if (equ->need_new_coefficients)
    compute_coefficients(equ, format.rate, format.channels);
  guint8 *data = PMF_BUFFER_DATA(buffer);
  if (format.type == PMF_BUFTYPE_FLOAT && format.width == 32)
    filter(equ->priv, reinterpret_cast<gfloat *>(data), frames, channels);
  else if (format.type == PMF_BUFTYPE_FLOAT)
    filter(equ->priv, reinterpret_cast<gdouble *>(data), frames, channels);
  else
    filter(equ->priv, reinterpret_cast<gint16 *>(data), frames, channels);
  return PMF_FLOW_OK;
}

// A new format starts the filters afresh.
gboolean setup(PmfAudioFilter *filter, PmfRingBufferSpec *) noexcept {
  PmfIirEqualizer *equ = PMF_IIR_EQUALIZER(filter);
  MutexGuard guard(&equ->bands_lock);
  // Emptying the history makes its size differ in compute_coefficients, which then assigns zeroed
  // entries even if the channel count is the same as before.
  equ->priv->history.clear();
  equ->need_new_coefficients = TRUE;
  return TRUE;
}

void dispose(GObject *object) noexcept {
  PmfIirEqualizer *equ = PMF_IIR_EQUALIZER(object);
  PmfIirEqualizerBand **bands;
  guint count;
  {
    MutexGuard guard(&equ->bands_lock);
    bands = equ->bands;
    count = equ->freq_band_count;
    // GObject may run dispose more than once; a second run finds no bands, and freeing a null
    // array does nothing.
    equ->bands = nullptr;
    equ->freq_band_count = 0;
  }
  // The array is already detached, so child lookups from other threads see a count of 0 while the
  // bands are let go.
  for (guint i = 0; i < count; ++i)
    pmf_object_unparent(PMF_OBJECT(bands[i]));
  g_free(bands);
  G_OBJECT_CLASS(pmf_iir_equalizer_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  PmfIirEqualizer *equ = PMF_IIR_EQUALIZER(object);
  pmf_iir_equalizer_private_delete(equ);
  // The mutex was constructed by placement new in the instance init, so its destructor has to be
  // called by hand, after the last use of the lock.
  equ->bands_lock.~Mutex();
  G_OBJECT_CLASS(pmf_iir_equalizer_parent_class)->finalize(object);
}

}  // namespace

static void pmf_iir_equalizer_class_init(PmfIirEqualizerClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = dispose;
  object_class->finalize = finalize;
  PmfCaps *caps = pmf_caps_from_string(EQUALIZER_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->before_transform = before_transform;
  trans_class->transform_ip = transform_ip;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_iir_equalizer_init(PmfIirEqualizer *equ) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject hands out zeroed memory without running C++ constructors, so the mutex is constructed
  // here. The same zeroing gives a null band array and a count of 0.
  new (&equ->bands_lock) pmf::Mutex();
  equ->priv = pmf_iir_equalizer_private_new(equ);
  equ->need_new_coefficients = TRUE;
  // There are no bands yet, hence nothing to filter.
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(equ), TRUE);
}

// Resizes the array and lays out the bands under the lock, then changes the parents of added and
// dropped bands once it is released.
void pmf_iir_equalizer_compute_frequencies(PmfIirEqualizer *equ, guint new_count) {
  g_return_if_fail(PMF_IS_IIR_EQUALIZER(equ));
  g_return_if_fail(new_count >= 1);
  std::vector<PmfIirEqualizerBand *> dropped;
  std::vector<PmfIirEqualizerBand *> added;
  {
    MutexGuard guard(&equ->bands_lock);
    const guint old_count = equ->freq_band_count;
    // Saved before the array shrinks, which would lose these pointers.
    for (guint i = new_count; i < old_count; ++i)
      dropped.push_back(equ->bands[i]);
    // On the first call the array is null, and g_renew then simply allocates.
    equ->bands =
        static_cast<PmfIirEqualizerBand **>(g_renew(PmfIirEqualizerBand *, equ->bands, new_count));
    for (guint i = old_count; i < new_count; ++i) {
      gchar *name = g_strdup_printf("band%u", i);
      equ->bands[i] =
          PMF_IIR_EQUALIZER_BAND(g_object_new(PMF_TYPE_IIR_EQUALIZER_BAND, "name", name, nullptr));
      g_free(name);
      added.push_back(equ->bands[i]);
    }
    // Band i covers [20 Hz × step^i, 20 Hz × step^(i+1)], its centre the geometric middle.
    const double step = std::pow(kHighest / kLowest, 1.0 / new_count);
    // Kept bands are laid out again too, replacing any frequency or width set on them. With 10
    // bands the step is about 1.995, so band 0 runs from 20 to 39.9 Hz with its centre near 28.3
    // and a width near 19.9.
    for (guint i = 0; i < new_count; ++i) {
      const double low = kLowest * std::pow(step, i);
      // Written directly, because the property setter would take bands_lock, which is already held
      // here.
      equ->bands[i]->freq = low * std::sqrt(step);
      equ->bands[i]->width = low * step - low;
    }
    equ->freq_band_count = new_count;
    equ->need_new_coefficients = TRUE;
  }
  // From here on the property functions of a new band find the equaliser and use its lock.
  for (PmfIirEqualizerBand *band : added)
    pmf_object_set_parent(PMF_OBJECT(band), PMF_OBJECT(equ));
  // These bands have left the array, so child_by_index can no longer return them.
  for (PmfIirEqualizerBand *band : dropped)
    pmf_object_unparent(PMF_OBJECT(band));
  // The dropped bands may have held the only gains other than 0.
  update_passthrough(equ);
}
