// The V4L2 device record: creation, the common properties, the device scan, start and stop.
#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <pmf/interfaces/tuner.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "plugins-oskel/sys/v4l2/pmfv4l2colorbalance.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2tuner.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2xoverlay.h"
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"

// Manages the device record that a video4linux2 element keeps: its settings, its common properties
// and the opening and closing of the device. Settings made while the device is closed are stored
// in the record, and start applies them after opening, in the order picture controls, tuner,
// overlay. The property helpers report ids they don't know, so an element can handle its own
// properties next to the shared ones. Device probing is separate from any record: its result is
// one list for the whole process, which the probe functions share.
PMF_DEBUG_CATEGORY(pmf_v4l2_debug);
#define PMF_CAT_DEFAULT pmf_v4l2_debug

// The test makes repeated calls harmless: plugin start-up and each new record both call this.
void pmf_v4l2_debug_init(void) {
  if (!pmf_v4l2_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_v4l2_debug, "v4l2", 0, "V4L2 API calls");
}

// GLib keeps the pointer to the value table, so the table must be static and end with the null
// entry. Its entries are the same capabilities that the "flags" property lets through.
GType pmf_v4l2_device_type_flags_get_type(void) {
  static gsize type = 0;
  static const GFlagsValue values[] = {
      {V4L2_CAP_VIDEO_CAPTURE, "Device supports video capture", "capture"},
      {V4L2_CAP_VIDEO_OUTPUT, "Device supports video playback", "output"},
      {V4L2_CAP_VIDEO_OVERLAY, "Device supports video overlay", "overlay"},
      {V4L2_CAP_VBI_CAPTURE, "Device supports the VBI capture", "vbi-capture"},
      {V4L2_CAP_VBI_OUTPUT, "Device supports the VBI output", "vbi-output"},
      {V4L2_CAP_TUNER, "Device has a tuner or modulator", "tuner"},
      {V4L2_CAP_AUDIO, "Device has audio inputs or outputs", "audio"},
      {0, NULL, NULL}};
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_flags_register_static("PmfV4l2DeviceTypeFlags", values));
  return GType(type);
}

// Entries such as PAL and NTSC are masks that cover several of the finer norms listed with them.
// The value 0, "none", makes start leave the device's norm alone.
GType pmf_v4l2_tv_norm_get_type(void) {
  static gsize type = 0;
  static const GEnumValue values[] = {{0, "none", "none"},
                                      {V4L2_STD_NTSC, "NTSC", "NTSC"},
                                      {V4L2_STD_NTSC_M, "NTSC-M", "NTSC-M"},
                                      {V4L2_STD_NTSC_M_JP, "NTSC-M-JP", "NTSC-M-JP"},
                                      {V4L2_STD_NTSC_M_KR, "NTSC-M-KR", "NTSC-M-KR"},
                                      {V4L2_STD_NTSC_443, "NTSC-443", "NTSC-443"},
                                      {V4L2_STD_PAL, "PAL", "PAL"},
                                      {V4L2_STD_PAL_BG, "PAL-BG", "PAL-BG"},
                                      {V4L2_STD_PAL_B, "PAL-B", "PAL-B"},
                                      {V4L2_STD_PAL_B1, "PAL-B1", "PAL-B1"},
                                      {V4L2_STD_PAL_G, "PAL-G", "PAL-G"},
                                      {V4L2_STD_PAL_H, "PAL-H", "PAL-H"},
                                      {V4L2_STD_PAL_I, "PAL-I", "PAL-I"},
                                      {V4L2_STD_PAL_DK, "PAL-DK", "PAL-DK"},
                                      {V4L2_STD_PAL_D, "PAL-D", "PAL-D"},
                                      {V4L2_STD_PAL_D1, "PAL-D1", "PAL-D1"},
                                      {V4L2_STD_PAL_K, "PAL-K", "PAL-K"},
                                      {V4L2_STD_PAL_M, "PAL-M", "PAL-M"},
                                      {V4L2_STD_PAL_N, "PAL-N", "PAL-N"},
                                      {V4L2_STD_PAL_Nc, "PAL-Nc", "PAL-Nc"},
                                      {V4L2_STD_PAL_60, "PAL-60", "PAL-60"},
                                      {V4L2_STD_SECAM, "SECAM", "SECAM"},
                                      {V4L2_STD_SECAM_B, "SECAM-B", "SECAM-B"},
                                      {V4L2_STD_SECAM_G, "SECAM-G", "SECAM-G"},
                                      {V4L2_STD_SECAM_H, "SECAM-H", "SECAM-H"},
                                      {V4L2_STD_SECAM_DK, "SECAM-DK", "SECAM-DK"},
                                      {V4L2_STD_SECAM_D, "SECAM-D", "SECAM-D"},
                                      {V4L2_STD_SECAM_K, "SECAM-K", "SECAM-K"},
                                      {V4L2_STD_SECAM_K1, "SECAM-K1", "SECAM-K1"},
                                      {V4L2_STD_SECAM_L, "SECAM-L", "SECAM-L"},
                                      {V4L2_STD_SECAM_LC, "SECAM-Lc", "SECAM-Lc"},
                                      {0, NULL, NULL}};
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("V4L2_TV_norms", values));
  return GType(type);
}

// Creates a closed record. The zeroed fields have a meaning at start: a norm of 0, a null channel
// and a frequency of 0 all stand for "not chosen", so the device's current setting is kept or
// read. |element| is stored without taking a reference, so the record must not outlive it.
PmfV4l2Object *pmf_v4l2_object_new(PmfElement *element, enum v4l2_buf_type type,
                                   const char *default_device,
                                   PmfV4l2GetInOutFunction get_in_out_func,
                                   PmfV4l2SetInOutFunction set_in_out_func,
                                   PmfV4l2UpdateFpsFunction update_fps_func) {
  pmf_v4l2_debug_init();
  PmfV4l2Object *v4l2object = g_new0(PmfV4l2Object, 1);
  v4l2object->type = type;
  v4l2object->element = element;
  v4l2object->get_in_out_func = get_in_out_func;
  v4l2object->set_in_out_func = set_in_out_func;
  v4l2object->update_fps_func = update_fps_func;
  v4l2object->video_fd = -1;
  v4l2object->poll = pmf_poll_new(TRUE);
  pmf_poll_fd_init(&v4l2object->pollfd);
  // Copied because setting the "device" property frees the old path.
  v4l2object->videodev = g_strdup(default_device);
  return v4l2object;
}

namespace {

void clear_format_list(PmfV4l2Object *v4l2object) {
  // The list pointer is reset as it is freed, so stop followed by destroy does not free the
  // formats twice.
  g_slist_free_full(std::exchange(v4l2object->formats, nullptr), g_free);
}

}  // namespace

// Frees the record but does not close the device, so pmf_v4l2_object_stop has to come first.
void pmf_v4l2_object_destroy(PmfV4l2Object *v4l2object) {
  g_return_if_fail(v4l2object != NULL);
  g_free(v4l2object->videodev);
  if (v4l2object->poll)
    pmf_poll_free(v4l2object->poll);
  g_free(v4l2object->channel);
  clear_format_list(v4l2object);
  g_free(v4l2object);
}

// |default_device| is just the default shown in the property description; the path in use comes
// from pmf_v4l2_object_new, so both should be given the same one. Ids come from the shared
// PMF_V4L2_PROP values, which the element's own properties must not reuse.
void pmf_v4l2_object_install_properties_helper(GObjectClass *object_class,
                                               const char *default_device) {
  const auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto ro = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  // Given to the four picture controls alone, as these may be driven over time by a controller.
  const auto control = GParamFlags(rw | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PMF_V4L2_PROP_DEVICE,
      g_param_spec_string("device", "Device", "Device location", default_device, rw));
  g_object_class_install_property(
      object_class, PMF_V4L2_PROP_DEVICE_NAME,
      g_param_spec_string("device-name", "Device name", "Name of the device", NULL, ro));
  // The range starts at -1 because that is the value reported while the device is closed.
  g_object_class_install_property(
      object_class, PMF_V4L2_PROP_DEVICE_FD,
      g_param_spec_int("device-fd", "File descriptor", "File descriptor of the device", -1,
                       G_MAXINT, -1, ro));
  g_object_class_install_property(object_class, PMF_V4L2_PROP_FLAGS,
                                  g_param_spec_flags("flags", "Flags", "Device type flags",
                                                     pmf_v4l2_device_type_flags_get_type(), 0, ro));
  g_object_class_install_property(
      object_class, PMF_V4L2_PROP_BRIGHTNESS,
      g_param_spec_int("brightness", "Brightness",
                       "Picture brightness, or more precisely, the black level", G_MININT, G_MAXINT,
                       0, control));
  g_object_class_install_property(
      object_class, PMF_V4L2_PROP_CONTRAST,
      g_param_spec_int("contrast", "Contrast", "Picture contrast or luma gain", G_MININT, G_MAXINT,
                       0, control));
  g_object_class_install_property(
      object_class, PMF_V4L2_PROP_SATURATION,
      g_param_spec_int("saturation", "Saturation", "Picture color saturation or chroma gain",
                       G_MININT, G_MAXINT, 0, control));
  g_object_class_install_property(
      object_class, PMF_V4L2_PROP_HUE,
      g_param_spec_int("hue", "Hue", "Hue or color balance", G_MININT, G_MAXINT, 0, control));
  g_object_class_install_property(
      object_class, PMF_V4L2_PROP_NORM,
      g_param_spec_enum("norm", "TV norm", "video standard", pmf_v4l2_tv_norm_get_type(), 0, rw));
}

namespace {

// The picture control properties in the order of PmfV4l2Object's |control_values|.
constexpr guint kControlProps[] = {PMF_V4L2_PROP_BRIGHTNESS, PMF_V4L2_PROP_CONTRAST,
                                   PMF_V4L2_PROP_SATURATION, PMF_V4L2_PROP_HUE};

// The result is both an index into |control_values| and a bit number in |controls_set|: brightness
// 0, contrast 1, saturation 2, hue 3. Other ids give -1, which can be used for neither, so callers
// first make sure they have one of the four.
int control_index(guint prop_id) {
  for (int i = 0; i < int(G_N_ELEMENTS(kControlProps)); ++i)
    if (kControlProps[i] == prop_id)
      return i;
  return -1;
}

// Sets the controls kept while the device was closed, now that it is open.
void apply_kept_controls(PmfV4l2Object *v4l2object) {
  // If contrast and hue were set while closed, |controls_set| is 2 + 8 = 10, and the loop sends
  // entries 1 and 3. Controls the user didn't touch keep the device's own values.
  for (int i = 0; i < int(G_N_ELEMENTS(kControlProps)); ++i)
    if (v4l2object->controls_set & (1u << i))
      pmf_v4l2_set_attribute(v4l2object, pmf_v4l2_object_prop_to_cid(kControlProps[i]),
                             v4l2object->control_values[i]);
  // Cleared whether or not the device accepted the values, so each kept value is sent once and not
  // again at the next start.
  v4l2object->controls_set = 0;
}

}  // namespace

// Maps a picture property to its V4L2 control id. Other ids log a warning and give -1.
gint pmf_v4l2_object_prop_to_cid(guint prop_id) {
  switch (prop_id) {
    case PMF_V4L2_PROP_BRIGHTNESS:
      return V4L2_CID_BRIGHTNESS;
    case PMF_V4L2_PROP_CONTRAST:
      return V4L2_CID_CONTRAST;
    case PMF_V4L2_PROP_SATURATION:
      return V4L2_CID_SATURATION;
    case PMF_V4L2_PROP_HUE:
      return V4L2_CID_HUE;
    default:
      PMF_WARNING("unmapped property id: %d", prop_id);
      return -1;
  }
}

// Returns FALSE for an id that isn't one of the shared writable properties, which leaves the
// element to handle it.
gboolean pmf_v4l2_object_set_property_helper(PmfV4l2Object *v4l2object, guint prop_id,
                                             const GValue *value, GParamSpec *) {
  switch (prop_id) {
    case PMF_V4L2_PROP_DEVICE:
      // This replaces the stored path without reopening anything, so an open device stays in use
      // until the next open.
      g_free(v4l2object->videodev);
      v4l2object->videodev = g_value_dup_string(value);
      return TRUE;
    case PMF_V4L2_PROP_BRIGHTNESS:
    case PMF_V4L2_PROP_CONTRAST:
    case PMF_V4L2_PROP_SATURATION:
    case PMF_V4L2_PROP_HUE:
      // A value set while the device is closed is kept until it opens.
      if (PMF_V4L2_IS_OPEN(v4l2object)) {
        pmf_v4l2_set_attribute(v4l2object, pmf_v4l2_object_prop_to_cid(prop_id),
                               g_value_get_int(value));
      } else {
        const int i = control_index(prop_id);
        v4l2object->control_values[i] = g_value_get_int(value);
        // The bit marks the value as chosen, so that a kept 0 can be told from a control that was
        // never set.
        v4l2object->controls_set |= 1u << i;
      }
      return TRUE;
    case PMF_V4L2_PROP_NORM:
      // Only stored here; apply_tuner_settings passes it to the device at the next start.
      v4l2object->tv_norm = v4l2_std_id(g_value_get_enum(value));
      return TRUE;
    default:
      return FALSE;
  }
}

// The counterpart of the set helper, with the same FALSE result for unknown ids. Several
// properties have a real value only while the device is open and report a fallback otherwise.
gboolean pmf_v4l2_object_get_property_helper(PmfV4l2Object *v4l2object, guint prop_id,
                                             GValue *value, GParamSpec *) {
  switch (prop_id) {
    case PMF_V4L2_PROP_DEVICE:
      g_value_set_string(value, v4l2object->videodev);
      return TRUE;
    case PMF_V4L2_PROP_DEVICE_NAME: {
      const guchar *card = nullptr;
      // The name is known once the device has been queried, so reading this property on a closed
      // record opens the device for a moment. If that fails, the name is null.
      if (PMF_V4L2_IS_OPEN(v4l2object)) {
        card = v4l2object->vcap.card;
        g_value_set_string(value, reinterpret_cast<const gchar *>(card));
      } else if (pmf_v4l2_open(v4l2object)) {
        // g_value_set_string copies the text, so the result does not depend on the record after
        // the close below.
        g_value_set_string(value, reinterpret_cast<const gchar *>(v4l2object->vcap.card));
        pmf_v4l2_close(v4l2object);
      } else {
        g_value_set_string(value, NULL);
      }
      return TRUE;
    }
    case PMF_V4L2_PROP_DEVICE_FD:
      g_value_set_int(value, PMF_V4L2_IS_OPEN(v4l2object) ? v4l2object->video_fd : -1);
      return TRUE;
    case PMF_V4L2_PROP_FLAGS:
      // The mask keeps the bits that the flags type defines: 0x7 for capture, output and overlay,
      // 0x30 for the two VBI bits and 0x30000 for tuner and audio. Other capability bits have no
      // entry in that type and are dropped.
      g_value_set_flags(
          value, PMF_V4L2_IS_OPEN(v4l2object) ? v4l2object->vcap.capabilities & 0x30037u : 0u);
      return TRUE;
    case PMF_V4L2_PROP_BRIGHTNESS:
    case PMF_V4L2_PROP_CONTRAST:
    case PMF_V4L2_PROP_SATURATION:
    case PMF_V4L2_PROP_HUE: {
      // An open device is asked directly, and a closed one reports the kept value. If the read
      // fails or nothing was kept, |value| is left as the caller initialised it.
      gint v = 0;
      const int i = control_index(prop_id);
      if (PMF_V4L2_IS_OPEN(v4l2object)) {
        if (pmf_v4l2_get_attribute(v4l2object, pmf_v4l2_object_prop_to_cid(prop_id), &v))
          g_value_set_int(value, v);
      } else if (v4l2object->controls_set & (1u << i)) {
        g_value_set_int(value, v4l2object->control_values[i]);
      }
      return TRUE;
    }
    case PMF_V4L2_PROP_NORM:
      g_value_set_enum(value, gint(v4l2object->tv_norm));
      return TRUE;
    default:
      return FALSE;
  }
}

namespace {

// The device paths found by the last scan, shared by every class, and whether a scan ran.
GList *probed_devices = nullptr;
gboolean probed = FALSE;

}  // namespace

// The list is built at the first call and then kept for the life of the process, so callers must
// not free it. The lock stops two first calls from each building one.
const GList *pmf_v4l2_probe_get_properties(gpointer probe) {
  static GMutex lock;
  static GList *list = nullptr;
  g_mutex_lock(&lock);
  if (!list)
    list =
        g_list_append(nullptr, g_object_class_find_property(G_OBJECT_GET_CLASS(probe), "device"));
  g_mutex_unlock(&lock);
  return list;
}

// With |check| set this only reports the cached result; without it the devices are scanned again.
// The list stays owned by this file, and a new scan frees the old paths, so callers must not free
// them or hold on to them across a scan.
gboolean pmf_v4l2_class_probe_devices(gpointer, gboolean check, GList **klass_devices) {
  if (!check) {
    static const char *const bases[] = {"/dev/video", "/dev/v4l2/video"};
    g_list_free_full(std::exchange(probed_devices, nullptr), g_free);
    // Tries numbers 0 to 63 under both prefixes and lists at most one path per number: once
    // /dev/video0 is accepted, /dev/v4l2/video0 is not tried.
    for (int n = 0; n < 64; n++) {
      for (const char *base : bases) {
        gchar *device = g_strdup_printf("%s%d", base, n);
        struct stat st;
        bool listed = false;
        if (stat(device, &st) == 0 && S_ISCHR(st.st_mode)) {
          // O_NONBLOCK keeps the scan from waiting on a device. One that is busy does exist, so
          // EBUSY counts as found.
          const int fd = open(device, O_RDWR | O_NONBLOCK);
          if (fd > 0) {
            close(fd);
            listed = true;
          } else if (fd < 0 && errno == EBUSY) {
            listed = true;
          } else if (fd == 0) {
            close(fd);
          }
        }
        if (listed) {
          probed_devices = g_list_append(probed_devices, device);
          // The list now owns the string; leaving the loop here skips the g_free below, which is
          // for paths that were not listed.
          break;
        }
        g_free(device);
      }
    }
    probed = TRUE;
  }
  *klass_devices = probed_devices;
  // FALSE means that no scan has run yet, which differs from a scan that found nothing: that gives
  // TRUE with an empty list.
  return probed;
}

// Always scans again, even if a result is cached.
void pmf_v4l2_probe_probe_property(gpointer probe, guint prop_id, const GParamSpec *pspec,
                                   GList **klass_devices) {
  if (prop_id == PMF_V4L2_PROP_DEVICE)
    pmf_v4l2_class_probe_devices(G_OBJECT_GET_CLASS(probe), FALSE, klass_devices);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(probe, prop_id, pspec);
}

// TRUE as long as no scan has run. The check also stores the cached list in |klass_devices|, where
// pmf_v4l2_probe_get_values looks for it.
gboolean pmf_v4l2_probe_needs_probe(gpointer probe, guint prop_id, const GParamSpec *pspec,
                                    GList **klass_devices) {
  if (prop_id == PMF_V4L2_PROP_DEVICE)
    return !pmf_v4l2_class_probe_devices(G_OBJECT_GET_CLASS(probe), TRUE, klass_devices);
  G_OBJECT_WARN_INVALID_PROPERTY_ID(probe, prop_id, pspec);
  return FALSE;
}

// Turns the list already in |klass_devices| into an array without scanning, so a probe has to come
// first. An empty list gives null, not an empty array. The caller owns the array, whose strings
// are copies and survive a later scan.
GValueArray *pmf_v4l2_probe_get_values(gpointer probe, guint prop_id, const GParamSpec *pspec,
                                       GList **klass_devices) {
  if (prop_id != PMF_V4L2_PROP_DEVICE) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(probe, prop_id, pspec);
    return nullptr;
  }
  if (!*klass_devices)
    return nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *array = g_value_array_new(g_list_length(*klass_devices));
  for (GList *l = *klass_devices; l; l = l->next) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    g_value_set_string(&value, static_cast<const gchar *>(l->data));
    g_value_array_append(array, &value);
    // The array holds its own copy, so the local value is released on each turn.
    g_value_unset(&value);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return array;
}

namespace {

// Applies the stored norm, channel and frequency through the element's tuner interface.
void apply_tuner_settings(PmfV4l2Object *v4l2object) {
  PmfTuner *tuner = PMF_TUNER(v4l2object->element);
  // A norm of 0 skips this step and leaves the device's norm unchanged.
  if (v4l2object->tv_norm) {
    PmfTunerNorm *norm = pmf_v4l2_tuner_get_norm_by_std_id(v4l2object, v4l2object->tv_norm);
    PMF_DEBUG_OBJECT(v4l2object->element, "tv_norm=0x%" G_GINT64_MODIFIER "x, norm=%p",
                     (guint64)v4l2object->tv_norm, norm);
    if (norm) {
      pmf_tuner_set_norm(tuner, norm);
    } else if ((norm = pmf_tuner_get_norm(tuner))) {
      // The device doesn't offer the stored norm, so the record takes over the current one and
      // announces it; the property then shows what is really in use.
      v4l2object->tv_norm = pmf_v4l2_tuner_get_std_id_by_norm(v4l2object, norm);
      pmf_tuner_norm_changed(tuner, norm);
    }
  }
  PmfTunerChannel *channel = nullptr;
  // A stored name is looked up among the device's channels. If there is none, or it is unknown,
  // the device's current channel is used below and its label replaces the stored name.
  if (v4l2object->channel)
    channel = pmf_tuner_find_channel_by_name(tuner, v4l2object->channel);
  if (channel) {
    pmf_tuner_set_channel(tuner, channel);
  } else {
    channel = pmf_tuner_get_channel(tuner);
    // Without a channel there is nothing to tune, so the frequency step is skipped as well.
    if (!channel)
      return;
    g_free(v4l2object->channel);
    v4l2object->channel = g_strdup(channel->label);
    pmf_tuner_channel_changed(tuner, channel);
  }
  // The frequency comes last because it is set on the channel chosen above, and just for channels
  // that can be tuned.
  if (PMF_TUNER_CHANNEL_HAS_FLAG(channel, PMF_TUNER_CHANNEL_FREQUENCY)) {
    if (v4l2object->frequency != 0) {
      pmf_tuner_set_frequency(tuner, channel, v4l2object->frequency);
    } else {
      // With no stored frequency the device's own is adopted. If that is also 0, the record falls
      // back to 1000 and tunes to it, so a later start finds a nonzero value.
      v4l2object->frequency = pmf_tuner_get_frequency(tuner, channel);
      if (v4l2object->frequency == 0) {
        v4l2object->frequency = 1000;
        pmf_tuner_set_frequency(tuner, channel, v4l2object->frequency);
      }
    }
  }
}

}  // namespace

// Opening comes first because the later steps talk to the device. It is also the one step that can
// make start fail; the results of applying controls, tuner settings and overlay are not checked.
gboolean pmf_v4l2_object_start(PmfV4l2Object *v4l2object) {
  if (!pmf_v4l2_open(v4l2object))
    return FALSE;
  apply_kept_controls(v4l2object);
  // Elements without the tuner interface skip this, since apply_tuner_settings casts the element
  // to it.
  if (G_TYPE_CHECK_INSTANCE_TYPE(v4l2object->element, PMF_TYPE_TUNER))
    apply_tuner_settings(v4l2object);
  pmf_v4l2_xoverlay_start(v4l2object);
  return TRUE;
}

// Undoes start in reverse: the overlay is stopped while the device is still open. If closing
// fails, the function returns FALSE and keeps the format list.
gboolean pmf_v4l2_object_stop(PmfV4l2Object *v4l2object) {
  pmf_v4l2_xoverlay_stop(v4l2object);
  if (!pmf_v4l2_close(v4l2object))
    return FALSE;
  // The formats belong to the device just closed, and the path may change before the next start.
  clear_format_list(v4l2object);
  return TRUE;
}
