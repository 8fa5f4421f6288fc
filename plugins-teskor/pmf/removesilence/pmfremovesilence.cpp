// "removesilence": buffers of silence left out of a mono 16-bit stream.
#include "plugins-teskor/pmf/removesilence/pmfremovesilence.h"

#include "plugins-teskor/pmf/removesilence/vad.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_remove_silence_debug);
#define PMF_CAT_DEFAULT pmf_remove_silence_debug

namespace {

// transform_ip reads the buffer's bytes as native gint16 samples, two bytes to a sample, so these
// caps have to stay mono, signed, 16-bit and in host byte order.
#define REMOVE_SILENCE_CAPS                                                      \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) 1, "               \
  "endianness = (int) BYTE_ORDER, width = (int) 16, depth = (int) 16, signed = " \
  "(boolean) TRUE"

enum { PROP_0, PROP_HYSTERESIS };

// 60 ms at 8000 Hz.
constexpr guint64 kDefaultHysteresis = 480;

}  // namespace

struct _PmfRemoveSilencePrivate {
  // The detector; the object lock guards it (the streaming thread feeds it, other threads
  // set the hysteresis).
  pmf::ObjectLocked<pmf::removesilence::VADFilter *> vad{
      pmf::removesilence::vad_new(kDefaultHysteresis)};
  // A buffer was dropped since the last one kept. Streaming thread.
  bool dropped = false;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfRemoveSilence, pmf_remove_silence, PMF_TYPE_AUDIO_FILTER)
PMF_DEFINE_CXX_PRIVATE(PmfRemoveSilence, pmf_remove_silence, PmfRemoveSilencePrivate)

namespace {

using pmf::MutexGuard;

PmfRemoveSilencePrivate *priv_of(gpointer object) {
  return PMF_REMOVE_SILENCE(object)->priv;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfRemoveSilencePrivate *priv = priv_of(trans);
  int voice;
  {
    // The lock covers the detector, whose hysteresis set_property may change from another thread;
    // |dropped| is used after release because it belongs to the streaming thread.
    MutexGuard guard(pmf::object_lock(trans));
    // The buffer's size is in bytes while the detector counts samples: 960 bytes are 480 samples.
    // The division leaves out an odd last byte.
    voice = pmf::removesilence::vad_update(
        priv->vad.get(trans), reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(buffer)),
        static_cast<int>(PMF_BUFFER_SIZE(buffer) / 2));
  }
  // The verdict is for the whole buffer, which is kept or dropped entire and not cut where the
  // silence begins.
  if (!voice) {
    PMF_LOG_OBJECT(trans, "dropping %u bytes of silence", PMF_BUFFER_SIZE(buffer));
    priv->dropped = true;
    return PMF_BASE_TRANSFORM_FLOW_DROPPED;
  }
  // A run of dropped buffers leaves a single mark: the first buffer kept afterwards gets DISCONT,
  // and clearing the flag here keeps the following ones unmarked.
  if (priv->dropped) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    priv->dropped = false;
  }
  return PMF_FLOW_OK;
}

// A new stream starts from silence.
gboolean start(PmfBaseTransform *trans) noexcept {
  PmfRemoveSilencePrivate *priv = priv_of(trans);
  MutexGuard guard(pmf::object_lock(trans));
  // vad_reset keeps the hysteresis, so a value set through the property before the start still
  // holds.
  pmf::removesilence::vad_reset(priv->vad.get(trans));
  // A drop at the end of the previous stream must not mark the first buffer of this one.
  priv->dropped = false;
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_HYSTERESIS: {
      MutexGuard guard(pmf::object_lock(object));
      // Takes effect at the next vad_update. Silence already counted stays counted, so lowering
      // the value can end voice at the next silent buffer.
      pmf::removesilence::vad_set_hysteresis(priv_of(object)->vad.get(object),
                                             g_value_get_uint64(value));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_HYSTERESIS: {
      MutexGuard guard(pmf::object_lock(object));
      g_value_set_uint64(value,
                         pmf::removesilence::vad_get_hysteresis(priv_of(object)->vad.get(object)));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfRemoveSilence *self = PMF_REMOVE_SILENCE(object);
  // The pointer to the detector lives in the private struct, so the detector has to be freed
  // before the struct is deleted; the parent's finalize comes last.
  pmf::removesilence::vad_destroy(self->priv->vad.unshared());
  pmf_remove_silence_private_delete(self);
  G_OBJECT_CLASS(pmf_remove_silence_parent_class)->finalize(object);
}

}  // namespace

static void pmf_remove_silence_class_init(PmfRemoveSilenceClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  // The range keeps 0 out. With the minimum of 1, the first non-empty buffer judged silent already
  // ends voice.
  g_object_class_install_property(
      object_class, PROP_HYSTERESIS,
      g_param_spec_uint64("hysteresis", "Hysteresis", "Samples of silence it takes to end voice", 1,
                          G_MAXUINT64, kDefaultHysteresis,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfCaps *caps = pmf_caps_from_string(REMOVE_SILENCE_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "RemoveSilence",
                                       "Filter/Effect/Audio",
                                       "Removes all the silence periods from the audio stream.",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_TRANSFORM_CLASS(klass)->transform_ip = transform_ip;
  PMF_BASE_TRANSFORM_CLASS(klass)->start = start;
}

static void pmf_remove_silence_init(PmfRemoveSilence *self) {
  // The private struct's initializer creates the detector, so it exists, with the default
  // hysteresis, before a property can be set.
  self->priv = pmf_remove_silence_private_new(self);
}
