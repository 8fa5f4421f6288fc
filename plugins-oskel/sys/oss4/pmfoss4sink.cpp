// "oss4sink": playback on an OSS version 4 audio device.
#include "plugins-oskel/sys/oss4/pmfoss4sink.h"

#include <glib/gi18n-lib.h>
#include <pmf/cxx/lock.h>
#include <pmf/interfaces/streamvolume.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "plugins-oskel/sys/oss4/oss4-soundcard.h"
#include "plugins-oskel/sys/oss4/pmfoss4audio.h"
#include "plugins-oskel/sys/oss4/pmfoss4propertyprobe.h"

// Implements the playback element: audio data is written to an OSS4 device descriptor, and the
// stream's volume and mute state are set and read through the same descriptor. Opening, format
// setup, capabilities and the device path are left to the shared device helpers, which work on the
// element's |dev| structure; this code adds the writing, the delay query and the properties.
// Volume and mute both act on the driver's one playback volume word, with |mute_volume| holding
// the word to restore after muting. The volume, mute and delay calls take the object lock
// themselves, so they must not be called with it held.
#define PMF_CAT_DEFAULT pmf_oss4sink_debug

// The stream volume interface gets no init function, as its volume and mute settings are served by
// the properties installed in class init. The probe interface is added in the same step, with the
// id of the type being registered.
G_DEFINE_TYPE_WITH_CODE(PmfOss4Sink, pmf_oss4_sink, PMF_TYPE_AUDIO_SINK,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_STREAM_VOLUME, nullptr);
                        pmf_oss4_add_property_probe_interface(g_define_type_id))

namespace {

// GObject reserves property id 0, so the first entry only takes up that number.
enum { PROP_0, PROP_DEVICE, PROP_DEVICE_NAME, PROP_VOLUME, PROP_MUTE };

// Both channels at 100.
constexpr gint kFullVolume = 0x6464;

PmfOss4Sink *as_sink(gpointer object) {
  return reinterpret_cast<PmfOss4Sink *>(object);
}

// Logs the device's output routings; they have no other effect.
void log_routings(PmfOss4Sink *self) {
  oss_mixer_enuminfo routings;
  memset(&routings, 0, sizeof routings);
  // A device that can't list its routings is no error, because the list is only logged.
  if (ioctl(self->dev.fd, SNDCTL_DSP_GET_PLAYTGT_NAMES, &routings) != 0)
    return;
  // The count comes from the driver and is used as a loop limit, so it is kept between 0 and the
  // most values the structure can hold.
  const int count = std::clamp(routings.nvalues, 0, OSS_ENUM_MAXVALUE);
  PMF_INFO_OBJECT(self, "%u output routings (static list: %d)", guint(count),
                  int(routings.version == 0));
  for (int i = 0; i < count; i++) {
    // The text may be null for an entry that can't be read; g_free accepts that, so both cases
    // share the same path.
    gchar *text = pmf_oss4_enum_string(&routings, i);
    PMF_INFO_OBJECT(self, "  output routing %d: %s", i, text ? text : "(invalid)");
    g_free(text);
  }
}

gboolean oss4_sink_open(PmfAudioSink *base) noexcept {
  PmfOss4Sink *self = as_sink(base);
  if (!pmf::oss4::device_open(PMF_ELEMENT(self), &self->dev, true, false))
    return FALSE;
  // Has to follow the open, since it queries through the descriptor that device_open sets up. Its
  // outcome does not affect the result.
  log_routings(self);
  return TRUE;
}

gboolean oss4_sink_close(PmfAudioSink *base) noexcept {
  PmfOss4Sink *self = as_sink(base);
  pmf::oss4::device_close(PMF_ELEMENT(self), &self->dev);
  return TRUE;
}

gboolean oss4_sink_prepare(PmfAudioSink *base, PmfRingBufferSpec *spec) noexcept {
  return pmf::oss4::device_prepare(PMF_ELEMENT(base), &as_sink(base)->dev, spec);
}

// The device is opened anew, unconfigured, ready for another format.
gboolean oss4_sink_unprepare(PmfAudioSink *base) noexcept {
  return pmf::oss4::device_reopen(base, oss4_sink_close, oss4_sink_open);
}

gint oss4_sink_write(PmfAudioSink *base, gpointer data, guint length) noexcept {
  PmfOss4Sink *self = as_sink(base);
  // The driver may take fewer bytes than offered; that smaller count is returned as it is, not
  // retried here.
  const ssize_t n = write(self->dev.fd, data, length);
  if (n >= 0) {
    // Guards the divisions in the log line. With 4 bytes per sample, a write of 4096 bytes is
    // logged as 1024 samples.
    if (self->dev.bytes_per_sample > 0)
      PMF_LOG_OBJECT(self, "wrote %d/%d samples, %d bytes", int(n / self->dev.bytes_per_sample),
                     int(length / guint(self->dev.bytes_per_sample)), int(n));
    return gint(n);
  }
  // Saved at once, because translating and formatting the message may change errno.
  const int err = errno;
  // These two codes are reported as a device that can't play at all, the rest as a general
  // playback error. Both post an element error, and the function then returns the negative result
  // of write.
  if (err == EACCES || err == EOPNOTSUPP)
    PMF_ELEMENT_ERROR(self, RESOURCE, WRITE, (_("Playback is not supported by this audio device.")),
                      ("write: %s (device: %s) (maybe this is an input-only device?)",
                       g_strerror(err), self->dev.open_device));
  else
    PMF_ELEMENT_ERROR(self, RESOURCE, WRITE, (_("Audio playback error.")),
                      ("write: %s (device: %s)", g_strerror(err), self->dev.open_device));
  return gint(n);
}

// Frames written and not played yet.
guint oss4_sink_delay(PmfAudioSink *base) noexcept {
  PmfOss4Sink *self = as_sink(base);
  pmf::MutexGuard guard(pmf::object_lock(self));
  // The driver answers in bytes: 17640 bytes at 4 bytes per sample make a delay of 4410. A failed
  // query, a negative answer or a sample size still at 0 all count as no delay, the last one also
  // avoiding a division by zero.
  gint bytes = 0;
  if (ioctl(self->dev.fd, SNDCTL_DSP_GETODELAY, &bytes) < 0 || bytes < 0) {
    PMF_LOG_OBJECT(self, "GETODELAY failed");
    return 0;
  }
  if (self->dev.bytes_per_sample == 0)
    return 0;
  return guint(bytes / self->dev.bytes_per_sample);
}

// Intentionally empty: nothing is sent to the driver, so its queue is left as it is.
void oss4_sink_reset(PmfAudioSink *) noexcept {}

PmfCaps *pmf_oss4_sink_getcaps(PmfBaseSink *base) noexcept {
  PmfOss4Sink *self = as_sink(base);
  return pmf::oss4::device_get_caps(PMF_ELEMENT(self), &self->dev);
}

// The playback volume word: left level in the low byte, right level in the next.
void set_volume(PmfOss4Sink *self, gdouble volume) {
  // Levels past 255 would spill into the other channel's byte.
  const gint level = std::min(gint(volume * 100), 255);
  // The same level goes to both channels: 0.5 becomes 50 and the word 0x3232, while the property's
  // maximum of 10.0 becomes 1000, is cut to 255 and gives 0xffff. As muting is just a level of 0,
  // setting a volume above that also ends a mute.
  gint word = level | (level << 8);
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (ioctl(self->dev.fd, SNDCTL_DSP_SETPLAYVOL, &word) < 0)
    PMF_LOG_OBJECT(self, "SETPLAYVOL failed");
}

// Reports the louder channel: for the word 0x3250 the low byte is 80 and the next 50, so the
// result is 0.8. If the driver can't be asked, the answer is 1.0, the default of the property.
gdouble get_volume(PmfOss4Sink *self) {
  gint word = 0;
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (ioctl(self->dev.fd, SNDCTL_DSP_GETPLAYVOL, &word) < 0) {
    PMF_LOG_OBJECT(self, "GETPLAYVOL failed");
    return 1.0;
  }
  return std::max(word & 0xff, (word >> 8) & 0xff) / 100.0;
}

// Muting saves the current volume word in |mute_volume| and then sets the level to 0; unmuting
// writes the saved word back. Both steps happen under one lock, so no volume change made through
// this element can fall between the reading and the writing.
void set_mute(PmfOss4Sink *self, bool mute) {
  pmf::MutexGuard guard(pmf::object_lock(self));
  gint word = 0;
  if (mute) {
    if (ioctl(self->dev.fd, SNDCTL_DSP_GETPLAYVOL, &self->mute_volume) < 0)
      PMF_LOG_OBJECT(self, "GETPLAYVOL failed");
  } else {
    // The saved word is 0 if the stream was already silent when it was muted, for example by
    // muting twice. Restoring that would leave it silent, so unmuting then goes to 100 on both
    // channels.
    if (self->mute_volume == 0)
      self->mute_volume = kFullVolume;
    word = self->mute_volume;
  }
  if (ioctl(self->dev.fd, SNDCTL_DSP_SETPLAYVOL, mute ? &word : &self->mute_volume) < 0)
    PMF_LOG_OBJECT(self, "SETPLAYVOL failed");
}

gboolean get_mute(PmfOss4Sink *self) {
  gint word = 0;
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (ioctl(self->dev.fd, SNDCTL_DSP_GETPLAYVOL, &word) < 0) {
    PMF_LOG_OBJECT(self, "GETPLAYVOL failed");
    return FALSE;
  }
  // Muted means that both channel bytes are 0, so a volume of 0 reads as muted too, while 0x0032,
  // with one channel still audible, does not. The mask leaves out bits above the two channels.
  return (word & 0xffff) == 0;
}

void oss4_sink_set_property(GObject *object, guint prop_id, const GValue *value,
                            GParamSpec *pspec) noexcept {
  PmfOss4Sink *self = as_sink(object);
  // The setters for volume and mute lock the object themselves, so no lock is taken here. The
  // device name has no case, and an attempt to set it ends in the warning.
  switch (prop_id) {
    case PROP_DEVICE:
      pmf::oss4::device_set_path(PMF_ELEMENT(self), &self->dev, value, "sink");
      break;
    case PROP_VOLUME:
      set_volume(self, g_value_get_double(value));
      break;
    case PROP_MUTE:
      set_mute(self, g_value_get_boolean(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void oss4_sink_get_property(GObject *object, guint prop_id, GValue *value,
                            GParamSpec *pspec) noexcept {
  PmfOss4Sink *self = as_sink(object);
  switch (prop_id) {
    case PROP_DEVICE: {
      // The value makes its own copy of the path while the lock is held, so it does not depend on
      // the element's string afterwards.
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_value_set_string(value, self->dev.device);
      break;
    }
    case PROP_DEVICE_NAME:
      // The value takes over the returned string and frees it later, so no copy is made here.
      g_value_take_string(value, pmf::oss4::device_get_name(PMF_ELEMENT(self), &self->dev, true));
      break;
    case PROP_VOLUME:
      g_value_set_double(value, get_volume(self));
      break;
    case PROP_MUTE:
      g_value_set_boolean(value, get_mute(self));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void oss4_sink_dispose(GObject *object) noexcept {
  PmfOss4Sink *self = as_sink(object);
  // GObject may run dispose more than once, so only work that can be repeated belongs here; the
  // final release of |dev| is left to finalize.
  pmf::oss4::device_drop_caps(PMF_ELEMENT(self), &self->dev);
  G_OBJECT_CLASS(pmf_oss4_sink_parent_class)->dispose(object);
}

void oss4_sink_finalize(GObject *object) noexcept {
  // Comes before the parent's finalize, which ends the life of the instance that holds |dev|.
  pmf::oss4::device_finalize(&as_sink(object)->dev);
  G_OBJECT_CLASS(pmf_oss4_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_oss4_sink_class_init(PmfOss4SinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = oss4_sink_set_property;
  gobject_class->get_property = oss4_sink_get_property;
  gobject_class->dispose = oss4_sink_dispose;
  gobject_class->finalize = oss4_sink_finalize;

  pmf::oss4::install_device_properties(gobject_class, PROP_DEVICE, PROP_DEVICE_NAME,
                                       "OSS4 device (e.g. /dev/oss/hdaudio0/pcm0 or /dev/dspN) "
                                       "(NULL = use first available playback device)");
  // The range goes up to 10.0, but set_volume stops at level 255, so values from 2.56 upwards all
  // sound the same and read back as 2.55.
  g_object_class_install_property(
      gobject_class, PROP_VOLUME,
      g_param_spec_double("volume", "Volume", "Linear volume of this stream, 1.0=100%", 0.0, 10.0,
                          1.0, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_MUTE,
      g_param_spec_boolean("mute", "Mute", "Mute state of this stream", FALSE,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_set_details_simple(element_class, "OSS v4 Audio Sink", "Sink/Audio",
                                       "Output to a sound card via OSS version 4",
                                       "Plumora developers");
  // The template gets a copy of the capabilities, so the object returned by template_caps is not
  // handed over.
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                          pmf_caps_copy(pmf::oss4::template_caps())));

  PMF_BASE_SINK_CLASS(klass)->get_caps = pmf_oss4_sink_getcaps;

  PmfAudioSinkClass *sink_class = PMF_AUDIO_SINK_CLASS(klass);
  sink_class->open = oss4_sink_open;
  sink_class->prepare = oss4_sink_prepare;
  sink_class->unprepare = oss4_sink_unprepare;
  sink_class->close = oss4_sink_close;
  sink_class->write = oss4_sink_write;
  sink_class->delay = oss4_sink_delay;
  sink_class->reset = oss4_sink_reset;
}

static void pmf_oss4_sink_init(PmfOss4Sink *self) {
  pmf::oss4::device_init(&self->dev);
  // Unmuting a stream that was never muted writes this word, so it has to hold a usable level from
  // the start.
  self->mute_volume = kFullVolume;
}
