// The device probe of the oss4 elements.
#include "plugins-oskel/sys/oss4/pmfoss4propertyprobe.h"

#include <fcntl.h>
#include <pmf/audio/pmfaudiosink.h>
#include <pmf/audio/pmfaudiosrc.h>
#include <pmf/cxx/lock.h>
#include <pmf/interfaces/propertyprobe.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "plugins-oskel/sys/oss4/oss4-soundcard.h"
#include "plugins-oskel/sys/oss4/pmfoss4audio.h"
#include "plugins-oskel/sys/oss4/pmfoss4device.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixer.h"

// Answers which devices an OSS4 sink, source or mixer element could open, and finds the readable
// name that belongs to a device node. A query enters through get_values, which takes the object
// lock and calls probe_devices; that picks a descriptor, reads the device counts and has
// audio_nodes or mixer_nodes turn the usable indexes into node paths. The results are asked from
// the driver on each call, and only the list of probeable properties is kept in the element. The
// name lookups at the end work apart from the interface and share just the count limit and the
// string helper with it.
#define PMF_CAT_DEFAULT pmf_oss4_debug

namespace pmf::oss4 {

namespace {

enum class Kind { kSink, kSource, kMixer, kOther };

// The most audio or mixer devices a system can have: the system information's busy-device masks
// hold a bit for each of 8 x 32. A driver answering more is not believed, so that a hostile
// count cannot keep the probe asking for billions of devices.
constexpr int kMaxDevices = 8 * 32;

// Bounds the loops over device indexes: a reported -1 gives 0 and so no pass at all, 12 stays 12,
// and 300 gives 256.
int device_count(int reported) {
  return std::clamp(reported, 0, kMaxDevices);
}

// Sinks and sources are recognised by their audio base class, the mixer by its own type. Anything
// else becomes kOther, which probe_devices refuses with a null result.
Kind kind_of(gpointer object) {
  if (PMF_IS_AUDIO_SINK(object))
    return Kind::kSink;
  if (PMF_IS_AUDIO_SRC(object))
    return Kind::kSource;
  if (PMF_IS_OSS4_MIXER(object))
    return Kind::kMixer;
  return Kind::kOther;
}

// The element's probe list and open descriptor (-1 when closed).
GList **probe_list(gpointer object) {
  // The mixer keeps these fields in its own structure, while sinks and sources reach them through
  // device_of. A null from there is passed on as a null list, which get_properties must check
  // before using it.
  if (PMF_IS_OSS4_MIXER(object))
    return &PMF_OSS4_MIXER(object)->property_probe_list;
  PmfOss4Device *device = device_of(object);
  return device ? &device->property_probe_list : nullptr;
}

int open_fd(gpointer object) {
  if (PMF_IS_OSS4_MIXER(object))
    return PMF_OSS4_MIXER(object)->fd;
  PmfOss4Device *device = device_of(object);
  return device ? device->fd : -1;
}

// A copy of |fd| closed on exec, or -1.
int duplicate(int fd) {
  // The close-on-exec flag belongs to the descriptor and is not inherited by dup, so it has to be
  // set on the copy. If that fails the copy is closed here, and the caller sees the same -1 as for
  // a failed dup.
  const int copy = dup(fd);
  if (copy >= 0 && fcntl(copy, F_SETFD, FD_CLOEXEC) < 0) {
    close(copy);
    return -1;
  }
  return copy;
}

// A driver's fixed-size name field as a string: at most |size| bytes, terminated.
std::string field(const char *chars, std::size_t size) {
  // A name that fills the whole field has no terminator, so the length is measured with a limit
  // instead of reading on past the array.
  return std::string(chars, strnlen(chars, size));
}

const GList *get_properties(PmfPropertyProbe *probe) noexcept {
  GList **list = probe_list(probe);
  if (!list) {
    g_critical("file %s: line %d (%s): should not be reached", __FILE__, __LINE__, G_STRFUNC);
    return nullptr;
  }
  // The list is built on the first call and stored in the element, so later calls return the same
  // pointer. Building it under the lock keeps two first callers from each making one. The caller
  // gets a const view and must not free it, since the element goes on using it.
  pmf::MutexGuard guard(pmf::object_lock(probe));
  if (!*list)
    *list =
        g_list_append(nullptr, g_object_class_find_property(G_OBJECT_GET_CLASS(probe), "device"));
  return *list;
}

// Always true because get_values asks the driver anew each time, so there is no stored result that
// could still be valid.
gboolean needs_probe(PmfPropertyProbe *, guint, const GParamSpec *) noexcept {
  return TRUE;
}

// There is nothing to do ahead for "device", as get_values does the whole query itself; other
// properties only get the warning.
void probe_property(PmfPropertyProbe *probe, guint prop_id, const GParamSpec *pspec) noexcept {
  if (strcmp(pspec->name, "device") != 0)
    G_OBJECT_WARN_INVALID_PROPERTY_ID(probe, prop_id, const_cast<GParamSpec *>(pspec));
}

// Mixers in list order: higher priority first, then by device node.
bool mixer_before(const oss_mixerinfo &a, const oss_mixerinfo &b) {
  // Priority 10 comes before priority 5. Nodes of equal priority compare byte by byte, so
  // "/dev/mixer10" comes before "/dev/mixer2". Two equal entries give false both ways, which the
  // insertion in mixer_nodes relies on to stop in a fixed place.
  if (a.priority != b.priority)
    return a.priority > b.priority;
  return strncmp(a.devnode, b.devnode, sizeof a.devnode) < 0;
}

// Collects nodes in the driver's index order. |wanted| is one capability bit, so a device that has
// both the output and the input bit is listed for sinks as well as for sources.
std::vector<std::string> audio_nodes(PmfObject *object, int fd, const oss_sysinfo &si, int wanted) {
  std::vector<std::string> nodes;
  PMF_LOG_OBJECT(object, "%d audio/dsp devices", si.numaudios);
  for (int i = 0; i < device_count(si.numaudios); i++) {
    oss_audioinfo ai;
    memset(&ai, 0, sizeof ai);
    ai.dev = i;
    // One index that can't be queried is skipped, so the devices after it are still found.
    if (ioctl(fd, SNDCTL_AUDIOINFO, &ai) < 0) {
      PMF_LOG_OBJECT(object, "AUDIOINFO ioctl for device %d failed", i);
      continue;
    }
    if (!(ai.caps & wanted)) {
      PMF_DEBUG_OBJECT(object, "audio device %d is not an %s device", i,
                       wanted == PCM_CAP_OUTPUT ? "output" : "input");
      continue;
    }
    if (ai.enabled == 0) {
      PMF_DEBUG_OBJECT(object, "audio device %d is not usable/enabled", i);
      continue;
    }
    const std::string node = field(ai.devnode, sizeof ai.devnode);
    PMF_DEBUG_OBJECT(object, "audio device %d looks ok: %s (\"%s\")", i, node.c_str(),
                     field(ai.name, sizeof ai.name).c_str());
    nodes.push_back(node);
  }
  return nodes;
}

std::vector<std::string> mixer_nodes(PmfObject *object, int fd, const oss_sysinfo &si) {
  std::vector<oss_mixerinfo> mixers;
  PMF_LOG_OBJECT(object, "%d mixer devices", si.nummixers);
  for (int i = 0; i < device_count(si.nummixers); i++) {
    oss_mixerinfo mi;
    memset(&mi, 0, sizeof mi);
    mi.dev = i;
    if (ioctl(fd, SNDCTL_MIXERINFO, &mi) < 0) {
      PMF_LOG_OBJECT(object, "MIXERINFO ioctl for device %d failed", i);
      continue;
    }
    // The details are logged before the checks below, so a mixer that gets skipped can still be
    // found in the log.
    PMF_INFO_OBJECT(object, "mixer device %d:", i);
    PMF_INFO_OBJECT(object, "  enabled  : %s",
                    mi.enabled ? "yes" : "no (powered off or unplugged)");
    PMF_INFO_OBJECT(object, "  priority : %d", mi.priority);
    PMF_INFO_OBJECT(object, "  devnode  : %s", field(mi.devnode, sizeof mi.devnode).c_str());
    PMF_INFO_OBJECT(object, "  handle   : %s", field(mi.handle, sizeof mi.handle).c_str());
    PMF_INFO_OBJECT(object, "  caps     : 0x%02x", guint(mi.caps));
    PMF_INFO_OBJECT(object, "  name     : %s", field(mi.name, sizeof mi.name).c_str());
    if (!mi.enabled) {
      PMF_DEBUG_OBJECT(object, "mixer device is not usable/enabled, skipping");
      continue;
    }
    if (mi.caps & MIXER_CAP_VIRTUAL) {
      PMF_DEBUG_OBJECT(object, "mixer device is a virtual device, skipping");
      continue;
    }
    // Insertion sort: step past the entries the new mixer does not precede. With priorities
    // arriving as 5, 10, 7 the list grows as 5, then 10 5, then 10 7 5, and full ties stay in the
    // driver's order.
    auto at = mixers.begin();
    while (at != mixers.end() && !mixer_before(mi, *at))
      ++at;
    mixers.insert(at, mi);
  }
  std::vector<std::string> nodes;
  for (const oss_mixerinfo &mi : mixers) {
    nodes.push_back(field(mi.devnode, sizeof mi.devnode));
    PMF_DEBUG_OBJECT(object, "mixer device: '%s'", nodes.back().c_str());
  }
  return nodes;
}

// The device nodes of the element's kind. Called with the object lock held.
GValueArray *probe_devices(PmfObject *object) {
  // Returns a new array that the caller owns. Null stands for an unsupported element, a failed
  // query and an empty result alike, so callers can't tell these apart.
  const Kind kind = kind_of(object);
  if (kind == Kind::kOther) {
    g_critical("file %s: line %d (%s): should not be reached", __FILE__, __LINE__, G_STRFUNC);
    return nullptr;
  }
  if (kind == Kind::kSink)
    PMF_DEBUG_OBJECT(object, "probing available output devices");
  else if (kind == Kind::kSource)
    PMF_DEBUG_OBJECT(object, "probing available input devices");
  // An open device is asked through a copy of its descriptor, which leaves it undisturbed.
  const int element_fd = open_fd(object);
  // If the copy can't be made, the probe goes on with "/dev/mixer" as though the element were
  // closed. Either way |fd| belongs to this function, and each later exit has to close it.
  int fd = element_fd >= 0 ? duplicate(element_fd) : -1;
  if (fd < 0) {
    fd = open("/dev/mixer", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      PMF_LOG_OBJECT(object, "Can't open file descriptor to probe available devices: %s",
                     g_strerror(errno));
      return nullptr;
    }
    // Only a freshly opened descriptor is checked for the OSS version; a copy of the element's own
    // descriptor goes straight to the query.
    if (!pmf_oss4_audio_check_version(object, fd)) {
      close(fd);
      PMF_DEBUG_OBJECT(object, "Legacy OSS (ie. not OSSv4), not supported");
      return nullptr;
    }
  }
  oss_sysinfo si;
  memset(&si, 0, sizeof si);
  if (ioctl(fd, SNDCTL_SYSINFO, &si) < 0) {
    PMF_LOG_OBJECT(object, "Can't open file descriptor to probe available devices: %s",
                   g_strerror(errno));
    close(fd);
    return nullptr;
  }
  std::vector<std::string> nodes;
  if (kind == Kind::kMixer)
    nodes = mixer_nodes(object, fd, si);
  else
    nodes = audio_nodes(object, fd, si, kind == Kind::kSink ? PCM_CAP_OUTPUT : PCM_CAP_INPUT);
  // The nodes are already copied into strings, so the descriptor is no longer needed while the
  // array is built.
  close(fd);
  if (nodes.empty()) {
    PMF_DEBUG_OBJECT(object, "No devices found");
    return nullptr;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *array = g_value_array_new(guint(nodes.size()));
  // One value serves for all nodes: setting it replaces the previous string, and appending stores
  // a copy in the array. It therefore needs a single unset after the loop.
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  for (const std::string &node : nodes) {
    g_value_set_string(&value, node.c_str());
    g_value_array_append(array, &value);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_value_unset(&value);
  return array;
}

GValueArray *get_values(PmfPropertyProbe *probe, guint prop_id, const GParamSpec *pspec) noexcept {
  if (strcmp(pspec->name, "device") != 0) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(probe, prop_id, const_cast<GParamSpec *>(pspec));
    return nullptr;
  }
  // Held during the whole probe, since probe_devices reads the element's descriptor and expects
  // the lock. Other threads that need the object lock wait until the driver has answered for each
  // device.
  pmf::MutexGuard guard(pmf::object_lock(probe));
  return probe_devices(PMF_OBJECT(probe));
}

void interface_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfPropertyProbeInterface *>(g_iface);
  iface->get_properties = get_properties;
  iface->needs_probe = needs_probe;
  iface->probe_property = probe_property;
  iface->get_values = get_values;
}

}  // namespace

}  // namespace pmf::oss4

// Meant to run while the type is being registered, as the oss4sink type definition does;
// interface_init then fills in the four methods.
void pmf_oss4_add_property_probe_interface(GType type) {
  static const GInterfaceInfo info = {pmf::oss4::interface_init, nullptr, nullptr};
  g_type_add_interface_static(type, PMF_TYPE_PROPERTY_PROBE, &info);
}

// Works in two steps: first it looks for the path among the listed audio devices, then it falls
// back to asking about the descriptor itself. The string handed out on success is freed by the
// caller with g_free.
gboolean pmf_oss4_property_probe_find_device_name(PmfObject *object, int fd,
                                                  const gchar *device_path, gchar **name) {
  using pmf::oss4::field;
  gchar *found = nullptr;
  oss_sysinfo si;
  memset(&si, 0, sizeof si);
  if (ioctl(fd, SNDCTL_SYSINFO, &si) < 0) {
    PMF_LOG_OBJECT(object, "SYSINFO ioctl failed: %s", g_strerror(errno));
  } else {
    for (int i = 0; i < pmf::oss4::device_count(si.numaudios) && !found; i++) {
      oss_audioinfo ai;
      memset(&ai, 0, sizeof ai);
      ai.dev = i;
      if (ioctl(fd, SNDCTL_AUDIOINFO, &ai) < 0) {
        PMF_LOG_OBJECT(object, "AUDIOINFO ioctl for device %d failed", i);
        continue;
      }
      // The whole path has to match as text, so "/dev/dsp1" does not match "/dev/dsp10", and a
      // link to a listed node is not resolved. The first match ends the loop.
      if (field(ai.devnode, sizeof ai.devnode) == device_path)
        found = g_strdup(field(ai.name, sizeof ai.name).c_str());
    }
  }
  // Also reached when SYSINFO failed. Device -1 asks about the device behind |fd| instead of one
  // with a list index, so |device_path| plays no part in this answer.
  if (!found) {
    PMF_LOG_OBJECT(object, "device %s not listed in AUDIOINFO", device_path);
    oss_audioinfo ai;
    memset(&ai, 0, sizeof ai);
    ai.dev = -1;
    if (ioctl(fd, SNDCTL_ENGINEINFO, &ai) == 0)
      found = g_strdup(field(ai.name, sizeof ai.name).c_str());
  }
  PMF_DEBUG_OBJECT(object, "Device name: %s", found ? found : "(NULL)");
  if (!found)
    return FALSE;
  *name = found;
  return TRUE;
}

gboolean pmf_oss4_property_probe_find_device_name_nofd(PmfObject *object, const gchar *device_path,
                                                       gchar **name) {
  // A failed open gives the same false as an unknown device, with *|name| untouched.
  const int fd = open("/dev/mixer", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return FALSE;
  const gboolean found = pmf_oss4_property_probe_find_device_name(object, fd, device_path, name);
  close(fd);
  return found;
}
