// "audioiirfilter": float audio through a recursive filter whose coefficients are properties.

#include "plugins-oskel/pmf/audiofx/pmfaudioiirfilter.h"

#include "plugins-oskel/pmf/audiofx/audiofxcaps.h"
#include "plugins-oskel/pmf/audiofx/coefficients.h"
#include "plugins-oskel/pmf/audiofx/iirfilter.h"

#include <pmf/cxx/lock.h>

#include <new>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_audio_iir_filter_debug);
// Runs float buffers through an IirFilter in place. Property writes store the arrays a and b under
// the object lock and raise a flag; transform_ip hands both arrays to the filter before it
// processes the next buffer. On a new sample rate, setup emits "rate-changed" with the lock free,
// so coefficients written by a handler are picked up by the first buffer at that rate. The filter
// state and the announced rate belong to the streaming thread and are cleared by events and by
// stop.
#define PMF_CAT_DEFAULT pmf_audio_iir_filter_debug

namespace {

// Real ids start at 1, since GObject reserves property id 0.
enum { PROP_0, PROP_A, PROP_B };

enum { SIGNAL_RATE_CHANGED, LAST_SIGNAL };

// Filled in class_init, before an instance can exist to emit from it.
guint signals[LAST_SIGNAL];

}  // namespace

struct _PmfAudioIIRFilterPrivate {
  // The object lock guards the coefficients; the streaming thread takes them over when
  // |coefficients_changed| is set. The defaults leave the signal as it is.
  std::vector<double> a{1.0};
  // Empty means no feedback terms: by the recursion in the header, a = {1.0} with no b gives y[n]
  // = x[n].
  std::vector<double> b;
  // Starts true so that the first buffer loads the defaults into the filter even if no property
  // was ever set.
  bool coefficients_changed = true;

  // Streaming thread: the filter and the rate "rate-changed" last announced (0: none since
  // READY).
  pmf::audiofx::IirFilter filter;
  gint announced_rate = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfAudioIIRFilter, pmf_audio_iir_filter, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

PmfAudioIIRFilterPrivate *priv_of(gpointer object) {
  return PMF_AUDIO_IIR_FILTER(object)->priv;
}

// Takes over changed coefficients, keeping the filter's state. Streaming thread; takes the
// object lock.
void take_coefficients(PmfAudioIIRFilter *self) {
  PmfAudioIIRFilterPrivate *priv = self->priv;
  // Held while set_coefficients reads both vectors, so that a property write cannot replace one of
  // them halfway through.
  MutexGuard guard(pmf::object_lock(self));
  if (!priv->coefficients_changed)
    return;
  priv->coefficients_changed = false;
  priv->filter.set_coefficients(priv->a, priv->b);
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfAudioIIRFilter *self = PMF_AUDIO_IIR_FILTER(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // Until caps have been set up the frame size is not positive, and the division below needs a
  // positive one.
  if (format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  take_coefficients(self);
  // bytes_per_sample covers one sample of every channel: stereo doubles take 16 bytes, so a
  // 4096-byte buffer holds 256 frames.
  const std::size_t frames = PMF_BUFFER_SIZE(buffer) / static_cast<guint>(format.bytes_per_sample);
  // setup admitted only widths 32 and 64, so whatever is not 64 is float.
  if (format.width == 64)
    self->priv->filter.process(reinterpret_cast<double *>(PMF_BUFFER_DATA(buffer)), frames);
  else
    self->priv->filter.process(reinterpret_cast<float *>(PMF_BUFFER_DATA(buffer)), frames);
  return PMF_FLOW_OK;
}

// Streaming thread (serialized events).
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  // The recursion feeds on past output, so the state is cleared where the stream breaks or ends;
  // otherwise the old signal would ring into the next one. The event then goes on to the parent
  // class.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP || PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    priv_of(trans)->filter.reset();
  return PMF_BASE_TRANSFORM_CLASS(pmf_audio_iir_filter_parent_class)->event(trans, event);
}

// Announces a new rate before the first buffer at it. Streaming thread (caps of a buffer).
gboolean setup(PmfAudioFilter *filter, PmfRingBufferSpec *format) noexcept {
  PmfAudioIIRFilterPrivate *priv = priv_of(filter);
  if (format->width != 32 && format->width != 64)
    return FALSE;
  priv->filter.set_channels(format->channels);
  // A format change at the same rate, such as another channel count, is not announced again.
  if (format->rate != priv->announced_rate) {
    priv->announced_rate = format->rate;
    priv->filter.reset();
    // Emitted without the object lock, because a handler that sets a or b takes that lock in
    // set_property.
    g_signal_emit(filter, signals[SIGNAL_RATE_CHANGED], 0, format->rate);
  }
  return TRUE;
}

// Forgetting the announced rate makes the next start emit "rate-changed" again, even at the same
// rate. The coefficients stay as set.
gboolean stop(PmfBaseTransform *trans) noexcept {
  PmfAudioIIRFilterPrivate *priv = priv_of(trans);
  priv->filter.reset();
  priv->announced_rate = 0;
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioIIRFilterPrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_A:
    case PROP_B: {
      // Converted before the lock is taken, which leaves only the move and the flag inside it and
      // keeps the streaming thread's wait short.
      std::vector<double> coefficients = pmf::audiofx::coefficients_from_value(value);
      MutexGuard guard(pmf::object_lock(object));
      (prop_id == PROP_A ? priv->a : priv->b) = std::move(coefficients);
      priv->coefficients_changed = true;
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioIIRFilterPrivate *priv = priv_of(object);
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_A:
      pmf::audiofx::coefficients_to_value(priv->a, value);
      break;
    case PROP_B:
      pmf::audiofx::coefficients_to_value(priv->b, value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private struct was built by placement new, so its destructor is called by hand to free the
  // vectors and the filter. This comes before chaining up, as GObject releases the memory
  // afterwards.
  priv_of(object)->~PmfAudioIIRFilterPrivate();
  G_OBJECT_CLASS(pmf_audio_iir_filter_parent_class)->finalize(object);
}

}  // namespace

static void pmf_audio_iir_filter_class_init(PmfAudioIIRFilterClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  g_object_class_install_property(
      object_class, PROP_A,
      pmf::audiofx::coefficients_param_spec(
          "a", "A", "Filter coefficients (numerator of transfer function)"));
  g_object_class_install_property(
      object_class, PROP_B,
      pmf::audiofx::coefficients_param_spec(
          "b", "B", "Filter coefficients (denominator of transfer function)"));
  signals[SIGNAL_RATE_CHANGED] =
      g_signal_new("rate-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfAudioIIRFilterClass, rate_changed), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 1, G_TYPE_INT);

  PmfCaps *caps = pmf_caps_from_string(PMF_AUDIOFX_FLOAT_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Audio IIR filter",
                                       "Filter/Effect/Audio",
                                       "Generic audio IIR filter with custom filter kernel",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_ip = transform_ip;
  trans_class->event = event;
  trans_class->stop = stop;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_audio_iir_filter_init(PmfAudioIIRFilter *self) {
  self->priv =
      static_cast<PmfAudioIIRFilterPrivate *>(pmf_audio_iir_filter_get_instance_private(self));
  // GObject hands out zeroed memory without running C++ constructors; this call sets the member
  // defaults, such as a = {1.0}.
  new (self->priv) PmfAudioIIRFilterPrivate();
}
