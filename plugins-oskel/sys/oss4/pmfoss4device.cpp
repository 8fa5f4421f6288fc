// The device of oss4sink and oss4src.
#include "plugins-oskel/sys/oss4/pmfoss4device.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <pmf/cxx/lock.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "plugins-oskel/sys/oss4/pmfoss4audio.h"
#include "plugins-oskel/sys/oss4/pmfoss4propertyprobe.h"
#include "plugins-oskel/sys/oss4/pmfoss4sink.h"
#include "plugins-oskel/sys/oss4/pmfoss4src.h"

// Manages the OSS device behind the sink and the source, from opening and version check through
// configuration to closing. The state sits in a PmfOss4Device inside each element, and a
// descriptor of -1 marks it as closed. device_init comes first, device_prepare needs an open
// device, and device_close must come before device_finalize. Caps are probed once while the device
// is open and cached until it is closed. The object lock guards the configured path, the device
// name and the cached caps, and is released before probes, ioctls and error messages.
#define PMF_CAT_DEFAULT pmf_oss4_debug

namespace pmf::oss4 {

namespace {

// Posts the error of an open refused with |err|.
void post_open_error(PmfElement *element, bool playback, int err) {
  // A busy device gets its own message because the user can act on it by closing the other
  // program. |err| is handed in by the caller, as errno may have changed by now.
  if (err == EBUSY) {
    if (playback)
      PMF_ELEMENT_ERROR(element, RESOURCE, BUSY,
                        (_("Could not open audio device for playback. Device is being used by "
                           "another application.")),
                        (NULL));
    else
      PMF_ELEMENT_ERROR(element, RESOURCE, BUSY,
                        (_("Could not open audio device for recording. Device is being used by "
                           "another application.")),
                        (NULL));
  } else if (playback) {
    if (err == EACCES)
      PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_WRITE,
                        (_("Could not open audio device for playback. You don't have "
                           "permission to open the device.")),
                        ("system error: %s", g_strerror(err)));
    else
      PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_WRITE,
                        (_("Could not open audio device for playback.")),
                        ("system error: %s", g_strerror(err)));
  } else {
    if (err == EACCES)
      PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ,
                        (_("Could not open audio device for recording. You don't have "
                           "permission to open the device.")),
                        ("system error: %s", g_strerror(err)));
    else
      PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ,
                        (_("Could not open audio device for recording.")),
                        ("system error: %s", g_strerror(err)));
  }
}

void post_version_error(PmfElement *element, bool playback) {
  if (playback)
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_WRITE,
                      (_("Could not open audio device for playback. This version of the Open "
                         "Sound System is not supported by this element.")),
                      ("Try the 'osssink' element instead"));
  else
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ,
                      (_("Could not open audio device for recording. This version of the Open "
                         "Sound System is not supported by this element.")),
                      (NULL));
}

}  // namespace

// Elements of any other type give NULL.
PmfOss4Device *device_of(gpointer object) {
  if (PMF_IS_OSS4_SINK(object))
    return &PMF_OSS4_SINK(object)->dev;
  if (PMF_IS_OSS4_SOURCE(object))
    return &PMF_OSS4_SOURCE(object)->dev;
  return nullptr;
}

PmfCaps *template_caps() {
  // Built on first use, which C++ makes thread-safe, and kept for the life of the process. Callers
  // share this one object, so whoever gives caps away must copy them, as device_get_caps does.
  static PmfCaps *caps = pmf_oss4_audio_get_template_caps();
  return caps;
}

void device_init(PmfOss4Device *device) {
  // Without AUDIODEV in the environment this stays NULL, and device_open then looks for a device
  // itself.
  device->device = g_strdup(g_getenv("AUDIODEV"));
  device->open_device = nullptr;
  device->device_name = nullptr;
  device->fd = -1;
  device->bytes_per_sample = 0;
  device->probed_caps = nullptr;
  device->property_probe_list = nullptr;
}

// The static strings flag means GObject keeps the pointers without copying, so |blurb| has to
// outlive the class; a literal does.
void install_device_properties(GObjectClass *klass, guint device_id, guint name_id,
                               const char *blurb) {
  g_object_class_install_property(
      klass, device_id,
      g_param_spec_string("device", "Device", blurb, NULL,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      klass, name_id,
      g_param_spec_string("device-name", "Device name", "Human-readable name of the sound device",
                          NULL, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

void device_drop_caps(PmfElement *element, PmfOss4Device *device) {
  PmfCaps *probed;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    // The pointer is taken out under the lock and released after it, so no other thread can still
    // find the caps in the cache when the reference goes.
    probed = std::exchange(device->probed_caps, nullptr);
  }
  if (probed)
    pmf_caps_unref(probed);
}

void device_finalize(PmfOss4Device *device) {
  g_free(device->device);
  g_free(device->open_device);
  g_free(device->device_name);
  if (device->probed_caps)
    pmf_caps_unref(device->probed_caps);
  // Only the list cells are freed here, not what they point to.
  g_list_free(device->property_probe_list);
}

bool device_open(PmfElement *element, PmfOss4Device *device, bool playback, bool silent) {
  gchar *path;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    // A private copy is needed because device_set_path may free the string as soon as the lock is
    // released.
    path = g_strdup(device->device);
  }
  // The configured path wins, then the first device the probe lists, then /dev/dsp0. The lock is
  // already released, as the probe takes it itself.
  if (!path)
    path = pmf_oss4_audio_find_device(PMF_OBJECT(element));
  if (!path)
    path = g_strdup("/dev/dsp0");
  PMF_INFO_OBJECT(element, "Trying to open OSS4 device '%s'", path);
  const int mode = playback ? O_WRONLY : O_RDONLY;
  // Opening without blocking keeps the call from waiting on a device in use. O_CLOEXEC keeps the
  // descriptor out of programs the process starts.
  int fd = open(path, mode | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved at once, before another call can overwrite it.
    const int err = errno;
    if (!silent)
      post_open_error(element, playback, err);
    g_free(path);
    return false;
  }
  PMF_INFO_OBJECT(element, "Opened device '%s'", path);
  if (!pmf_oss4_audio_check_version(PMF_OBJECT(element), fd)) {
    close(fd);
    if (!silent)
      post_version_error(element, playback);
    g_free(path);
    return false;
  }
  // Reads and writes are meant to block from here on, so only O_NONBLOCK is removed and the other
  // flags stay.
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    PMF_WARNING_OBJECT(element,
                       "failed to unset O_NONBLOCK (buggy driver?), will try to re-open "
                       "device now");
    // The first descriptor is closed before the second open, because a device that admits one user
    // would otherwise be busy with ourselves.
    close(fd);
    fd = open(path, mode | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (!silent)
        PMF_ELEMENT_ERROR(
            element, RESOURCE, SETTINGS, (NULL),
            ("Unable to set device %s into non-blocking mode: %s", path, g_strerror(err)));
      g_free(path);
      return false;
    }
  }
  device->fd = fd;
  g_free(device->open_device);
  // |path| now belongs to the device, which is why the successful way out does not free it.
  device->open_device = path;
  gchar *name = nullptr;
  // The lookup runs before the lock is taken, so only the exchange of the name happens under it.
  pmf_oss4_property_probe_find_device_name(PMF_OBJECT(element), fd, path, &name);
  pmf::MutexGuard guard(pmf::object_lock(element));
  g_free(device->device_name);
  device->device_name = name;
  return true;
}

void device_close(PmfElement *element, PmfOss4Device *device) {
  if (device->fd != -1) {
    PMF_DEBUG_OBJECT(element, "closing device");
    close(device->fd);
    device->fd = -1;
  }
  device->bytes_per_sample = 0;
  g_free(device->open_device);
  device->open_device = nullptr;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    g_free(device->device_name);
    device->device_name = nullptr;
  }
  // The cached caps describe the device just closed; the next one opened may offer others.
  device_drop_caps(element, device);
}

bool device_prepare(PmfElement *element, PmfOss4Device *device, PmfRingBufferSpec *spec) {
  if (!pmf_oss4_audio_set_format(PMF_OBJECT(element), device->fd, spec)) {
    PMF_DEBUG_OBJECT(element, "Couldn't set requested format %" PMF_PTR_FORMAT, spec->caps);
    return false;
  }
  // Stored only after the driver accepted the format, so a failed attempt leaves the earlier
  // value.
  device->bytes_per_sample = spec->bytes_per_sample;
  return true;
}

// The caller owns the result whichever way it is found: a copy of the template when closed, a copy
// of the cache, or freshly probed caps. It can be NULL if the probe fails.
PmfCaps *device_get_caps(PmfElement *element, PmfOss4Device *device) {
  if (device->fd == -1)
    return pmf_caps_copy(template_caps());
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    if (device->probed_caps)
      return pmf_caps_copy(device->probed_caps);
  }
  PmfCaps *caps = pmf_oss4_audio_probe_caps(PMF_OBJECT(element), device->fd);
  // Failed or empty probes are not cached, so the next call asks the device again.
  if (caps && !pmf_caps_is_empty(caps)) {
    PmfCaps *copy = pmf_caps_copy(caps);
    pmf::MutexGuard guard(pmf::object_lock(element));
    // The lock was released during the probe, so another thread may have filled the cache
    // meanwhile; its caps are released before being replaced.
    if (device->probed_caps)
      pmf_caps_unref(device->probed_caps);
    device->probed_caps = copy;
  }
  return caps;
}

void device_set_path(PmfElement *element, PmfOss4Device *device, const GValue *value,
                     const char *kind) {
  PmfCaps *probed = nullptr;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    // An open device keeps its path: the new value is dropped with a warning and nothing changes.
    if (device->fd != -1) {
      g_warning("%s: can't change \"device\" property while audio %s is open",
                PMF_OBJECT_NAME(element), kind);
      return;
    }
    g_free(device->device);
    device->device = g_value_dup_string(value);
    // Cached caps and name belong to the old path and must not be reported for the new one.
    probed = std::exchange(device->probed_caps, nullptr);
    g_free(device->device_name);
    device->device_name = nullptr;
  }
  if (probed)
    pmf_caps_unref(probed);
}

gchar *device_get_name(PmfElement *element, PmfOss4Device *device, bool playback) {
  gchar *path;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    // The stored name is returned when the device is open or no path is configured; it may be
    // NULL.
    if (device->fd != -1 || !device->device)
      return g_strdup(device->device_name);
    path = g_strdup(device->device);
  }
  gchar *name = nullptr;
  // The device is opened briefly just to learn its name, and silently, since reading a property
  // should not post errors on the element.
  if (device_open(element, device, playback, true)) {
    {
      pmf::MutexGuard guard(pmf::object_lock(element));
      // The name is taken out of the device first, because device_close frees the one it finds
      // there.
      name = std::exchange(device->device_name, nullptr);
    }
    device_close(element, device);
  } else {
    // A device that cannot be opened, for example a busy one, is looked up by its path instead.
    pmf_oss4_property_probe_find_device_name_nofd(PMF_OBJECT(element), path, &name);
  }
  g_free(path);
  return name;
}

}  // namespace pmf::oss4
