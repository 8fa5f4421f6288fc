// "volume": raw audio scaled by a factor, or silenced.

#include "plugins-vellam/pmf/volume/pmfvolume.h"

#include "plugins-vellam/pmf/volume/volume_process.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>
#include <pmf/interfaces/streamvolume.h>

#include <cstring>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_volume_debug);
#define PMF_CAT_DEFAULT pmf_volume_debug

namespace {

// Each entry asks for host byte order, and the integer ones for depth equal to width, because
// scale_func_for has routines for nothing else. A format added here needs a case there, or setup
// refuses it.
#define VOLUME_CAPS                                                                           \
  "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                 \
  "endianness = (int) BYTE_ORDER, width = (int) { 32, 64 }; "                                 \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                   \
  "endianness = (int) BYTE_ORDER, width = (int) 8, depth = (int) 8, signed = (bool) TRUE; "   \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                   \
  "endianness = (int) BYTE_ORDER, width = (int) 16, depth = (int) 16, signed = (bool) TRUE; " \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                   \
  "endianness = (int) BYTE_ORDER, width = (int) 24, depth = (int) 24, signed = (bool) TRUE; " \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                   \
  "endianness = (int) BYTE_ORDER, width = (int) 32, depth = (int) 32, signed = (bool) TRUE"

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_MUTE, PROP_VOLUME };

constexpr double kDefaultVolume = 1.0;
constexpr double kMaxVolume = 10.0;
constexpr gboolean kDefaultMute = FALSE;

}  // namespace

// Holds C++ members with initialisers, which GObject's zeroed instance memory would not run:
// pmf_volume_init constructs it in place and finalize destroys it.
struct _PmfVolumePrivate {
  // Under the object lock; the streaming thread reads them once per buffer.
  struct Settings {
    // The same constants feed the param specs, so the advertised defaults match the state of a new
    // element.
    double volume = kDefaultVolume;
    bool mute = kDefaultMute;
  };
  // Each access through get() is made with the element's object lock held.
  pmf::ObjectLocked<Settings> settings;
  // The scaling of the negotiated format: set in the streaming thread at negotiation.
  pmf::volume::ScaleFunc scale = nullptr;
};

// The interface gets no init function, so no methods are filled in here; the "mute" and "volume"
// properties are installed in class_init.
G_DEFINE_TYPE_WITH_CODE(PmfVolume, pmf_volume, PMF_TYPE_AUDIO_FILTER,
                        G_ADD_PRIVATE(PmfVolume)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_STREAM_VOLUME, nullptr))

namespace {

using pmf::MutexGuard;

PmfVolumePrivate *priv_of(gpointer object) {
  return PMF_VOLUME(object)->priv;
}

// Buffers pass untouched at unit volume without mute. Any thread.
void update_passthrough(PmfVolume *self) {
  // Declared outside the inner block so that the lock is released before the base class is called.
  // Volume 1.0 with mute set gives false, since the samples must still be zeroed.
  bool unchanged;
  {
    MutexGuard guard(pmf::object_lock(self));
    const PmfVolumePrivate::Settings &settings = self->priv->settings.get(self);
    unchanged = !settings.mute && settings.volume == 1.0;
  }
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), unchanged);
}

// Picks the scaling routine at negotiation so that transform_ip need not look at the format type
// for each buffer. Returning FALSE refuses the format and leaves the earlier routine in place.
gboolean setup(PmfAudioFilter *filter, PmfRingBufferSpec *format) noexcept {
  pmf::volume::ScaleFunc scale = pmf::volume::scale_func_for(format->format);
  if (!scale) {
    PMF_DEBUG_OBJECT(filter, "format %d is not one it scales", format->format);
    return FALSE;
  }
  priv_of(filter)->scale = scale;
  return TRUE;
}

// Brings the controlled properties to the buffer's stream time. Streaming thread, which owns
// the segment.
void before_transform(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  // Without a timestamp there is no stream time to look up, so the properties keep their last
  // values.
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp))
    return;
  const gint64 stream_time =
      pmf_segment_to_stream_time(&trans->segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
  // A negative result means the timestamp has no stream time in the segment. Syncing can end up in
  // set_property, which takes the object lock, so that lock must not be held here.
  if (stream_time >= 0)
    pmf_object_sync_values(G_OBJECT(trans), static_cast<PmfClockTime>(stream_time));
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfVolumePrivate *priv = priv_of(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // The routine is null until setup has succeeded, and a zero width would make the sample count
  // below divide by zero.
  if (!priv->scale || format.width <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Both settings are copied under one lock, so they belong together, and the lock is free again
  // during the scaling. A change made meanwhile counts from the next buffer.
  double volume;
  bool mute;
  {
    MutexGuard guard(pmf::object_lock(trans));
    const PmfVolumePrivate::Settings &settings = priv->settings.get(trans);
    volume = settings.volume;
    mute = settings.mute;
  }
  // A gap buffer already stands for silence, which no factor changes. The element declares itself
  // gap aware in pmf_volume_init, so it has to handle the flag itself.
  if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_GAP))
    return PMF_FLOW_OK;
  // Counts single samples, not frames: 4096 bytes of 16-bit stereo are 4096 / 2 = 2048 samples, or
  // 1024 frames. Bytes of an incomplete last sample are left out.
  const std::size_t samples = PMF_BUFFER_SIZE(buffer) / static_cast<guint>(format.width / 8);
  if (mute || volume == 0.0) {
    // Silence of signed integers and floats is all zero bytes.
    std::memset(PMF_BUFFER_DATA(buffer), 0, PMF_BUFFER_SIZE(buffer));
    return PMF_FLOW_OK;
  }
  // A factor of exactly 1.0 leaves the data alone even when this function is called.
  if (volume != 1.0)
    priv->scale(PMF_BUFFER_DATA(buffer), samples, volume);
  return PMF_FLOW_OK;
}

// The guards live in the braces of their cases, so the lock is released before update_passthrough
// takes it again; holding it across that call could deadlock.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVolume *self = PMF_VOLUME(object);
  switch (prop_id) {
    case PROP_MUTE: {
      MutexGuard guard(pmf::object_lock(self));
      self->priv->settings.get(self).mute = g_value_get_boolean(value);
      break;
    }
    case PROP_VOLUME: {
      MutexGuard guard(pmf::object_lock(self));
      // GObject has already fitted the value to the param spec's range, 0 to kMaxVolume.
      self->priv->settings.get(self).volume = g_value_get_double(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      // Nothing changed, so the pass-through state needs no update.
      return;
  }
  update_passthrough(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVolume *self = PMF_VOLUME(object);
  MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_MUTE:
      g_value_set_boolean(value, self->priv->settings.get(self).mute);
      break;
    case PROP_VOLUME:
      g_value_set_double(value, self->priv->settings.get(self).volume);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Runs just the destructor, as the memory belongs to the instance and GObject frees it. This must
// come before chaining up, while the private data is still valid.
void finalize(GObject *object) noexcept {
  priv_of(object)->~PmfVolumePrivate();
  G_OBJECT_CLASS(pmf_volume_parent_class)->finalize(object);
}

}  // namespace

static void pmf_volume_class_init(PmfVolumeClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // The names and descriptions are literals, so GObject need not copy them. The controllable flag
  // lets before_transform drive both properties from stream time.
  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_MUTE,
      g_param_spec_boolean("mute", "Mute", "mute channel", kDefaultMute, flags));
  g_object_class_install_property(object_class, PROP_VOLUME,
                                  g_param_spec_double("volume", "Volume", "volume factor, 1.0=100%",
                                                      0.0, kMaxVolume, kDefaultVolume, flags));

  PmfCaps *caps = pmf_caps_from_string(VOLUME_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  // Drops the reference this function got from pmf_caps_from_string.
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Volume", "Filter/Effect/Audio",
                                       "Set volume on audio/raw streams",
                                       "Plumora developers <dev@plumora.invalid>");

  PMF_BASE_TRANSFORM_CLASS(klass)->before_transform = before_transform;
  // Only the in-place hook is set, so samples are rewritten in the buffer itself.
  PMF_BASE_TRANSFORM_CLASS(klass)->transform_ip = transform_ip;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_volume_init(PmfVolume *self) {
  self->priv = static_cast<PmfVolumePrivate *>(pmf_volume_get_instance_private(self));
  // Must run before anything reads the settings or the scale pointer.
  new (self->priv) PmfVolumePrivate();
  // Unit volume without mute leaves the samples as they are.
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), TRUE);
  pmf_base_transform_set_gap_aware(PMF_BASE_TRANSFORM(self), TRUE);
}
