// "osssrc": recording from a classic OSS audio device.
#include "plugins-oskel/sys/ossaudio/pmfosssrc.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "plugins-oskel/sys/ossaudio/pmfosshelper.h"

// Connects the audio source base class to the shared OSS helpers, which do the device work on the
// |device| record held in each element. The base class drives the sequence: open, prepare,
// repeated reads that fetch captured bytes, then unprepare and close. Reading and the delay query
// use the descriptor in that record directly, while the other callbacks hand the record to a
// helper. Class setup at the end of the file installs the callbacks, the property and the pad
// template.
#define PMF_CAT_DEFAULT pmf_oss_debug

G_DEFINE_TYPE(PmfOssSrc, pmf_oss_src, PMF_TYPE_AUDIO_SRC)

namespace {

// Id 0 is reserved by GObject, so the first real property has to start at 1.
enum { PROP_0, PROP_DEVICE };

// The widest set the element can ever offer; oss_src_get_caps narrows it. The 8-bit entry has no
// endianness field because a single byte has no byte order.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness=(int){ 1234, 4321 }, signed=(boolean){ true, "
                    "false }, width=(int)16, depth=(int)16, rate=(int)[ 1, max ], "
                    "channels=(int)[ 1, 2 ]; "
                    "audio/x-raw-int, signed=(boolean){ true, false }, width=(int)8, "
                    "depth=(int)8, rate=(int)[ 1, max ], channels=(int)[ 1, 2 ]"));

// An unchecked cast: the callbacks below are installed on this class alone, so the instance is
// already known to be a PmfOssSrc.
PmfOssSrc *as_oss_src(gpointer object) {
  return reinterpret_cast<PmfOssSrc *>(object);
}

gboolean oss_src_open(PmfAudioSrc *base) noexcept {
  PmfOssSrc *self = as_oss_src(base);
  return pmf::ossaudio::device_open(PMF_ELEMENT(self), &self->device, O_RDONLY);
}

gboolean oss_src_close(PmfAudioSrc *base) noexcept {
  PmfOssSrc *self = as_oss_src(base);
  pmf::ossaudio::device_close(PMF_ELEMENT(self), &self->device);
  return TRUE;
}

// The request code selects the recording side of the device: GETISPACE describes the input buffer,
// where playback would ask with GETOSPACE.
gboolean oss_src_prepare(PmfAudioSrc *base, PmfRingBufferSpec *spec) noexcept {
  PmfOssSrc *self = as_oss_src(base);
  return pmf::ossaudio::device_prepare(PMF_ELEMENT(self), &self->device, spec,
                                       SNDCTL_DSP_GETISPACE);
}

// Resets the device but keeps the descriptor open, so the element can be prepared again with
// another format before oss_src_close.
gboolean oss_src_unprepare(PmfAudioSrc *base) noexcept {
  PmfOssSrc *self = as_oss_src(base);
  pmf::ossaudio::device_reset(PMF_ELEMENT(self), &self->device);
  return TRUE;
}

void oss_src_reset(PmfAudioSrc *base) noexcept {
  PmfOssSrc *self = as_oss_src(base);
  pmf::ossaudio::device_reset(PMF_ELEMENT(self), &self->device);
}

// Returns the bytes stored in |data|, which may be fewer than |length|. An interrupted or
// would-block read counts as 0 bytes, not as a failure; other errors post a warning and give -1.
gint oss_src_read(PmfAudioSrc *base, gpointer data, guint length) noexcept {
  PmfOssSrc *self = as_oss_src(base);
  const ssize_t got = read(self->device.fd, data, length);
  if (got < 0) {
    if (errno == EINTR || errno == EAGAIN)
      return 0;
    PMF_ELEMENT_WARNING(self, RESOURCE, READ, (NULL), ("system error: %s", g_strerror(errno)));
    return -1;
  }
  return gint(got);
}

// Frames recorded and not read yet.
guint oss_src_delay(PmfAudioSrc *base) noexcept {
  PmfOssSrc *self = as_oss_src(base);
  audio_buf_info info = {};
  // The clock may ask before the device is open or configured, so both cases give 0, which also
  // keeps the division below from dividing by zero. With 4096 bytes waiting and bytes_per_sample
  // at 4, the result is 1024.
  if (self->device.fd < 0 || self->device.bytes_per_sample <= 0 ||
      ioctl(self->device.fd, SNDCTL_DSP_GETISPACE, &info) < 0 || info.bytes < 0)
    return 0;
  return guint(info.bytes / self->device.bytes_per_sample);
}

PmfCaps *oss_src_get_caps(PmfBaseSrc *base) noexcept {
  PmfOssSrc *self = as_oss_src(base);
  return pmf::ossaudio::device_caps(PMF_ELEMENT(self), &self->device);
}

void oss_src_set_property(GObject *object, guint prop_id, const GValue *value,
                          GParamSpec *pspec) noexcept {
  PmfOssSrc *self = as_oss_src(object);
  if (prop_id == PROP_DEVICE)
    pmf::ossaudio::set_device_path(PMF_ELEMENT(self), &self->device, value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void oss_src_get_property(GObject *object, guint prop_id, GValue *value,
                          GParamSpec *pspec) noexcept {
  PmfOssSrc *self = as_oss_src(object);
  if (prop_id == PROP_DEVICE)
    pmf::ossaudio::get_device_path(PMF_ELEMENT(self), &self->device, value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

// The record is cleared before chaining up, because the parent's finalize ends the instance that
// contains it.
void oss_src_finalize(GObject *object) noexcept {
  pmf::ossaudio::device_clear(&as_oss_src(object)->device);
  G_OBJECT_CLASS(pmf_oss_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_oss_src_class_init(PmfOssSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = oss_src_set_property;
  gobject_class->get_property = oss_src_get_property;
  gobject_class->finalize = oss_src_finalize;
  pmf::ossaudio::install_device_property(gobject_class, PROP_DEVICE);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Audio Source (OSS)", "Source/Audio",
                                       "Capture from a sound card via OSS", "Plumora developers");
  PMF_BASE_SRC_CLASS(klass)->get_caps = oss_src_get_caps;

  PmfAudioSrcClass *src_class = PMF_AUDIO_SRC_CLASS(klass);
  src_class->open = oss_src_open;
  src_class->prepare = oss_src_prepare;
  src_class->unprepare = oss_src_unprepare;
  src_class->close = oss_src_close;
  src_class->read = oss_src_read;
  src_class->delay = oss_src_delay;
  src_class->reset = oss_src_reset;
}

// Runs once per instance, before a property or callback can reach the record.
static void pmf_oss_src_init(PmfOssSrc *self) {
  pmf::ossaudio::device_init(&self->device);
}
