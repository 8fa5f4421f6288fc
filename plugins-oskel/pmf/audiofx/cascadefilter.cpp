// The designed recursive filters' common streaming: redesign, cascade, state resets.

#include "plugins-oskel/pmf/audiofx/cascadefilter.h"

#include "plugins-oskel/pmf/audiofx/audiofxcaps.h"
#include "plugins-oskel/pmf/audiofx/controlsync.h"

#include <pmf/cxx/lock.h>

#include <new>

// Filters float buffers in place with a cascade that is redesigned lazily. For each buffer,
// sync_to_buffer first updates controlled properties, then transform_ip has update_design rebuild
// the sections if the flag is set or the rate differs, and finally the cascade runs. The object
// lock covers only the flag and the design call; the cascade itself belongs to the streaming
// thread. setup must have accepted the caps before data arrives.
struct _PmfAudioCascadeFilterPrivate {
  // Guarded by the object lock: set when a setting of the design changed.
  bool redesign = true;

  // Streaming thread: the cascade and the rate it was designed for (0: none).
  pmf::audiofx::BiquadCascade cascade;
  gint designed_rate = 0;
};

G_DEFINE_ABSTRACT_TYPE_WITH_PRIVATE(PmfAudioCascadeFilter, pmf_audio_cascade_filter,
                                    PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

PmfAudioCascadeFilterPrivate *priv_of(gpointer object) {
  return PMF_AUDIO_CASCADE_FILTER(object)->priv;
}

// Brings the cascade to the current design at |rate|. Streaming thread; takes the object lock.
void update_design(PmfAudioCascadeFilter *self, gint rate) {
  PmfAudioCascadeFilterPrivate *priv = self->priv;
  // Held across the design call so that the subclass reads a consistent set of settings; the
  // filtering itself runs after it is released.
  MutexGuard guard(pmf::object_lock(self));
  if (!priv->redesign && priv->designed_rate == rate)
    return;
  // A setting changed after this locked section raises the flag again, so the next buffer picks it
  // up.
  priv->redesign = false;
  priv->designed_rate = rate;
  priv->cascade.set_sections(PMF_AUDIO_CASCADE_FILTER_GET_CLASS(self)->design(self, rate));
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfAudioCascadeFilter *self = PMF_AUDIO_CASCADE_FILTER(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  if (format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  update_design(self, format.rate);
  // bytes_per_sample spans all channels here, since process counts frames: 4096 bytes of 32-bit
  // stereo at 8 bytes each give 512 frames. A trailing partial frame is left unfiltered.
  const std::size_t frames = PMF_BUFFER_SIZE(buffer) / static_cast<guint>(format.bytes_per_sample);
  // setup admits only widths 32 and 64, so the other branch is always 32-bit float.
  if (format.width == 64)
    self->priv->cascade.process(reinterpret_cast<double *>(PMF_BUFFER_DATA(buffer)), frames);
  else
    self->priv->cascade.process(reinterpret_cast<float *>(PMF_BUFFER_DATA(buffer)), frames);
  return PMF_FLOW_OK;
}

// Streaming thread (serialized events).
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP)
    priv_of(trans)->cascade.reset();
  return PMF_BASE_TRANSFORM_CLASS(pmf_audio_cascade_filter_parent_class)->event(trans, event);
}

// New caps start from silence. Streaming thread (caps of a buffer).
gboolean setup(PmfAudioFilter *filter, PmfRingBufferSpec *format) noexcept {
  if (format->type != PMF_BUFTYPE_FLOAT || (format->width != 32 && format->width != 64))
    return FALSE;
  PmfAudioCascadeFilterPrivate *priv = priv_of(filter);
  priv->cascade.set_channels(format->channels);
  // set_channels returns early when the count is unchanged, so new caps with the same channels
  // need this explicit reset.
  priv->cascade.reset();
  return TRUE;
}

gboolean stop(PmfBaseTransform *trans) noexcept {
  PmfAudioCascadeFilterPrivate *priv = priv_of(trans);
  priv->cascade.reset();
  // No valid rate equals 0, so the first buffer after a restart is designed afresh.
  priv->designed_rate = 0;
  return TRUE;
}

void finalize(GObject *object) noexcept {
  // The private block was built by placement new, so its destructor is called by hand, and before
  // the parent's finalize, because GObject frees the memory after that.
  priv_of(object)->~PmfAudioCascadeFilterPrivate();
  G_OBJECT_CLASS(pmf_audio_cascade_filter_parent_class)->finalize(object);
}

}  // namespace

void pmf_audio_cascade_filter_redesign(PmfAudioCascadeFilter *filter) {
  // Only raises the flag; the design work waits for update_design on the streaming thread.
  filter->priv->redesign = true;
}

static void pmf_audio_cascade_filter_class_init(PmfAudioCascadeFilterClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;

  PmfCaps *caps = pmf_caps_from_string(PMF_AUDIOFX_FLOAT_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  // Runs ahead of transform_ip, so a controlled value that changes the design already applies to
  // the same buffer.
  trans_class->before_transform = pmf::audiofx::sync_to_buffer;
  trans_class->transform_ip = transform_ip;
  trans_class->event = event;
  trans_class->stop = stop;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_audio_cascade_filter_init(PmfAudioCascadeFilter *self) {
  self->priv = static_cast<PmfAudioCascadeFilterPrivate *>(
      pmf_audio_cascade_filter_get_instance_private(self));
  // GObject hands out zero-filled memory and runs no C++ constructors; without this the vectors
  // would be unconstructed and redesign would start false.
  new (self->priv) PmfAudioCascadeFilterPrivate();
}
