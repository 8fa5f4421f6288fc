// The device calls of the V4L2 device record: open and close with the enumerations, and the
// single requests.
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"

#include <fcntl.h>
#include <glib/gi18n-lib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "plugins-oskel/sys/v4l2/pmfv4l2colorbalance.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2src.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2tuner.h"

// Opens and closes the device and wraps its single ioctl requests for the other v4l2 sources.
// Opening checks the path, reads the capabilities, lists inputs, standards and controls as channel
// and norm objects in the device record, and finally adds the descriptor to the poll set; a
// failure on the way closes the descriptor and empties the lists. The request functions return
// FALSE when the device is not open or the ioctl fails, so they depend on a successful
// pmf_v4l2_open(). Frequencies cross this boundary in Hz and are converted to the device's units
// with the multiplicator of the current channel.
#define PMF_CAT_DEFAULT pmf_v4l2_debug

namespace {

// The kernel's names are fixed-size arrays; the copy stops at a zero byte or at the given size and
// is always terminated. The caller owns it through the out parameter, and the returned pointer is
// the same string.
const char *label_of(const guint8 *text, std::size_t size, gchar **owned) {
  *owned = g_strndup(reinterpret_cast<const gchar *>(text), size);
  return *owned;
}

// Inputs become tuner channels; a tuner input reads its tuner for the frequency range.
gboolean fill_channels(PmfV4l2Object *v4l2object) {
  PmfElement *e = v4l2object->element;
  // Indexes are tried from 0 until the driver answers EINVAL, which marks the end: with two
  // inputs, 0 and 1 succeed and 2 stops the loop. Another error makes the whole opening fail.
  for (guint32 n = 0;; n++) {
    struct v4l2_input input = {};
    input.index = n;
    if (ioctl(v4l2object->video_fd, VIDIOC_ENUMINPUT, &input) < 0) {
      if (errno == EINVAL)
        break;
      PMF_ELEMENT_ERROR(
          e, RESOURCE, SETTINGS,
          (_("Failed to query attributes of input %d in device %s"), n, v4l2object->videodev),
          ("Failed to get %d in input enumeration for %s. (%d - %s)", n, v4l2object->videodev,
           errno, strerror(errno)));
      return FALSE;
    }
    PMF_LOG_OBJECT(e, "   index:     %d", input.index);
    PMF_LOG_OBJECT(e, "   name:      '%s'", input.name);
    PMF_LOG_OBJECT(e, "   type:      %08x", input.type);
    PMF_LOG_OBJECT(e, "   audioset:  %08x", input.audioset);
    PMF_LOG_OBJECT(e, "   std:       %016" G_GINT64_MODIFIER "x", (guint64)input.std);
    PMF_LOG_OBJECT(e, "   status:    %08x", input.status);

    auto *v4l2channel =
        static_cast<PmfV4l2TunerChannel *>(g_object_new(PMF_TYPE_V4L2_TUNER_CHANNEL, NULL));
    PmfTunerChannel *channel = PMF_TUNER_CHANNEL(v4l2channel);
    gchar *label;
    label_of(input.name, sizeof input.name, &label);
    channel->label = label;
    channel->flags = PMF_TUNER_CHANNEL_INPUT;
    v4l2channel->index = n;
    if (input.type == V4L2_INPUT_TYPE_TUNER) {
      struct v4l2_tuner vtun = {};
      v4l2channel->tuner = input.tuner;
      channel->flags = PmfTunerChannelFlags(channel->flags | PMF_TUNER_CHANNEL_FREQUENCY);
      vtun.index = input.tuner;
      if (ioctl(v4l2object->video_fd, VIDIOC_G_TUNER, &vtun) < 0) {
        PMF_ELEMENT_ERROR(e, RESOURCE, SETTINGS,
                          (_("Failed to get setting of tuner %d on device '%s'."), input.tuner,
                           v4l2object->videodev),
                          ("system error: %s", g_strerror(errno)));
        // The channel is not in the list yet, so pmf_v4l2_empty_lists() would not reach it.
        g_object_unref(channel);
        return FALSE;
      }
      // V4L2 counts tuner frequencies in steps of 62.5 Hz if the tuner has the LOW capability and
      // of 62.5 kHz if not, so the factor to Hz is 62.5 or 62500. A lower limit of 704 without LOW
      // becomes 44000000 Hz.
      channel->freq_multiplicator = 62.5f * ((vtun.capability & V4L2_TUNER_CAP_LOW) ? 1 : 1000);
      channel->min_frequency = gulong(vtun.rangelow * channel->freq_multiplicator);
      channel->max_frequency = gulong(vtun.rangehigh * channel->freq_multiplicator);
      channel->min_signal = 0;
      channel->max_signal = 0xffff;
    }
    // The set is a bit mask. This test also guarantees that the search below ends, as it needs at
    // least one bit: 0x6 gives audio input 1.
    if (input.audioset) {
      // The lowest audio input of the set.
      v4l2channel->audio = 0;
      while (!(input.audioset & (1u << v4l2channel->audio)))
        v4l2channel->audio++;
      channel->flags = PmfTunerChannelFlags(channel->flags | PMF_TUNER_CHANNEL_AUDIO);
    }
    v4l2object->channels = g_list_prepend(v4l2object->channels, channel);
  }
  // Entries were prepended, which avoids walking the list each time; reversing restores the
  // device's order.
  v4l2object->channels = g_list_reverse(v4l2object->channels);
  return TRUE;
}

// Lists the standards in the same way as the inputs, except that ENOTTY ends the loop too: a
// device without standards gets an empty list, not an error.
gboolean fill_norms(PmfV4l2Object *v4l2object) {
  PmfElement *e = v4l2object->element;
  for (guint32 n = 0;; n++) {
    struct v4l2_standard standard = {};
    standard.index = n;
    standard.frameperiod.numerator = 1;
    if (ioctl(v4l2object->video_fd, VIDIOC_ENUMSTD, &standard) < 0) {
      if (errno == EINVAL || errno == ENOTTY)
        break;
      PMF_ELEMENT_ERROR(e, RESOURCE, SETTINGS,
                        (_("Failed to query norm on device '%s'."), v4l2object->videodev),
                        ("Failed to get attributes for norm %d on devide '%s'. (%d - %s)", n,
                         v4l2object->videodev, errno, strerror(errno)));
      return FALSE;
    }
    PMF_DEBUG_OBJECT(e, "    '%s', fps: %d / %d", standard.name, standard.frameperiod.denominator,
                     standard.frameperiod.numerator);
    auto *v4l2norm = static_cast<PmfV4l2TunerNorm *>(g_object_new(PMF_TYPE_V4L2_TUNER_NORM, NULL));
    PmfTunerNorm *norm = PMF_TUNER_NORM(v4l2norm);
    gchar *label;
    label_of(standard.name, sizeof standard.name, &label);
    norm->label = label;
    // The driver gives the duration of a frame, so the fraction is turned over: a period of
    // 1001/30000 s becomes 30000/1001 frames per second.
    pmf_value_set_fraction(&norm->framerate, standard.frameperiod.denominator,
                           standard.frameperiod.numerator);
    // A set of bits and not a running number, which is why pmf_v4l2_tuner_get_norm_by_std_id()
    // compares with a bitwise and.
    v4l2norm->index = standard.id;
    PMF_DEBUG_OBJECT(e, "index=%08x, label=%s", (unsigned int)v4l2norm->index, norm->label);
    v4l2object->norms = g_list_prepend(v4l2object->norms, norm);
  }
  v4l2object->norms = g_list_reverse(v4l2object->norms);
  return TRUE;
}

// Whether control |id| becomes a colour-balance channel; -1: skipped silently.
int control_kept(guint32 id) {
  switch (id) {
    case V4L2_CID_BRIGHTNESS:
    case V4L2_CID_CONTRAST:
    case V4L2_CID_SATURATION:
    case V4L2_CID_HUE:
    case V4L2_CID_BLACK_LEVEL:
    case V4L2_CID_AUTO_WHITE_BALANCE:
    case V4L2_CID_DO_WHITE_BALANCE:
    case V4L2_CID_RED_BALANCE:
    case V4L2_CID_BLUE_BALANCE:
    case V4L2_CID_GAMMA:
    case V4L2_CID_EXPOSURE:
    case V4L2_CID_AUTOGAIN:
    case V4L2_CID_GAIN:
    case V4L2_CID_SHARPNESS:
      return 1;
    // Flips and centring are offered through the video-orientation interface, so they do not
    // appear as colour-balance channels.
    case V4L2_CID_HFLIP:
    case V4L2_CID_VFLIP:
    case V4L2_CID_HCENTER:
    case V4L2_CID_VCENTER:
    case 0x9a0906:  // pan reset
    case 0x9a0907:  // tilt reset
      return -1;
    // The caller logs these as unhandled and skips them.
    default:
      return 0;
  }
}

// Walks two ranges of control ids, the standard ones from V4L2_CID_BASE and the private ones from
// V4L2_CID_PRIVATE_BASE, and keeps those that control_kept() accepts.
gboolean fill_controls(PmfV4l2Object *v4l2object) {
  PmfElement *e = v4l2object->element;
  for (guint32 n = V4L2_CID_BASE;; n++) {
    // The standard range ends with 0x980926; the next id is replaced by the first private one,
    // which is then queried in this same pass.
    if (n == 0x980927) {
      PMF_DEBUG_OBJECT(e, "checking private CIDs");
      n = V4L2_CID_PRIVATE_BASE;
    }
    PMF_DEBUG_OBJECT(e, "checking control %08x", n);
    struct v4l2_queryctrl control = {};
    control.id = n;
    if (ioctl(v4l2object->video_fd, VIDIOC_QUERYCTRL, &control) < 0) {
      if (errno == EINVAL) {
        // Standard ids may have gaps, so EINVAL there means just that this control is missing.
        // Private ids are taken as consecutive, and the first EINVAL among them ends the loop.
        if (n < V4L2_CID_PRIVATE_BASE) {
          PMF_DEBUG_OBJECT(e, "skipping control %08x", n);
          continue;
        }
        PMF_DEBUG_OBJECT(e, "controls finished");
        break;
      }
      PMF_ELEMENT_ERROR(
          e, RESOURCE, SETTINGS,
          (_("Failed getting controls attributes on device '%s'."), v4l2object->videodev),
          ("Failed querying control %d on device '%s'. (%d - %s)", n, v4l2object->videodev, errno,
           strerror(errno)));
      return FALSE;
    }
    if (control.flags & V4L2_CTRL_FLAG_DISABLED) {
      PMF_DEBUG_OBJECT(e, "skipping disabled control");
      continue;
    }
    // Private ids always count as unhandled: they are walked and logged but never become channels.
    const int kept = n < V4L2_CID_PRIVATE_BASE ? control_kept(n) : 0;
    if (kept < 0)
      continue;
    if (kept == 0) {
      PMF_DEBUG_OBJECT(e, "ControlID %s (%x) unhandled, FIXME", control.name, n);
      continue;
    }
    PMF_DEBUG_OBJECT(e, "Adding ControlID %s (%x)", control.name, n);
    auto *v4l2channel = static_cast<PmfV4l2ColorBalanceChannel *>(
        g_object_new(PMF_TYPE_V4L2_COLOR_BALANCE_CHANNEL, NULL));
    PmfColorBalanceChannel *channel = PMF_COLOR_BALANCE_CHANNEL(v4l2channel);
    gchar *label;
    label_of(control.name, sizeof control.name, &label);
    channel->label = label;
    v4l2channel->id = n;
    switch (control.type) {
      case V4L2_CTRL_TYPE_INTEGER:
        channel->min_value = control.minimum;
        channel->max_value = control.maximum;
        break;
      case V4L2_CTRL_TYPE_BOOLEAN:
        channel->min_value = 0;
        channel->max_value = 1;
        break;
      // Other types, such as menus, are still listed, but with an empty range of 0 to 0.
      default:
        PMF_DEBUG_OBJECT(e, "Control with non supported type %s (%x), type=%d", control.name, n,
                         control.type);
        channel->min_value = channel->max_value = 0;
        break;
    }
    v4l2object->colors = g_list_prepend(v4l2object->colors, channel);
  }
  v4l2object->colors = g_list_reverse(v4l2object->colors);
  return TRUE;
}

gboolean fill_lists(PmfV4l2Object *v4l2object) {
  PMF_DEBUG_OBJECT(v4l2object->element, "getting enumerations");
  // Stops at the first list that fails. Lists filled up to then stay in the record, and
  // pmf_v4l2_open() empties them on its error path.
  return fill_channels(v4l2object) && fill_norms(v4l2object) && fill_controls(v4l2object);
}

// The frequency multiplicator of the element's current tuner channel (62500 when it has none).
gfloat current_multiplicator(PmfV4l2Object *v4l2object) {
  // 62500 Hz is the V4L2 step for tuners without the LOW capability, used when the element has no
  // tuner interface or no current channel.
  if (!PMF_IS_TUNER(v4l2object->element))
    return 62500.0f;
  PmfTunerChannel *channel = pmf_tuner_get_channel(PMF_TUNER(v4l2object->element));
  return channel ? channel->freq_multiplicator : 62500.0f;
}

}  // namespace

// The answer is stored in the record, where pmf_v4l2_open() and has_tuner() look at it later.
gboolean pmf_v4l2_get_capabilities(PmfV4l2Object *v4l2object) {
  PmfElement *e = v4l2object->element;
  PMF_DEBUG_OBJECT(e, "getting capabilities");
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  if (ioctl(v4l2object->video_fd, VIDIOC_QUERYCAP, &v4l2object->vcap) < 0) {
    PMF_ELEMENT_ERROR(e, RESOURCE, SETTINGS,
                      (_("Error getting capabilities for device '%s': It isn't a v4l2 driver. "
                         "Check if it is a v4l1 driver."),
                       v4l2object->videodev),
                      ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  PMF_LOG_OBJECT(e, "driver:      '%s'", v4l2object->vcap.driver);
  PMF_LOG_OBJECT(e, "card:        '%s'", v4l2object->vcap.card);
  PMF_LOG_OBJECT(e, "bus_info:    '%s'", v4l2object->vcap.bus_info);
  PMF_LOG_OBJECT(e, "version:     %08x", v4l2object->vcap.version);
  PMF_LOG_OBJECT(e, "capabilites: %08x", v4l2object->vcap.capabilities);
  return TRUE;
}

gboolean pmf_v4l2_open(PmfV4l2Object *v4l2object) {
  PmfElement *e = v4l2object->element;
  PMF_DEBUG_OBJECT(e, "Trying to open device %s", v4l2object->videodev);
  // A second opening is refused, since it would overwrite the descriptor in use and fill the lists
  // twice.
  if (PMF_V4L2_IS_OPEN(v4l2object)) {
    PMF_ELEMENT_ERROR(e, RESOURCE, SETTINGS, (_("Device is open.")), (NULL));
    return FALSE;
  }
  if (PMF_V4L2_IS_ACTIVE(v4l2object)) {
    PMF_ELEMENT_ERROR(e, RESOURCE, SETTINGS, (NULL), ("Device is in streaming mode"));
    return FALSE;
  }
  if (!v4l2object->videodev)
    v4l2object->videodev = g_strdup("/dev/video");

  struct stat st;
  // The path is checked before it is opened, so a missing node and a node that is no character
  // device get their own messages and the latter is never opened.
  if (stat(v4l2object->videodev, &st) == -1) {
    PMF_ELEMENT_ERROR(e, RESOURCE, NOT_FOUND,
                      (_("Cannot identify device '%s'."), v4l2object->videodev),
                      ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  if (!S_ISCHR(st.st_mode)) {
    PMF_ELEMENT_ERROR(e, RESOURCE, NOT_FOUND,
                      (_("This isn't a device '%s'."), v4l2object->videodev),
                      ("system error: %s", g_strerror(ENODEV)));
    return FALSE;
  }
  v4l2object->video_fd = open(v4l2object->videodev, O_RDWR);
  if (!PMF_V4L2_IS_OPEN(v4l2object)) {
    // errno has a meaning only if open() itself failed; a descriptor that the macro rejects for
    // another reason is reported as EBADF.
    const int error = v4l2object->video_fd < 0 ? errno : EBADF;
    PMF_ELEMENT_ERROR(
        e, RESOURCE, OPEN_READ_WRITE,
        (_("Could not open device '%s' for reading and writing."), v4l2object->videodev),
        ("system error: %s", g_strerror(error)));
    goto error;
  }
  v4l2object->can_poll_device = TRUE;
  if (!pmf_v4l2_get_capabilities(v4l2object))
    goto error;
  // The capture capability is demanded of the video source alone; other elements that use this
  // record are not tested for it.
  if (PMF_IS_V4L2SRC(e) && !(v4l2object->vcap.capabilities & V4L2_CAP_VIDEO_CAPTURE)) {
    PMF_ELEMENT_ERROR(e, RESOURCE, NOT_FOUND,
                      (_("Device '%s' is not a capture device."), v4l2object->videodev),
                      ("Capabilities: 0x%x", v4l2object->vcap.capabilities));
    goto error;
  }
  if (!fill_lists(v4l2object))
    goto error;
  PMF_INFO_OBJECT(e, "Opened device '%s' (%s) successfully", v4l2object->vcap.card,
                  v4l2object->videodev);
  // Done last, when nothing can fail any more, so the error path below has no poll entry to
  // remove.
  v4l2object->pollfd.fd = v4l2object->video_fd;
  pmf_poll_add_fd(v4l2object->poll, &v4l2object->pollfd);
  pmf_poll_fd_ctl_read(v4l2object->poll, &v4l2object->pollfd, TRUE);
  return TRUE;

// Reached from any failure after the open() call. Setting the descriptor to -1 marks the record as
// closed, so a later opening can start afresh.
error:
  if (v4l2object->video_fd >= 0) {
    PMF_DEBUG_OBJECT(e, "Error with open, closing %d", v4l2object->video_fd);
    close(v4l2object->video_fd);
  }
  v4l2object->video_fd = -1;
  pmf_v4l2_empty_lists(v4l2object);
  return FALSE;
}

// Refused while the device is streaming: capture has to be stopped first.
gboolean pmf_v4l2_close(PmfV4l2Object *v4l2object) {
  PmfElement *e = v4l2object->element;
  PMF_DEBUG_OBJECT(e, "Trying to close %s", v4l2object->videodev);
  if (!PMF_V4L2_IS_OPEN(v4l2object)) {
    PMF_ELEMENT_ERROR(e, RESOURCE, SETTINGS, (_("Device is not open.")), (NULL));
    return FALSE;
  }
  if (PMF_V4L2_IS_ACTIVE(v4l2object)) {
    PMF_ELEMENT_ERROR(e, RESOURCE, SETTINGS, (NULL), ("Device is in streaming mode"));
    return FALSE;
  }
  close(v4l2object->video_fd);
  pmf_poll_remove_fd(v4l2object->poll, &v4l2object->pollfd);
  // Resets the entry, so that it no longer carries the number of the closed descriptor, which the
  // system may hand out again.
  pmf_poll_fd_init(&v4l2object->pollfd);
  v4l2object->video_fd = -1;
  pmf_v4l2_empty_lists(v4l2object);
  return TRUE;
}

// Each list pointer is cleared before its objects are released, so the record never points to a
// freed list and a second call finds nothing to free. Channels and norms handed out earlier remain
// valid only for holders of their own reference.
void pmf_v4l2_empty_lists(PmfV4l2Object *v4l2object) {
  PMF_DEBUG_OBJECT(v4l2object->element, "deleting enumerations");
  g_list_free_full(std::exchange(v4l2object->channels, nullptr), g_object_unref);
  g_list_free_full(std::exchange(v4l2object->norms, nullptr), g_object_unref);
  g_list_free_full(std::exchange(v4l2object->colors, nullptr), g_object_unref);
}

gboolean pmf_v4l2_get_norm(PmfV4l2Object *v4l2object, v4l2_std_id *norm) {
  PMF_DEBUG_OBJECT(v4l2object->element, "getting norm");
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  if (ioctl(v4l2object->video_fd, VIDIOC_G_STD, norm) < 0) {
    // Logged at debug level and not posted as a warning, unlike a failure to set the standard.
    PMF_DEBUG_OBJECT(v4l2object->element, "Failed to get the current norm for device %s",
                     v4l2object->videodev);
    return FALSE;
  }
  return TRUE;
}

gboolean pmf_v4l2_set_norm(PmfV4l2Object *v4l2object, v4l2_std_id norm) {
  PMF_DEBUG_OBJECT(v4l2object->element, "trying to set norm to %" G_GINT64_MODIFIER "x",
                   (guint64)norm);
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  if (ioctl(v4l2object->video_fd, VIDIOC_S_STD, &norm) < 0) {
    PMF_ELEMENT_WARNING(v4l2object->element, RESOURCE, SETTINGS,
                        (_("Failed to set norm for device '%s'."), v4l2object->videodev),
                        ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}

// The result is in Hz: a device value of 1600 with the multiplicator 62500 gives 100000000. On
// failure the caller's variable keeps its value.
gboolean pmf_v4l2_get_frequency(PmfV4l2Object *v4l2object, gint tunernum, gulong *frequency) {
  PMF_DEBUG_OBJECT(v4l2object->element, "getting current tuner frequency");
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  struct v4l2_frequency freq = {};
  freq.tuner = tunernum;
  if (ioctl(v4l2object->video_fd, VIDIOC_G_FREQUENCY, &freq) < 0) {
    PMF_ELEMENT_WARNING(
        v4l2object->element, RESOURCE, SETTINGS,
        (_("Failed to get current tuner frequency for device '%s'."), v4l2object->videodev),
        ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  *frequency = gulong(freq.frequency * current_multiplicator(v4l2object));
  return TRUE;
}

gboolean pmf_v4l2_set_frequency(PmfV4l2Object *v4l2object, gint tunernum, gulong frequency) {
  PMF_DEBUG_OBJECT(v4l2object->element, "setting current tuner frequency to %lu", frequency);
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  struct v4l2_frequency freq = {};
  freq.tuner = tunernum;
  // Fills in the tuner's type; the answer does not matter.
  (void)ioctl(v4l2object->video_fd, VIDIOC_G_FREQUENCY, &freq);
  // Has to follow the query above, which overwrites the whole structure including the frequency.
  // The division drops any fraction of a step: 100030000 Hz at 62500 per step is 1600.48 and is
  // sent as 1600.
  freq.frequency = guint32(gfloat(frequency) / current_multiplicator(v4l2object));
  if (ioctl(v4l2object->video_fd, VIDIOC_S_FREQUENCY, &freq) < 0) {
    PMF_ELEMENT_WARNING(v4l2object->element, RESOURCE, SETTINGS,
                        (_("Failed to set current tuner frequency for device '%s' to %lu Hz."),
                         v4l2object->videodev, frequency),
                        ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}

// Reads the whole tuner record and passes on its signal field without scaling.
gboolean pmf_v4l2_signal_strength(PmfV4l2Object *v4l2object, gint tunernum, gulong *signal) {
  PMF_DEBUG_OBJECT(v4l2object->element, "trying to get signal strength");
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  struct v4l2_tuner tuner = {};
  tuner.index = tunernum;
  if (ioctl(v4l2object->video_fd, VIDIOC_G_TUNER, &tuner) < 0) {
    PMF_ELEMENT_WARNING(v4l2object->element, RESOURCE, SETTINGS,
                        (_("Failed to get signal strength for device '%s'."), v4l2object->videodev),
                        ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  *signal = tuner.signal;
  return TRUE;
}

// Takes a V4L2 control id as the attribute number. The value is written only on success, which the
// orientation getters rely on.
gboolean pmf_v4l2_get_attribute(PmfV4l2Object *v4l2object, int attribute_num, int *value) {
  PMF_DEBUG_OBJECT(v4l2object->element, "getting value of attribute %d", attribute_num);
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  struct v4l2_control control = {};
  control.id = attribute_num;
  if (ioctl(v4l2object->video_fd, VIDIOC_G_CTRL, &control) < 0) {
    PMF_ELEMENT_WARNING(v4l2object->element, RESOURCE, SETTINGS,
                        (_("Failed to get value for control %d on device '%s'."), attribute_num,
                         v4l2object->videodev),
                        ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  *value = control.value;
  return TRUE;
}

// Sends the value as given, with no comparison to the control's range here.
gboolean pmf_v4l2_set_attribute(PmfV4l2Object *v4l2object, int attribute_num, const int value) {
  PMF_DEBUG_OBJECT(v4l2object->element, "setting value of attribute %d to %d", attribute_num,
                   value);
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  struct v4l2_control control = {};
  control.id = attribute_num;
  control.value = value;
  if (ioctl(v4l2object->video_fd, VIDIOC_S_CTRL, &control) < 0) {
    PMF_ELEMENT_WARNING(v4l2object->element, RESOURCE, SETTINGS,
                        (_("Failed to set value %d for control %d on device '%s'."), value,
                         attribute_num, v4l2object->videodev),
                        ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}

namespace {

// Uses the capabilities stored at opening. The input and output calls below ask it whether a
// failure deserves a warning; on a device without a tuner they just return FALSE.
bool has_tuner(PmfV4l2Object *v4l2object) {
  return v4l2object->vcap.capabilities & V4L2_CAP_TUNER;
}

}  // namespace

gboolean pmf_v4l2_get_input(PmfV4l2Object *v4l2object, gint *input) {
  PMF_DEBUG_OBJECT(v4l2object->element, "trying to get input");
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  // The request works on a local variable, so the caller's value is untouched if it fails.
  gint n = 0;
  if (ioctl(v4l2object->video_fd, VIDIOC_G_INPUT, &n) < 0) {
    if (has_tuner(v4l2object))
      PMF_ELEMENT_WARNING(v4l2object->element, RESOURCE, SETTINGS,
                          (_("Failed to get current input on device '%s'. May be it is a radio "
                             "device"),
                           v4l2object->videodev),
                          ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  *input = n;
  PMF_DEBUG_OBJECT(v4l2object->element, "input: %d", n);
  return TRUE;
}

// The driver may write to the variable it is given; that is the parameter's own copy, so the
// caller does not see it.
gboolean pmf_v4l2_set_input(PmfV4l2Object *v4l2object, gint input) {
  PMF_DEBUG_OBJECT(v4l2object->element, "trying to set input to %d", input);
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  if (ioctl(v4l2object->video_fd, VIDIOC_S_INPUT, &input) < 0) {
    if (has_tuner(v4l2object))
      PMF_ELEMENT_WARNING(v4l2object->element, RESOURCE, SETTINGS,
                          (_("Failed to set input %d on device %s."), input, v4l2object->videodev),
                          ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}

// The counterpart of pmf_v4l2_get_input() for output devices, with the same parameters and the
// same rule that a failure leaves the result unwritten.
gboolean pmf_v4l2_get_output(PmfV4l2Object *v4l2object, gint *output) {
  PMF_DEBUG_OBJECT(v4l2object->element, "trying to get output");
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  gint n = 0;
  if (ioctl(v4l2object->video_fd, VIDIOC_G_OUTPUT, &n) < 0) {
    if (has_tuner(v4l2object))
      PMF_ELEMENT_WARNING(v4l2object->element, RESOURCE, SETTINGS,
                          (_("Failed to get current output on device '%s'. May be it is a radio "
                             "device"),
                           v4l2object->videodev),
                          ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  *output = n;
  PMF_DEBUG_OBJECT(v4l2object->element, "output: %d", n);
  return TRUE;
}

// Mirrors pmf_v4l2_set_input(), including the warning that is limited to devices with a tuner.
gboolean pmf_v4l2_set_output(PmfV4l2Object *v4l2object, gint output) {
  PMF_DEBUG_OBJECT(v4l2object->element, "trying to set output to %d", output);
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  if (ioctl(v4l2object->video_fd, VIDIOC_S_OUTPUT, &output) < 0) {
    if (has_tuner(v4l2object))
      PMF_ELEMENT_WARNING(
          v4l2object->element, RESOURCE, SETTINGS,
          (_("Failed to set output %d on device %s."), output, v4l2object->videodev),
          ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}
