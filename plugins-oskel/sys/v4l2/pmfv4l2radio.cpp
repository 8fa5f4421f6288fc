// "v4l2radio": tuning and muting a Video4Linux2 radio device.
#include "plugins-oskel/sys/v4l2/pmfv4l2radio.h"

#include <glib/gi18n-lib.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/interfaces/tuner.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "plugins-oskel/sys/v4l2/pmfv4l2tuner.h"
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"

PMF_DEBUG_CATEGORY_STATIC(v4l2radio_debug);
#define PMF_CAT_DEFAULT v4l2radio_debug

namespace {

constexpr const char *kDefaultDevice = "/dev/radio0";
// Band limits and default in Hz: 87.5 MHz to 108 MHz, starting at 100 MHz. The "frequency"
// property uses them as its declared range, and set_defaults falls back to the lower limit.
constexpr gint kMinFrequency = 87500000, kMaxFrequency = 108000000, kDefaultFrequency = 100000000;

enum { PROP_0, PROP_DEVICE, PROP_FREQUENCY };

PmfV4l2Radio *as_radio(gpointer object) {
  return reinterpret_cast<PmfV4l2Radio *>(object);
}

// Filled in pmf_v4l2radio_class_init; radio_dispose and radio_finalize chain up through it.
gpointer parent_class_ptr = nullptr;

// Reports input 0 without asking the device, because fill_channel_list creates a single channel
// with index 0. A non-empty channel list is the sign that this setup was done, so an open device
// without channels gives a warning and FALSE.
gboolean radio_get_input(PmfV4l2Object *v4l2object, gint *input) {
  PMF_DEBUG_OBJECT(v4l2object->element, "trying to get radio input");
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  if (!v4l2object->channels) {
    PMF_ELEMENT_WARNING(v4l2object->element, RESOURCE, SETTINGS,
                        (_("Failed to get radio input on device '%s'. "), v4l2object->videodev),
                        ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  *input = 0;
  PMF_DEBUG_OBJECT(v4l2object->element, "input: %d", 0);
  return TRUE;
}

// A radio has no inputs to switch between, so no device call is made: the request succeeds once
// the device is open and its channel exists, and the value of input is used only in messages.
gboolean radio_set_input(PmfV4l2Object *v4l2object, gint input) {
  PMF_DEBUG_OBJECT(v4l2object->element, "trying to set input to %d", input);
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  if (!v4l2object->channels) {
    PMF_ELEMENT_WARNING(v4l2object->element, RESOURCE, SETTINGS,
                        (_("Failed to set input %d on device %s."), input, v4l2object->videodev),
                        ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}

// --- interfaces ---

gboolean radio_iface_supported(PmfImplementsInterface *, GType iface_type) noexcept {
  return iface_type == PMF_TYPE_TUNER;
}

void implements_init(gpointer g_iface, gpointer) noexcept {
  auto *klass = static_cast<PmfImplementsInterfaceClass *>(g_iface);
  klass->supported = radio_iface_supported;
}

PmfV4l2Object *device_of(gpointer element) {
  return as_radio(element)->v4l2object;
}

void tuner_init(gpointer g_iface, gpointer) noexcept {
  auto *klass = static_cast<PmfTunerClass *>(g_iface);
  pmf::v4l2::install_tuner<device_of>(klass);
}

void property_probe_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfPropertyProbeInterface *>(g_iface);
  // The devices found are kept in the class record, so all radio elements of this class share one
  // list.
  pmf::v4l2::install_property_probe<PmfV4l2RadioClass>(iface);
}

PmfURIType uri_get_type() noexcept {
  return PMF_URI_SRC;
}

gchar **uri_get_protocols() noexcept {
  // Static and NULL-terminated: the caller receives this array itself, not a copy, so it has to
  // outlive the call and must not be freed.
  static const gchar *protocols[] = {"radio", nullptr};
  return const_cast<gchar **>(protocols);
}

const gchar *uri_get_uri(PmfURIHandler *handler) noexcept {
  PmfV4l2Radio *self = as_radio(handler);
  gulong frequency = 0;
  // The URI shows the frequency read from tuner 0, not the stored one. Without a device path, or
  // when the read fails, the bare scheme is returned, which uri_set_uri refuses.
  if (self->v4l2object->videodev && pmf_v4l2_get_frequency(self->v4l2object, 0, &frequency)) {
    gchar mhz[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(mhz, sizeof mhz, "%4.1f", frequency / 1e6);
    gchar uri[20];
    g_snprintf(uri, sizeof uri, "radio://%s", mhz);
    // The caller gets a const string it does not free, so the text in the local buffer is
    // interned: it stays valid for the life of the process, and equal frequencies share one copy.
    return g_intern_string(uri);
  }
  return "radio://";
}

gboolean uri_set_uri(PmfURIHandler *handler, const gchar *uri) noexcept {
  if (g_str_equal(uri, "radio://"))
    return FALSE;
  if (strlen(uri) < 8)
    return FALSE;
  gchar *end = nullptr;
  // g_ascii_strtod reports a range error only through errno and does not clear it on success, so
  // an old value would look like a failure.
  errno = 0;
  const gdouble mhz = g_ascii_strtod(uri + 8, &end);
  if (errno || end == uri + 8 || *end != '\0')
    return FALSE;
  g_object_set(handler, "frequency", gint(mhz * 1e6), NULL);
  return TRUE;
}

void uri_handler_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = uri_get_type;
  iface->get_protocols = uri_get_protocols;
  iface->get_uri = uri_get_uri;
  iface->set_uri = uri_set_uri;
}

}  // namespace

// The macro names the interface init functions, so they must stand above it. It also declares
// pmf_v4l2radio_init, pmf_v4l2radio_class_init and the parent class pointer, which are used
// further down.
G_DEFINE_TYPE_WITH_CODE(PmfV4l2Radio, pmf_v4l2radio, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, uri_handler_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TUNER, tuner_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_PROPERTY_PROBE, property_probe_init))

namespace {

// The radio's one tuner channel, from tuner 0 of the device.
gboolean fill_channel_list(PmfV4l2Radio *self) {
  // Needs the device open. Each failure posts an element error and returns FALSE, which makes the
  // change from NULL to READY fail.
  PmfV4l2Object *v4l2object = self->v4l2object;
  PMF_DEBUG_OBJECT(self, "getting audio enumeration");
  PMF_DEBUG_OBJECT(self, "  audio input");
  if (!PMF_V4L2_IS_OPEN(v4l2object)) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS, (_("Device is not open.")), (NULL));
    return FALSE;
  }
  struct v4l2_capability vc = {};
  if (ioctl(v4l2object->video_fd, VIDIOC_QUERYCAP, &vc) < 0) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                      (_("Error getting capabilities for device '%s'."), v4l2object->videodev),
                      ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  // No system call failed here, so errno says nothing useful; the message is given the text of
  // ENOTTY instead.
  if (!(vc.capabilities & V4L2_CAP_TUNER)) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                      (_("Device '%s' is not a tuner."), v4l2object->videodev),
                      ("system error: %s", g_strerror(ENOTTY)));
    return FALSE;
  }
  struct v4l2_tuner vtun = {};
  vtun.index = 0;
  if (ioctl(v4l2object->video_fd, VIDIOC_G_TUNER, &vtun) < 0) {
    PMF_ELEMENT_ERROR(
        self, RESOURCE, SETTINGS,
        (_("Failed to get settings of tuner %d on device '%s'."), 0, v4l2object->videodev),
        ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  PMF_DEBUG_OBJECT(self, "index:     %d", vtun.index);
  PMF_DEBUG_OBJECT(self, "name:      '%s'", vtun.name);
  PMF_DEBUG_OBJECT(self, "type:      %d", vtun.type);
  PMF_DEBUG_OBJECT(self, "caps:      %x", vtun.capability);
  PMF_DEBUG_OBJECT(self, "rlow:      %u", vtun.rangelow);
  PMF_DEBUG_OBJECT(self, "rhigh:     %u", vtun.rangehigh);
  PMF_DEBUG_OBJECT(self, "audmode:   %x", vtun.audmode);

  auto *v4l2channel =
      static_cast<PmfV4l2TunerChannel *>(g_object_new(PMF_TYPE_V4L2_TUNER_CHANNEL, NULL));
  PmfTunerChannel *channel = PMF_TUNER_CHANNEL(v4l2channel);
  // The name is a fixed-size array. g_strndup stops at the terminator or at the array's end, so
  // the label is terminated even if the name fills the whole array.
  channel->label = g_strndup(reinterpret_cast<const gchar *>(vtun.name), sizeof vtun.name);
  // set_defaults tunes only a channel that carries the frequency flag.
  channel->flags = PmfTunerChannelFlags(PMF_TUNER_CHANNEL_FREQUENCY | PMF_TUNER_CHANNEL_AUDIO);
  v4l2channel->index = 0;
  v4l2channel->tuner = 0;
  // V4L2 counts tuner frequencies in steps of 62.5 Hz when V4L2_TUNER_CAP_LOW is set and of 62.5
  // kHz otherwise; the factor turns them into Hz. A rangelow of 1400000 with the flag, or 1400
  // without it, gives 87500000 Hz.
  channel->freq_multiplicator = 62.5f * ((vtun.capability & V4L2_TUNER_CAP_LOW) ? 1 : 1000);
  channel->min_frequency = gulong(vtun.rangelow * channel->freq_multiplicator);
  channel->max_frequency = gulong(vtun.rangehigh * channel->freq_multiplicator);
  channel->min_signal = 0;
  channel->max_signal = 0xffff;
  // The list takes over the reference from g_object_new. From here on radio_get_input and
  // radio_set_input succeed while the device is open.
  v4l2object->channels = g_list_prepend(v4l2object->channels, channel);
  PMF_DEBUG_OBJECT(self, "done");
  return TRUE;
}

// Brings the stored settings and the device into line after opening: a stored value is applied to
// the device, and a missing one is read back from it. It returns TRUE on every path, so it does
// not make the start fail.
gboolean set_defaults(PmfV4l2Radio *self) {
  PmfV4l2Object *v4l2object = self->v4l2object;
  PmfTuner *tuner = PMF_TUNER(self);
  PmfTunerChannel *channel = nullptr;
  if (v4l2object->channel)
    channel = pmf_tuner_find_channel_by_name(tuner, v4l2object->channel);
  if (channel) {
    pmf_tuner_set_channel(tuner, channel);
  } else {
    // No channel was stored, or its label matches none, so the current channel is adopted and its
    // label replaces the stored one.
    channel = pmf_tuner_get_channel(tuner);
    if (!channel)
      return TRUE;
    g_free(v4l2object->channel);
    v4l2object->channel = g_strdup(channel->label);
    pmf_tuner_channel_changed(tuner, channel);
  }
  if (!PMF_TUNER_CHANNEL_HAS_FLAG(channel, PMF_TUNER_CHANNEL_FREQUENCY))
    return TRUE;
  // A stored frequency wins over the one the device holds. pmf_v4l2radio_init presets 100 MHz, so
  // a new element normally takes this branch.
  if (v4l2object->frequency != 0) {
    pmf_tuner_set_frequency(tuner, channel, v4l2object->frequency);
  } else {
    v4l2object->frequency = pmf_tuner_get_frequency(tuner, channel);
    // The device reported no frequency either, so the tuner is put at the bottom of the band, 87.5
    // MHz.
    if (v4l2object->frequency == 0) {
      v4l2object->frequency = kMinFrequency;
      pmf_tuner_set_frequency(tuner, channel, v4l2object->frequency);
    }
  }
  return TRUE;
}

gboolean radio_start(PmfV4l2Radio *self) {
  // The order matters: the channel list is read through the open descriptor, and the defaults need
  // the channel. The chain stops at the first step that fails.
  return pmf_v4l2_open(self->v4l2object) && fill_channel_list(self) && set_defaults(self);
}

// Mutes (TRUE) or unmutes the device's audio.
gboolean set_mute_on(PmfV4l2Radio *self, gboolean on) {
  PmfV4l2Object *v4l2object = self->v4l2object;
  PMF_DEBUG_OBJECT(self, "setting current tuner mute state: %d", on);
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  PMF_DEBUG_OBJECT(self, "radio fd: %d", v4l2object->video_fd);
  struct v4l2_control vctrl = {};
  vctrl.id = V4L2_CID_AUDIO_MUTE;
  vctrl.value = on ? 1 : 0;
  const int res = ioctl(v4l2object->video_fd, VIDIOC_S_CTRL, &vctrl);
  PMF_DEBUG_OBJECT(self, "mute state change result: %d", res);
  if (res < 0) {
    PMF_ELEMENT_WARNING(self, RESOURCE, SETTINGS,
                        (_("Failed to change mute state for device '%s'."), v4l2object->videodev),
                        ("system error: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}

// The device is opened on the way to READY and stopped on the way to NULL. Sound is switched on
// when entering PLAYING and off when leaving it; the changes between READY and PAUSED need no
// device work.
PmfStateChangeReturn radio_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfV4l2Radio *self = as_radio(element);
  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY:
      return radio_start(self) ? PMF_STATE_CHANGE_SUCCESS : PMF_STATE_CHANGE_FAILURE;
    case PMF_STATE_CHANGE_READY_TO_NULL:
      return pmf_v4l2_object_stop(self->v4l2object) ? PMF_STATE_CHANGE_SUCCESS
                                                    : PMF_STATE_CHANGE_FAILURE;
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING:
      return set_mute_on(self, FALSE) ? PMF_STATE_CHANGE_SUCCESS : PMF_STATE_CHANGE_FAILURE;
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      return set_mute_on(self, TRUE) ? PMF_STATE_CHANGE_SUCCESS : PMF_STATE_CHANGE_FAILURE;
    default:
      return PMF_STATE_CHANGE_SUCCESS;
  }
}

void radio_set_property(GObject *object, guint prop_id, const GValue *value,
                        GParamSpec *pspec) noexcept {
  PmfV4l2Object *v4l2object = as_radio(object)->v4l2object;
  switch (prop_id) {
    case PROP_DEVICE:
      g_free(v4l2object->videodev);
      // May be NULL when the property is set to NULL, which is why uri_get_uri checks the path.
      v4l2object->videodev = g_value_dup_string(value);
      break;
    case PROP_FREQUENCY: {
      const gint frequency = g_value_get_int(value);
      if (frequency >= kMinFrequency && frequency <= kMaxFrequency) {
        // Stored before tuning, and the result of the device call is not examined: with the device
        // closed, the value waits here until set_defaults applies it at the next start.
        v4l2object->frequency = gulong(frequency);
        pmf_v4l2_set_frequency(v4l2object, 0, v4l2object->frequency);
      }
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void radio_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfV4l2Object *v4l2object = as_radio(object)->v4l2object;
  switch (prop_id) {
    case PROP_DEVICE:
      g_value_set_string(value, v4l2object->videodev);
      break;
    case PROP_FREQUENCY:
      // The reading goes straight into the stored frequency, so a later start tunes to the station
      // last read from the device.
      if (pmf_v4l2_get_frequency(v4l2object, 0, &v4l2object->frequency))
        g_value_set_int(value, gint(v4l2object->frequency));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void radio_dispose(GObject *object) noexcept {
  PmfV4l2Object *v4l2object = as_radio(object)->v4l2object;
  // The device may still be open if the element never went back to NULL. Only the descriptor is
  // closed here; the record stays until radio_finalize, since a disposed object can still be
  // reached.
  if (PMF_V4L2_IS_OPEN(v4l2object))
    pmf_v4l2_close(v4l2object);
  G_OBJECT_CLASS(parent_class_ptr)->dispose(object);
}

void radio_finalize(GObject *object) noexcept {
  // The record must go before chaining up, because the parent's finalize ends with the instance's
  // memory being released.
  pmf_v4l2_object_destroy(as_radio(object)->v4l2object);
  G_OBJECT_CLASS(parent_class_ptr)->finalize(object);
}

}  // namespace

static void pmf_v4l2radio_class_init(PmfV4l2RadioClass *klass) {
  parent_class_ptr = pmf_v4l2radio_parent_class;
  if (!v4l2radio_debug)
    PMF_DEBUG_CATEGORY_INIT(v4l2radio_debug, "v4l2radio", 0, "V4l2 radio element");
  pmf_v4l2_debug_init();
  klass->v4l2_class_devices = nullptr;

  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = radio_set_property;
  gobject_class->get_property = radio_get_property;
  gobject_class->dispose = radio_dispose;
  gobject_class->finalize = radio_finalize;
  // There is no construct flag, so GObject does not apply the defaults given below to new
  // elements; pmf_v4l2radio_init sets the same path and frequency itself.
  const auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "Radio device location", "Video4Linux2 radio device location",
                          kDefaultDevice, rw));
  g_object_class_install_property(
      gobject_class, PROP_FREQUENCY,
      g_param_spec_int("frequency", "Station frequency", "Station frequency in Hz", kMinFrequency,
                       kMaxFrequency, kDefaultFrequency, rw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = radio_change_state;
  pmf_element_class_set_details_simple(element_class, "Radio (video4linux2) Tuner", "Tuner",
                                       "Controls a Video4Linux2 radio device",
                                       "Plumora developers");
}

static void pmf_v4l2radio_init(PmfV4l2Radio *self) {
  // The last callback, for the frame rate, is null because a radio has no frames.
  self->v4l2object = pmf_v4l2_object_new(PMF_ELEMENT(self), V4L2_BUF_TYPE_VIDEO_CAPTURE,
                                         kDefaultDevice, radio_get_input, radio_set_input, nullptr);
  self->v4l2object->frequency = kDefaultFrequency;
}
