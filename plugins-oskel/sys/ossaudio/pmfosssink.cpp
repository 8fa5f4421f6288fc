// "osssink": playback through a classic OSS audio device.
#include "plugins-oskel/sys/ossaudio/pmfosssink.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <linux/soundcard.h>
#include <pmf/cxx/lock.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "plugins-oskel/sys/ossaudio/pmfosshelper.h"

#define PMF_CAT_DEFAULT pmf_oss_debug

G_DEFINE_TYPE(PmfOssSink, pmf_oss_sink, PMF_TYPE_AUDIO_SINK)

namespace {

enum { PROP_0, PROP_DEVICE };

constexpr const char *kDefaultDevice = "/dev/dsp";

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness=(int){ 1234, 4321 }, signed=(boolean){ true, "
                    "false }, width=(int)16, depth=(int)16, rate=(int)[ 1, max ], "
                    "channels=(int)[ 1, 2 ]; "
                    "audio/x-raw-int, signed=(boolean){ true, false }, width=(int)8, "
                    "depth=(int)8, rate=(int)[ 1, max ], channels=(int)[ 1, 2 ]"));

PmfOssSink *as_oss_sink(gpointer object) { return reinterpret_cast<PmfOssSink *>(object); }

// The OSS format code of the sample format of |spec|; 0 when OSS has none.
gint oss_format(const PmfRingBufferSpec *spec) {
  if (spec->type != PMF_BUFTYPE_LINEAR || spec->width != spec->depth)
    return 0;
  if (spec->width == 8)
    return spec->sign ? AFMT_S8 : AFMT_U8;
  if (spec->width != 16)
    return 0;
  if (spec->bigend)
    return spec->sign ? AFMT_S16_BE : AFMT_U16_BE;
  return spec->sign ? AFMT_S16_LE : AFMT_U16_LE;
}

gboolean oss_sink_open(PmfAudioSink *audio_sink) noexcept {
  PmfOssSink *self = as_oss_sink(audio_sink);
  gchar *device;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    device = g_strdup(self->device);
  }
  const int fd = open(device, O_WRONLY | O_CLOEXEC);
  const int err = errno;
  g_free(device);
  if (fd < 0) {
    if (err == EBUSY) {
      PMF_ELEMENT_ERROR(self, RESOURCE, BUSY,
                        (_("Could not open audio device for playback. Device is being used by "
                           "another application.")),
                        (NULL));
    } else if (err == EACCES) {
      PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE,
                        (_("Could not open audio device for playback. You don't have "
                           "permission to open the device.")),
                        ("system error: %s", g_strerror(err)));
    } else {
      PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE,
                        (_("Could not open audio device for playback.")),
                        ("system error: %s", g_strerror(err)));
    }
    return FALSE;
  }
  PmfCaps *probed = pmf_oss_helper_probe_caps(fd);
  self->fd = fd;
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (self->probed)
    pmf_caps_unref(self->probed);
  self->probed = probed;
  return TRUE;
}

gboolean oss_sink_close(PmfAudioSink *audio_sink) noexcept {
  PmfOssSink *self = as_oss_sink(audio_sink);
  if (self->fd >= 0)
    close(self->fd);
  self->fd = -1;
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (self->probed)
    pmf_caps_unref(self->probed);
  self->probed = nullptr;
  return TRUE;
}

// Asks the device to take |wanted| with |request|; whether it answered with |wanted|.
bool set_exactly(PmfOssSink *self, unsigned long request, const char *what, gint wanted,
                 bool off_by_one) {
  gint value = wanted;
  if (ioctl(self->fd, request, &value) < 0) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS, (NULL),
                      ("Unable to set %s %d: %s", what, wanted, g_strerror(errno)));
    return false;
  }
  if (value != wanted && !(off_by_one && (value == wanted - 1 || value == wanted + 1))) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS, (NULL),
                      ("Device gave %s %d instead of %d", what, value, wanted));
    return false;
  }
  return true;
}

// The fragment request for |spec|: as many segments of about |segsize| bytes (a power of
// two, at least 16) as |segtotal| says.
gint fragment_request(const PmfRingBufferSpec *spec) {
  gint shift = 4;
  while (shift < 16 && (1 << (shift + 1)) <= spec->segsize)
    shift++;
  return (MAX(spec->segtotal, 2) << 16) | shift;
}

gboolean oss_sink_prepare(PmfAudioSink *audio_sink, PmfRingBufferSpec *spec) noexcept {
  PmfOssSink *self = as_oss_sink(audio_sink);
  const gint format = oss_format(spec);
  if (format == 0) {
    gchar *caps = pmf_caps_to_string(spec->caps);
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS, (NULL), ("Unable to get format %s", caps));
    g_free(caps);
    return FALSE;
  }
  // Drivers that decide the fragment layout themselves refuse the request.
  gint fragments = fragment_request(spec);
  if (ioctl(self->fd, SNDCTL_DSP_SETFRAGMENT, &fragments) < 0)
    PMF_DEBUG_OBJECT(self, "fragment layout refused: %s", g_strerror(errno));
  if (!set_exactly(self, SNDCTL_DSP_SETFMT, "format", format, false) ||
      !set_exactly(self, SNDCTL_DSP_CHANNELS, "channels", spec->channels, false) ||
      !set_exactly(self, SNDCTL_DSP_SPEED, "rate", spec->rate, true))
    return FALSE;
  audio_buf_info info = {};
  if (ioctl(self->fd, SNDCTL_DSP_GETOSPACE, &info) < 0 || info.fragsize <= 0 ||
      info.fragstotal <= 0) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS, (NULL),
                      ("Unable to get the device's fragments: %s", g_strerror(errno)));
    return FALSE;
  }
  spec->segsize = info.fragsize;
  spec->segtotal = info.fragstotal;
  self->bytes_per_sample = spec->bytes_per_sample;
  PMF_DEBUG_OBJECT(self, "%d fragments of %d bytes", info.fragstotal, info.fragsize);
  return TRUE;
}

gboolean oss_sink_unprepare(PmfAudioSink *audio_sink) noexcept {
  // A reset lets the device take a new format.
  PmfOssSink *self = as_oss_sink(audio_sink);
  if (self->fd >= 0 && ioctl(self->fd, SNDCTL_DSP_RESET, 0) < 0)
    PMF_DEBUG_OBJECT(self, "reset failed: %s", g_strerror(errno));
  return TRUE;
}

gint oss_sink_write(PmfAudioSink *audio_sink, gpointer data, guint length) noexcept {
  PmfOssSink *self = as_oss_sink(audio_sink);
  const ssize_t written = write(self->fd, data, length);
  if (written < 0) {
    if (errno == EINTR || errno == EAGAIN)
      return 0;
    PMF_ELEMENT_WARNING(self, RESOURCE, WRITE, (NULL), ("system error: %s", g_strerror(errno)));
    return -1;
  }
  return gint(written);
}

guint oss_sink_delay(PmfAudioSink *audio_sink) noexcept {
  PmfOssSink *self = as_oss_sink(audio_sink);
  gint bytes = 0;
  if (self->fd < 0 || self->bytes_per_sample <= 0 ||
      ioctl(self->fd, SNDCTL_DSP_GETODELAY, &bytes) < 0 || bytes < 0)
    return 0;
  return guint(bytes / self->bytes_per_sample);
}

void oss_sink_reset(PmfAudioSink *audio_sink) noexcept {
  PmfOssSink *self = as_oss_sink(audio_sink);
  if (self->fd >= 0 && ioctl(self->fd, SNDCTL_DSP_RESET, 0) < 0)
    PMF_DEBUG_OBJECT(self, "reset failed: %s", g_strerror(errno));
}

PmfCaps *oss_sink_get_caps(PmfBaseSink *base) noexcept {
  PmfOssSink *self = as_oss_sink(base);
  pmf::MutexGuard guard(pmf::object_lock(self));
  return self->probed ? pmf_caps_ref(self->probed) : nullptr;
}

void oss_sink_set_property(GObject *object, guint prop_id, const GValue *value,
                           GParamSpec *pspec) noexcept {
  PmfOssSink *self = as_oss_sink(object);
  switch (prop_id) {
    case PROP_DEVICE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_free(self->device);
      self->device = g_value_dup_string(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void oss_sink_get_property(GObject *object, guint prop_id, GValue *value,
                           GParamSpec *pspec) noexcept {
  PmfOssSink *self = as_oss_sink(object);
  switch (prop_id) {
    case PROP_DEVICE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_value_set_string(value, self->device);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void oss_sink_finalize(GObject *object) noexcept {
  PmfOssSink *self = as_oss_sink(object);
  g_free(self->device);
  if (self->probed)
    pmf_caps_unref(self->probed);
  G_OBJECT_CLASS(pmf_oss_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_oss_sink_class_init(PmfOssSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = oss_sink_set_property;
  gobject_class->get_property = oss_sink_get_property;
  gobject_class->finalize = oss_sink_finalize;
  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "Device", "OSS device (usually /dev/dspN)", kDefaultDevice,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Audio Sink (OSS)", "Sink/Audio",
                                       "Output to a sound card via OSS",
                                       "Plumora developers");
  PMF_BASE_SINK_CLASS(klass)->get_caps = oss_sink_get_caps;

  PmfAudioSinkClass *sink_class = PMF_AUDIO_SINK_CLASS(klass);
  sink_class->open = oss_sink_open;
  sink_class->prepare = oss_sink_prepare;
  sink_class->unprepare = oss_sink_unprepare;
  sink_class->close = oss_sink_close;
  sink_class->write = oss_sink_write;
  sink_class->delay = oss_sink_delay;
  sink_class->reset = oss_sink_reset;
}

static void pmf_oss_sink_init(PmfOssSink *self) {
  self->device = g_strdup(kDefaultDevice);
  self->fd = -1;
}
