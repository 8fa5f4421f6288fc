// "osssink": playback through a classic OSS audio device.
#include "plugins-oskel/sys/ossaudio/pmfosssink.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "plugins-oskel/sys/ossaudio/pmfosshelper.h"

// Plays audio by plugging an OSS descriptor into the audio sink base class. Opening, configuring,
// resetting and the "device" property go to the pmf::ossaudio device functions, given this element
// for locking and error messages; writing samples and measuring the delay are done here on the
// descriptor directly. The order is open, prepare, any number of writes, unprepare, close: prepare
// supplies the bytes_per_sample that the delay calculation divides by. The caps offered come from
// the probe made at opening, not from the broad pad template.
#define PMF_CAT_DEFAULT pmf_oss_debug

G_DEFINE_TYPE(PmfOssSink, pmf_oss_sink, PMF_TYPE_AUDIO_SINK)

namespace {

enum { PROP_0, PROP_DEVICE };

// States what any device might take. The 8-bit entry has no endianness field, in line with the
// probed structures, which leave it out for 8-bit formats.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness=(int){ 1234, 4321 }, signed=(boolean){ true, "
                    "false }, width=(int)16, depth=(int)16, rate=(int)[ 1, max ], "
                    "channels=(int)[ 1, 2 ]; "
                    "audio/x-raw-int, signed=(boolean){ true, false }, width=(int)8, "
                    "depth=(int)8, rate=(int)[ 1, max ], channels=(int)[ 1, 2 ]"));

PmfOssSink *as_oss_sink(gpointer object) {
  return reinterpret_cast<PmfOssSink *>(object);
}

gboolean oss_sink_open(PmfAudioSink *base) noexcept {
  // The device record is embedded in the instance, so its address stays valid for the element's
  // whole life.
  PmfOssSink *self = as_oss_sink(base);
  return pmf::ossaudio::device_open(PMF_ELEMENT(self), &self->device, O_WRONLY);
}

gboolean oss_sink_close(PmfAudioSink *base) noexcept {
  PmfOssSink *self = as_oss_sink(base);
  pmf::ossaudio::device_close(PMF_ELEMENT(self), &self->device);
  return TRUE;
}

gboolean oss_sink_prepare(PmfAudioSink *base, PmfRingBufferSpec *spec) noexcept {
  PmfOssSink *self = as_oss_sink(base);
  // The fragment layout is asked for on the output side, matching the O_WRONLY open.
  return pmf::ossaudio::device_prepare(PMF_ELEMENT(self), &self->device, spec,
                                       SNDCTL_DSP_GETOSPACE);
}

gboolean oss_sink_unprepare(PmfAudioSink *base) noexcept {
  PmfOssSink *self = as_oss_sink(base);
  // Lets the device take another format while it stays open, so prepare can follow again without a
  // new open.
  pmf::ossaudio::device_reset(PMF_ELEMENT(self), &self->device);
  return TRUE;
}

void oss_sink_reset(PmfAudioSink *base) noexcept {
  PmfOssSink *self = as_oss_sink(base);
  pmf::ossaudio::device_reset(PMF_ELEMENT(self), &self->device);
}

gint oss_sink_write(PmfAudioSink *base, gpointer data, guint length) noexcept {
  PmfOssSink *self = as_oss_sink(base);
  // The driver may take fewer bytes than offered; the count returned tells the caller where to go
  // on.
  const ssize_t written = write(self->device.fd, data, length);
  if (written < 0) {
    // An interrupted call or a full device is not an error: 0 reports that nothing was taken.
    // Other failures post a warning and return -1.
    if (errno == EINTR || errno == EAGAIN)
      return 0;
    PMF_ELEMENT_WARNING(self, RESOURCE, WRITE, (NULL), ("system error: %s", g_strerror(errno)));
    return -1;
  }
  return gint(written);
}

// Frames written and not played yet.
guint oss_sink_delay(PmfAudioSink *base) noexcept {
  PmfOssSink *self = as_oss_sink(base);
  gint bytes = 0;
  // Checked from left to right: a closed device is not queried, and an unprepared one cannot cause
  // a division by zero. These cases, and a failed or negative answer, count as no delay.
  if (self->device.fd < 0 || self->device.bytes_per_sample <= 0 ||
      ioctl(self->device.fd, SNDCTL_DSP_GETODELAY, &bytes) < 0 || bytes < 0)
    return 0;
  // The driver counts bytes and the caller wants frames: 4096 bytes pending at 4 bytes per sample
  // are 1024 frames. A partial frame is rounded down.
  return guint(bytes / self->device.bytes_per_sample);
}

PmfCaps *oss_sink_get_caps(PmfBaseSink *base) noexcept {
  PmfOssSink *self = as_oss_sink(base);
  // The reference returned by device_caps passes straight to the caller, so nothing is released
  // here.
  return pmf::ossaudio::device_caps(PMF_ELEMENT(self), &self->device);
}

void oss_sink_set_property(GObject *object, guint prop_id, const GValue *value,
                           GParamSpec *pspec) noexcept {
  PmfOssSink *self = as_oss_sink(object);
  if (prop_id == PROP_DEVICE)
    pmf::ossaudio::set_device_path(PMF_ELEMENT(self), &self->device, value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void oss_sink_get_property(GObject *object, guint prop_id, GValue *value,
                           GParamSpec *pspec) noexcept {
  PmfOssSink *self = as_oss_sink(object);
  if (prop_id == PROP_DEVICE)
    pmf::ossaudio::get_device_path(PMF_ELEMENT(self), &self->device, value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void oss_sink_finalize(GObject *object) noexcept {
  // Cleared before the parent class runs, because the record lies inside the instance being torn
  // down.
  pmf::ossaudio::device_clear(&as_oss_sink(object)->device);
  G_OBJECT_CLASS(pmf_oss_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_oss_sink_class_init(PmfOssSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = oss_sink_set_property;
  gobject_class->get_property = oss_sink_get_property;
  gobject_class->finalize = oss_sink_finalize;
  pmf::ossaudio::install_device_property(gobject_class, PROP_DEVICE);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Audio Sink (OSS)", "Sink/Audio",
                                       "Output to a sound card via OSS", "Plumora developers");
  // Caps queries are a hook of the base sink class, one level above the audio sink class that
  // holds the device hooks below.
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
  // Has to run before any other device function sees the record, as a descriptor of 0 from zeroed
  // memory would look open to the fd < 0 test in oss_sink_delay.
  pmf::ossaudio::device_init(&self->device);
}
