// oss4-device-walk: every device the OSS version 4 sink, source and mixer find, the caps of
// their pads and the mixer's tracks; optionally the mixer's messages for a minute.

#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/mixer.h>
#include <pmf/interfaces/mixeroptions.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/pmf.h>

#include <initializer_list>

#include <cstring>

// The property probe answers in GValueArray, which GLib keeps only as deprecated.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

// The help text of show-mixer-messages spells out 60 seconds itself, so change both together.
constexpr guint kMessageWatchSeconds = 60;

// GOption writes a gboolean through this address, so the type must not become a C++ bool, which is
// smaller. It is set before the first probe.
gboolean opt_show_mixer_messages = FALSE;

// A missing pad is normal and passed over quietly: probe_details asks each element for both "sink"
// and "src".
void probe_pad(PmfElement *element, const gchar *pad_name) {
  PmfPad *pad = pmf_element_get_static_pad(element, pad_name);
  if (!pad)
    return;
  PmfCaps *caps = pmf_pad_get_caps(pad);
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    gchar *text = pmf_structure_to_string(pmf_caps_get_structure(caps, i));
    g_print("  %4s[%d]: %s\n", PMF_PAD_NAME(pad), i, text);
    g_free(text);
  }
  pmf_caps_unref(caps);
  pmf_object_unref(pad);
}

// The options test comes first, so a track with options is listed by its values whatever its
// channel count. Otherwise the count decides: 0 is a switch, 2 prints "slider (2 channels)", and a
// negative count is unknown.
void print_track(PmfMixerTrack *track) {
  gchar *label = nullptr;
  guint flags = 0;
  // g_object_get hands back a copy of the label, which is freed at the end.
  g_object_get(track, "label", &label, "flags", &flags, NULL);
  if (PMF_IS_MIXER_OPTIONS(track)) {
    GString *s = g_string_new("options: ");
    bool first = true;
    for (GList *l = pmf_mixer_options_get_values(PMF_MIXER_OPTIONS(track)); l; l = l->next) {
      if (!first)
        g_string_append(s, ", ");
      g_string_append(s, static_cast<const gchar *>(l->data));
      first = false;
    }
    g_print("    [%s] flags=0x%08x, %s\n", label, flags, s->str);
    g_string_free(s, TRUE);
  } else if (track->num_channels == 0) {
    g_print("    [%s] flags=0x%08x, switch\n", label, flags);
  } else if (track->num_channels > 0) {
    g_print("    [%s] flags=0x%08x, slider (%d channels)\n", label, flags, track->num_channels);
  } else {
    g_print("    [%s] flags=0x%08x, UNKNOWN TYPE\n", label, flags);
  }
  g_free(label);
}

// The element sits in no pipeline, so it is lent a bus of its own for the watch and detached from
// it afterwards.
void show_mixer_messages(PmfElement *element) {
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(element, bus);
  g_print("\nShowing mixer messages for %u seconds ...\n", kMessageWatchSeconds);
  GTimer *timer = g_timer_new();
  for (;;) {
    const gdouble remaining = kMessageWatchSeconds - g_timer_elapsed(timer, nullptr);
    // Measuring from one timer keeps a message from restarting the full minute. The cast drops the
    // fraction: a message after 0.3 s leaves 59.7, so the next wait is 59 s. Once the wait is 0,
    // the loop just drains what is already queued.
    const PmfClockTime wait = remaining > 0 ? PmfClockTime(remaining) * PMF_SECOND : 0;
    PmfMessage *message = pmf_bus_timed_pop(bus, wait);
    if (!message)
      break;
    const PmfStructure *s = pmf_message_get_structure(message);
    // A message may carry no structure, in which case "(null)" is printed.
    gchar *text = s ? pmf_structure_to_string(s) : nullptr;
    g_print("%s message: %s\n", PMF_MESSAGE_TYPE_NAME(message), text ? text : "(null)");
    g_free(text);
    pmf_message_unref(message);
  }
  g_timer_destroy(timer);
  pmf_element_set_bus(element, nullptr);
  pmf_object_unref(bus);
}

void probe_details(PmfElement *element) {
  // The pads and tracks are read after READY, once the element has taken up the chosen device. If
  // that fails, this device is skipped and probe_element moves on to the next.
  if (pmf_element_set_state(element, PMF_STATE_READY) == PMF_STATE_CHANGE_FAILURE) {
    g_print("Could not set element %s to READY.", PMF_ELEMENT_NAME(element));
    return;
  }
  probe_pad(element, "sink");
  probe_pad(element, "src");

  if (pmf_implements_interface_check(element, PMF_TYPE_MIXER)) {
    const GList *tracks = pmf_mixer_list_tracks(PMF_MIXER(element));
    const guint count = g_list_length(const_cast<GList *>(tracks));
    g_print("  %d mixer tracks%c\n", count, count == 0 ? '.' : ':');
    for (const GList *l = tracks; l; l = l->next)
      print_track(PMF_MIXER_TRACK(l->data));
  }

  // probe_element names each element after its factory, so "oss4mixer" matches here while
  // "oss4sink" and "oss4src" do not.
  if (opt_show_mixer_messages && strstr(PMF_ELEMENT_NAME(element), "mixer"))
    show_mixer_messages(element);

  // probe_element reuses the element, so it goes back to NULL before the next "device" is set.
  pmf_element_set_state(element, PMF_STATE_NULL);
}

void probe_element(const gchar *factory_name) {
  PmfElement *element = pmf_element_factory_make(factory_name, factory_name);
  if (!element)
    return;

  // A sanity check before the real probe: a path that does not exist must yield a null or empty
  // device name, or the assertion aborts the program.
  g_object_set(element, "device", "/dev/does/not/exist", NULL);
  gchar *devname = nullptr;
  g_object_get(element, "device-name", &devname, NULL);
  PMF_LOG("devname: '%s'", devname ? devname : "(NULL)");
  g_assert(devname == NULL || *devname == '\0');
  g_free(devname);

  GValueArray *array =
      pmf_property_probe_probe_and_get_values_name(PMF_PROPERTY_PROBE(element), "device");
  if (!array) {
    pmf_object_unref(element);
    return;
  }
  for (guint i = 0; i < array->n_values; ++i) {
    // The string belongs to the array, which is therefore freed after the loop.
    const gchar *device = g_value_get_string(g_value_array_get_nth(array, i));
    g_print("\n");
    g_object_set(element, "device", device, NULL);
    gchar *name = nullptr;
    g_object_get(element, "device-name", &name, NULL);
    g_print("%-10s device[%d] = %s (%s)\n", PMF_ELEMENT_NAME(element), i, device, name);
    // The pause comes before probe_details changes the element's state, so Control-C can still
    // keep the USB device from being probed.
    if (name && strstr(name, "/usb")) {
      g_print(
          "\n\nWARNING: going to probe USB audio device. OSS4 USB support is still\n"
          "pretty shaky, so bad things may happen (e.g. kernel lockup).\n"
          "Press Control-C NOW if you don't want to continue. (waiting 5secs)\n\n");
      g_usleep(5 * G_USEC_PER_SEC);
    }
    g_free(name);
    probe_details(element);
  }
  g_value_array_free(array);
  pmf_object_unref(element);
}

}  // namespace

int main(int argc, char *argv[]) {
  const GOptionEntry options[] = {
      {"show-mixer-messages", 'm', 0, G_OPTION_ARG_NONE, &opt_show_mixer_messages,
       "For mixer elements, wait 60 seconds and show any mixer messages (for debugging "
       "auto-notifications)",
       nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext *ctx = g_option_context_new("");
  g_option_context_add_main_entries(ctx, options, nullptr);
  // Parsing with this option group also initialises the library, which is why there is no pmf_init
  // call; the parse must therefore come before probe_element.
  g_option_context_add_group(ctx, pmf_init_get_option_group());
  GError *err = nullptr;
  if (!g_option_context_parse(ctx, &argc, &argv, &err)) {
    g_print("Error initializing: %s\n", err->message);
    g_error_free(err);
    g_option_context_free(ctx);
    return 1;
  }
  g_option_context_free(ctx);

  for (const gchar *factory : {"oss4sink", "oss4src", "oss4mixer"})
    probe_element(factory);
  return 0;
}

G_GNUC_END_IGNORE_DEPRECATIONS
