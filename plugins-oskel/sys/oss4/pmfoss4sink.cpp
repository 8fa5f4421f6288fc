// "oss4sink": playback on an OSS version 4 audio device.
#include "plugins-oskel/sys/oss4/pmfoss4sink.h"

#include <fcntl.h>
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

#define PMF_CAT_DEFAULT pmf_oss4sink_debug

G_DEFINE_TYPE_WITH_CODE(PmfOss4Sink, pmf_oss4_sink, PMF_TYPE_AUDIO_SINK,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_STREAM_VOLUME, nullptr);
                        pmf_oss4_add_property_probe_interface(g_define_type_id))

namespace {

enum { PROP_0, PROP_DEVICE, PROP_DEVICE_NAME, PROP_VOLUME, PROP_MUTE };

// Both channels at 100.
constexpr gint kFullVolume = 0x6464;

PmfOss4Sink *as_sink(gpointer object) {
  return reinterpret_cast<PmfOss4Sink *>(object);
}

PmfCaps *template_caps() {
  static PmfCaps *caps = pmf_oss4_audio_get_template_caps();
  return caps;
}

// Posts the error of an open of the device refused with |err|.
void post_open_error(PmfOss4Sink *self, int err) {
  if (err == EBUSY)
    PMF_ELEMENT_ERROR(self, RESOURCE, BUSY,
                      (_("Could not open audio device for playback. Device is being used by "
                         "another application.")),
                      (NULL));
  else if (err == EACCES)
    PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE,
                      (_("Could not open audio device for playback. You don't have permission "
                         "to open the device.")),
                      ("system error: %s", g_strerror(err)));
  else
    PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE, (_("Could not open audio device for playback.")),
                      ("system error: %s", g_strerror(err)));
}

// Opens the device (the "device" path, the first device probed, or /dev/dsp0) in blocking
// mode; with |silent| no error is posted. State-changing thread, or "device-name" reads.
bool sink_open(PmfOss4Sink *self, bool silent) {
  gchar *device;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    device = g_strdup(self->device);
  }
  if (!device)
    device = pmf_oss4_audio_find_device(PMF_OBJECT(self));
  if (!device)
    device = g_strdup("/dev/dsp0");
  PMF_INFO_OBJECT(self, "Trying to open OSS4 device '%s'", device);
  int fd = open(device, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (!silent)
      post_open_error(self, err);
    g_free(device);
    return false;
  }
  PMF_INFO_OBJECT(self, "Opened device '%s'", device);
  if (!pmf_oss4_audio_check_version(PMF_OBJECT(self), fd)) {
    if (!silent)
      PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE,
                        (_("Could not open audio device for playback. This version of the Open "
                           "Sound System is not supported by this element.")),
                        ("Try the 'osssink' element instead"));
    close(fd);
    g_free(device);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    PMF_WARNING_OBJECT(self, "failed to unset O_NONBLOCK (buggy driver?), will try to re-open "
                             "device now");
    close(fd);
    fd = open(device, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (!silent)
        PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS, (NULL),
                          ("Unable to set device %s into non-blocking mode: %s", device,
                           g_strerror(err)));
      g_free(device);
      return false;
    }
  }
  self->fd = fd;
  g_free(self->open_device);
  self->open_device = device;
  gchar *name = nullptr;
  pmf_oss4_property_probe_find_device_name(PMF_OBJECT(self), fd, device, &name);
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    g_free(self->device_name);
    self->device_name = name;
  }
  oss_mixer_enuminfo routings;
  memset(&routings, 0, sizeof routings);
  if (ioctl(fd, SNDCTL_DSP_GET_PLAYTGT_NAMES, &routings) == 0) {
    const int count = std::clamp(routings.nvalues, 0, OSS_ENUM_MAXVALUE);
    PMF_INFO_OBJECT(self, "%u output routings (static list: %d)", guint(count),
                    int(routings.version == 0));
    for (int i = 0; i < count; i++) {
      const int offset = routings.strindex[i];
      if (offset < 0 || offset >= OSS_ENUM_STRINGSIZE)
        continue;
      gchar *text = g_strndup(routings.strings + offset, gsize(OSS_ENUM_STRINGSIZE - offset));
      PMF_INFO_OBJECT(self, "  output routing %d: %s", i, text);
      g_free(text);
    }
  }
  return true;
}

void sink_close(PmfOss4Sink *self) {
  if (self->fd != -1) {
    PMF_DEBUG_OBJECT(self, "closing device");
    close(self->fd);
    self->fd = -1;
  }
  self->bytes_per_sample = 0;
  g_free(self->open_device);
  self->open_device = nullptr;
  PmfCaps *probed;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    g_free(self->device_name);
    self->device_name = nullptr;
    probed = std::exchange(self->probed_caps, nullptr);
  }
  if (probed)
    pmf_caps_unref(probed);
}

gboolean oss4_sink_open(PmfAudioSink *base) noexcept {
  return sink_open(as_sink(base), false);
}

gboolean oss4_sink_close(PmfAudioSink *base) noexcept {
  sink_close(as_sink(base));
  return TRUE;
}

gboolean oss4_sink_prepare(PmfAudioSink *base, PmfRingBufferSpec *spec) noexcept {
  PmfOss4Sink *self = as_sink(base);
  if (!pmf_oss4_audio_set_format(PMF_OBJECT(self), self->fd, spec)) {
    PMF_DEBUG_OBJECT(self, "Couldn't set requested format %" PMF_PTR_FORMAT, spec->caps);
    return FALSE;
  }
  self->bytes_per_sample = spec->bytes_per_sample;
  return TRUE;
}

// The device is opened anew, unconfigured, ready for another format.
gboolean oss4_sink_unprepare(PmfAudioSink *base) noexcept {
  PmfOss4Sink *self = as_sink(base);
  if (!oss4_sink_close(base)) {
    PMF_ERROR_OBJECT(self, "Couldn't close the audio device");
    return FALSE;
  }
  if (!oss4_sink_open(base)) {
    PMF_DEBUG_OBJECT(self, "Couldn't reopen the audio device");
    return FALSE;
  }
  return TRUE;
}

gint oss4_sink_write(PmfAudioSink *base, gpointer data, guint length) noexcept {
  PmfOss4Sink *self = as_sink(base);
  const ssize_t n = write(self->fd, data, length);
  if (n >= 0) {
    if (self->bytes_per_sample > 0)
      PMF_LOG_OBJECT(self, "wrote %d/%d samples, %d bytes", int(n / self->bytes_per_sample),
                     int(length / guint(self->bytes_per_sample)), int(n));
    return gint(n);
  }
  const int err = errno;
  if (err == EACCES || err == EOPNOTSUPP)
    PMF_ELEMENT_ERROR(self, RESOURCE, WRITE, (_("Playback is not supported by this audio device.")),
                      ("write: %s (device: %s) (maybe this is an input-only device?)",
                       g_strerror(err), self->open_device));
  else
    PMF_ELEMENT_ERROR(self, RESOURCE, WRITE, (_("Audio playback error.")),
                      ("write: %s (device: %s)", g_strerror(err), self->open_device));
  return gint(n);
}

// Frames written and not played yet.
guint oss4_sink_delay(PmfAudioSink *base) noexcept {
  PmfOss4Sink *self = as_sink(base);
  pmf::MutexGuard guard(pmf::object_lock(self));
  gint bytes = 0;
  if (ioctl(self->fd, SNDCTL_DSP_GETODELAY, &bytes) < 0 || bytes < 0) {
    PMF_LOG_OBJECT(self, "GETODELAY failed");
    return 0;
  }
  if (self->bytes_per_sample == 0)
    return 0;
  return guint(bytes / self->bytes_per_sample);
}

void oss4_sink_reset(PmfAudioSink *) noexcept {}

PmfCaps *pmf_oss4_sink_getcaps(PmfBaseSink *base) noexcept {
  PmfOss4Sink *self = as_sink(base);
  if (self->fd == -1)
    return pmf_caps_copy(template_caps());
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    if (self->probed_caps)
      return pmf_caps_copy(self->probed_caps);
  }
  PmfCaps *caps = pmf_oss4_audio_probe_caps(PMF_OBJECT(self), self->fd);
  if (caps && !pmf_caps_is_empty(caps)) {
    PmfCaps *copy = pmf_caps_copy(caps);
    pmf::MutexGuard guard(pmf::object_lock(self));
    if (self->probed_caps)
      pmf_caps_unref(self->probed_caps);
    self->probed_caps = copy;
  }
  return caps;
}

// The playback volume word: left level in the low byte, right level in the next.
void set_volume(PmfOss4Sink *self, gdouble volume) {
  // Levels past 255 would spill into the other channel's byte.
  const gint level = std::min(gint(volume * 100), 255);
  gint word = level | (level << 8);
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (ioctl(self->fd, SNDCTL_DSP_SETPLAYVOL, &word) < 0)
    PMF_LOG_OBJECT(self, "SETPLAYVOL failed");
}

gdouble get_volume(PmfOss4Sink *self) {
  gint word = 0;
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (ioctl(self->fd, SNDCTL_DSP_GETPLAYVOL, &word) < 0) {
    PMF_LOG_OBJECT(self, "GETPLAYVOL failed");
    return 1.0;
  }
  return std::max(word & 0xff, (word >> 8) & 0xff) / 100.0;
}

void set_mute(PmfOss4Sink *self, bool mute) {
  pmf::MutexGuard guard(pmf::object_lock(self));
  gint word = 0;
  if (mute) {
    if (ioctl(self->fd, SNDCTL_DSP_GETPLAYVOL, &self->mute_volume) < 0)
      PMF_LOG_OBJECT(self, "GETPLAYVOL failed");
  } else {
    if (self->mute_volume == 0)
      self->mute_volume = kFullVolume;
    word = self->mute_volume;
  }
  if (ioctl(self->fd, SNDCTL_DSP_SETPLAYVOL, mute ? &word : &self->mute_volume) < 0)
    PMF_LOG_OBJECT(self, "SETPLAYVOL failed");
}

gboolean get_mute(PmfOss4Sink *self) {
  gint word = 0;
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (ioctl(self->fd, SNDCTL_DSP_GETPLAYVOL, &word) < 0) {
    PMF_LOG_OBJECT(self, "GETPLAYVOL failed");
    return FALSE;
  }
  return (word & 0xffff) == 0;
}

// "device-name": the open device's, or that of the "device" path while closed.
gchar *device_name(PmfOss4Sink *self) {
  gchar *path;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    if (self->fd != -1 || !self->device)
      return g_strdup(self->device_name);
    path = g_strdup(self->device);
  }
  gchar *name = nullptr;
  if (sink_open(self, true)) {
    pmf::MutexGuard guard(pmf::object_lock(self));
    name = std::exchange(self->device_name, nullptr);
  }
  if (self->fd != -1)
    sink_close(self);
  else
    pmf_oss4_property_probe_find_device_name_nofd(PMF_OBJECT(self), path, &name);
  g_free(path);
  return name;
}

void oss4_sink_set_property(GObject *object, guint prop_id, const GValue *value,
                            GParamSpec *pspec) noexcept {
  PmfOss4Sink *self = as_sink(object);
  switch (prop_id) {
    case PROP_DEVICE: {
      PmfCaps *probed = nullptr;
      {
        pmf::MutexGuard guard(pmf::object_lock(self));
        if (self->fd != -1) {
          g_warning("%s: can't change \"device\" property while audio sink is open",
                    PMF_OBJECT_NAME(self));
          break;
        }
        g_free(self->device);
        self->device = g_value_dup_string(value);
        probed = std::exchange(self->probed_caps, nullptr);
        g_free(self->device_name);
        self->device_name = nullptr;
      }
      if (probed)
        pmf_caps_unref(probed);
      break;
    }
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
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_value_set_string(value, self->device);
      break;
    }
    case PROP_DEVICE_NAME:
      g_value_take_string(value, device_name(self));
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
  if (self->probed_caps)
    pmf_caps_unref(std::exchange(self->probed_caps, nullptr));
  G_OBJECT_CLASS(pmf_oss4_sink_parent_class)->dispose(object);
}

void oss4_sink_finalize(GObject *object) noexcept {
  PmfOss4Sink *self = as_sink(object);
  g_free(self->device);
  g_free(self->open_device);
  g_free(self->device_name);
  g_list_free(self->property_probe_list);
  G_OBJECT_CLASS(pmf_oss4_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_oss4_sink_class_init(PmfOss4SinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = oss4_sink_set_property;
  gobject_class->get_property = oss4_sink_get_property;
  gobject_class->dispose = oss4_sink_dispose;
  gobject_class->finalize = oss4_sink_finalize;

  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "Device",
                          "OSS4 device (e.g. /dev/oss/hdaudio0/pcm0 or /dev/dspN) (NULL = use "
                          "first available playback device)",
                          NULL, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_DEVICE_NAME,
      g_param_spec_string("device-name", "Device name", "Human-readable name of the sound device",
                          NULL, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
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
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, pmf_caps_copy(template_caps())));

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
  self->device = g_strdup(g_getenv("AUDIODEV"));
  self->fd = -1;
  self->mute_volume = kFullVolume;
}
