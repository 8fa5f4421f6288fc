// The device of osssink and osssrc: opening, probing and configuring it.
#include "plugins-oskel/sys/ossaudio/pmfossdevice.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <linux/soundcard.h>
#include <pmf/cxx/lock.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "plugins-oskel/sys/ossaudio/pmfosshelper.h"

// Manages the OSS device behind a playback or capture element, from the path property to a
// configured descriptor. device_open copies the path, opens it and probes its caps, device_prepare
// then negotiates format and fragments, and device_close drops both descriptor and caps. The path
// and the probed caps are shared between threads and used under the element's object lock, except
// in device_init and device_clear; the descriptor and the sample size are used without it.
#define PMF_CAT_DEFAULT pmf_oss_debug

namespace pmf::ossaudio {

namespace {

// The OSS format code of the sample format of |spec|; 0 when OSS has none.
gint oss_format(const PmfRingBufferSpec *spec) {
  // Samples padded into a wider word, such as 24 bits in 32, have no code here, nor does any width
  // other than 8 or 16. The caller can use 0 as "none" because no format code returned below is 0.
  if (spec->type != PMF_BUFTYPE_LINEAR || spec->width != spec->depth)
    return 0;
  if (spec->width == 8)
    return spec->sign ? AFMT_S8 : AFMT_U8;
  if (spec->width != 16)
    return 0;
  // Byte order matters only from here on; 8-bit samples were settled above.
  if (spec->bigend)
    return spec->sign ? AFMT_S16_BE : AFMT_U16_BE;
  return spec->sign ? AFMT_S16_LE : AFMT_U16_LE;
}

// Asks the device to take |wanted| with |request|; whether it answered with |wanted|.
bool set_exactly(PmfElement *element, int fd, unsigned long request, const char *what, gint wanted,
                 bool off_by_one) {
  // The driver overwrites |value| with what it really chose, so a successful ioctl alone does not
  // mean the request was met.
  gint value = wanted;
  if (ioctl(fd, request, &value) < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, SETTINGS, (NULL),
                      ("Unable to set %s %d: %s", what, wanted, g_strerror(errno)));
    return false;
  }
  // With |off_by_one|, used for the rate, a wanted 44100 also accepts 44099 and 44101, since
  // hardware clocks may round. The spec keeps the wanted rate in that case.
  if (value != wanted && !(off_by_one && (value == wanted - 1 || value == wanted + 1))) {
    PMF_ELEMENT_ERROR(element, RESOURCE, SETTINGS, (NULL),
                      ("Device gave %s %d instead of %d", what, value, wanted));
    return false;
  }
  return true;
}

// The fragment request for |spec|: as many segments of about |segsize| bytes (a power of
// two, 16 to 65536) as |segtotal| says.
gint fragment_request(const PmfRingBufferSpec *spec) {
  // Finds the largest power of two not above |segsize|: 4096 gives shift 12, and so does 5000,
  // because 8192 is too big. Sizes below 32 stay at 16 bytes.
  gint shift = 4;
  while (shift < 16 && (1 << (shift + 1)) <= spec->segsize)
    shift++;
  // OSS takes the fragment count in the upper 16 bits and the size's exponent in the lower: 4
  // segments of 4096 bytes make 0x0004000C. At least two are requested, so one can be filled while
  // the other is in use.
  return (MAX(spec->segtotal, 2) << 16) | shift;
}

// |device| opened with |flags|, or -1 after posting the error of the failure on |element|.
int open_device(PmfElement *element, const char *device, int flags) {
  // Close-on-exec keeps a program started by the application from inheriting the descriptor and
  // holding the device busy.
  const int fd = open(device, flags | O_CLOEXEC);
  if (fd >= 0)
    return fd;
  // Saved first, because the translation lookups below may change errno.
  const int err = errno;
  // The access mode is a field, not single bits, so it is masked before comparing; write-only and
  // read-write both count as playback.
  const bool playback = (flags & O_ACCMODE) != O_RDONLY;
  const char *text;
  if (err == EBUSY)
    text = playback ? _("Could not open audio device for playback. Device is being used by "
                        "another application.")
                    : _("Could not open audio device for recording. Device is being used by "
                        "another application.");
  else if (err == EACCES)
    text = playback ? _("Could not open audio device for playback. You don't have permission "
                        "to open the device.")
                    : _("Could not open audio device for recording. You don't have permission "
                        "to open the device.");
  else
    text = playback ? _("Could not open audio device for playback.")
                    : _("Could not open audio device for recording.");
  if (err == EBUSY)
    PMF_ELEMENT_ERROR(element, RESOURCE, BUSY, ("%s", text), (NULL));
  else if (playback)
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_WRITE, ("%s", text),
                      ("system error: %s", g_strerror(err)));
  else
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ, ("%s", text),
                      ("system error: %s", g_strerror(err)));
  return -1;
}

}  // namespace

// Configures the open device for |spec| and writes the layout the device really uses back into it.
// |space_request| is the query for the direction in use, output or input space. On failure an
// error has been posted and settings already accepted stay on the device.
bool device_prepare(PmfElement *element, PmfOssDevice *device, PmfRingBufferSpec *spec,
                    unsigned long space_request) {
  const int fd = device->fd;
  const gint format = oss_format(spec);
  if (format == 0) {
    gchar *caps = pmf_caps_to_string(spec->caps);
    PMF_ELEMENT_ERROR(element, RESOURCE, SETTINGS, (NULL), ("Unable to get format %s", caps));
    g_free(caps);
    return false;
  }
  // Drivers that decide the fragment layout themselves refuse the request.
  gint fragments = fragment_request(spec);
  // Must come before the format, channel and rate requests, since OSS fixes the buffer layout once
  // the device is set up. A refusal is harmless, because the real layout is read back below.
  if (ioctl(fd, SNDCTL_DSP_SETFRAGMENT, &fragments) < 0)
    PMF_DEBUG_OBJECT(element, "fragment layout refused: %s", g_strerror(errno));
  // The order is the one OSS asks for: format, channels, then rate, as the rates on offer can
  // depend on the first two. The first failure stops the chain, having posted its own error.
  if (!set_exactly(element, fd, SNDCTL_DSP_SETFMT, "format", format, false) ||
      !set_exactly(element, fd, SNDCTL_DSP_CHANNELS, "channels", spec->channels, false) ||
      !set_exactly(element, fd, SNDCTL_DSP_SPEED, "rate", spec->rate, true))
    return false;
  audio_buf_info info = {};
  if (ioctl(fd, space_request, &info) < 0 || info.fragsize <= 0 || info.fragstotal <= 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, SETTINGS, (NULL),
                      ("Unable to get the device's fragments: %s", g_strerror(errno)));
    return false;
  }
  // The ring buffer must work with the device's own fragments, which can differ from the request:
  // asking for 4 of 4096 may end as 8 of 2048.
  spec->segsize = info.fragsize;
  spec->segtotal = info.fragstotal;
  device->bytes_per_sample = spec->bytes_per_sample;
  PMF_DEBUG_OBJECT(element, "%d fragments of %d bytes", info.fragstotal, info.fragsize);
  return true;
}

void device_init(PmfOssDevice *device) {
  // Takes no lock, so no other thread may be using the element yet; the same holds for
  // device_clear at the other end of its life.
  PmfOssDeviceShared &shared = device->shared.unshared();
  shared.path = g_strdup("/dev/dsp");
  device->fd = -1;
  shared.probed = nullptr;
  device->bytes_per_sample = 0;
}

void device_clear(PmfOssDevice *device) {
  PmfOssDeviceShared &shared = device->shared.unshared();
  g_free(shared.path);
  // Nulling the pointers makes a second call harmless. The descriptor is not closed here; that is
  // the task of device_close.
  shared.path = nullptr;
  if (shared.probed)
    pmf_caps_unref(shared.probed);
  shared.probed = nullptr;
}

void install_device_property(GObjectClass *klass, guint prop_id) {
  g_object_class_install_property(
      klass, prop_id,
      g_param_spec_string("device", "Device", "OSS device (usually /dev/dspN)", "/dev/dsp",
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

void set_device_path(PmfElement *element, PmfOssDevice *device, const GValue *value) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  PmfOssDeviceShared &shared = device->shared.get(element);
  // The old string is freed here, so readers must copy the path under the lock rather than keep
  // the pointer. The new path takes effect at the next device_open; a device already open stays as
  // it is.
  g_free(shared.path);
  shared.path = g_value_dup_string(value);
}

void get_device_path(PmfElement *element, PmfOssDevice *device, GValue *value) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  g_value_set_string(value, device->shared.get(element).path);
}

bool device_open(PmfElement *element, PmfOssDevice *device, int flags) {
  gchar *path;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    // Working on a copy lets the slow open run without the lock while the property may be changed.
    path = g_strdup(device->shared.get(element).path);
  }
  const int fd = path ? open_device(element, path, flags) : -1;
  // A null path, possible when the property was set to null, never reaches open_device, so its
  // error is posted here.
  if (!path)
    PMF_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, (NULL), ("No device given"));
  g_free(path);
  if (fd < 0)
    return false;
  // Probing talks to the device, so it is done before taking the lock, which then covers only the
  // swap of the caps.
  PmfCaps *probed = pmf_oss_helper_probe_caps(fd);
  device->fd = fd;
  pmf::MutexGuard guard(pmf::object_lock(element));
  PmfOssDeviceShared &shared = device->shared.get(element);
  if (shared.probed)
    pmf_caps_unref(shared.probed);
  shared.probed = probed;
  return true;
}

void device_close(PmfElement *element, PmfOssDevice *device) {
  // Closing twice is harmless: the descriptor is -1 after the first call, and the caps are null.
  if (device->fd >= 0)
    close(device->fd);
  device->fd = -1;
  pmf::MutexGuard guard(pmf::object_lock(element));
  PmfOssDeviceShared &shared = device->shared.get(element);
  if (shared.probed)
    pmf_caps_unref(shared.probed);
  shared.probed = nullptr;
}

PmfCaps *device_caps(PmfElement *element, PmfOssDevice *device) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  PmfOssDeviceShared &shared = device->shared.get(element);
  // The caller gets a reference of its own, which stays valid if the device is closed right after;
  // null means there are no probed caps, as when the device is closed.
  return shared.probed ? pmf_caps_ref(shared.probed) : nullptr;
}

void device_reset(PmfElement *element, PmfOssDevice *device) {
  // Does nothing on a closed device. The reset drops what the device has buffered; a failure is
  // only logged, as the caller gets no result.
  if (device->fd >= 0 && ioctl(device->fd, SNDCTL_DSP_RESET, 0) < 0)
    PMF_DEBUG_OBJECT(element, "reset failed: %s", g_strerror(errno));
}

}  // namespace pmf::ossaudio
