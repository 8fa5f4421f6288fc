// probe: the Video4Linux2 capture devices that v4l2src finds, each with its name and flags.

#include <pmf/interfaces/propertyprobe.h>
#include <pmf/pmf.h>

// The property probe answers in GValueArray, which GLib keeps only as deprecated.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

int main(int argc, char *argv[]) {
  // pmf_init gets argc and argv by address, so it can take its own options out of them; it has to
  // run before the first element is made.
  pmf_init(&argc, &argv);

  PmfElement *bin = pmf_pipeline_new("pipeline");
  g_assert(bin);
  PmfElement *src = pmf_element_factory_make("v4l2src", "v4l2_source");
  g_assert(src);
  PmfElement *sink = pmf_element_factory_make("fakesink", "fake_sink");
  g_assert(sink);
  pmf_bin_add_many(PMF_BIN(bin), src, sink, NULL);
  pmf_element_link(src, sink);

  g_print("Probing devices with propertyprobe...\n");
  PmfPropertyProbe *probe = PMF_PROPERTY_PROBE(src);
  // A null pspec skips the probe and leaves array null, so a source without a "device" property
  // and a probe that gives no array both end in the message below and exit code 1.
  const GParamSpec *pspec = pmf_property_probe_get_property(probe, "device");
  GValueArray *array = pspec ? pmf_property_probe_probe_and_get_values(probe, pspec) : nullptr;
  if (!array) {
    g_print("No device found\n");
    pmf_object_unref(bin);
    return 1;
  }

  for (guint i = 0; i < array->n_values; ++i) {
    const GValue *value = g_value_array_get_nth(array, i);
    g_print("Device: %s\n", g_value_get_string(value));
    g_object_set_property(G_OBJECT(src), "device", value);
    // READY has v4l2src open the device just set, so that its name and flags can be read, without
    // any frames flowing yet.
    pmf_element_set_state(bin, PMF_STATE_READY);
    // Waits up to 10 seconds for the change to finish; any result but SUCCESS, a timeout included,
    // goes to the else branch.
    if (pmf_element_get_state(bin, nullptr, nullptr, 10 * PMF_SECOND) == PMF_STATE_CHANGE_SUCCESS) {
      gchar *name = nullptr;
      guint flags = 0;
      g_object_get(src, "device-name", &name, "flags", &flags, NULL);
      g_print("Name: %s\n", name);
      g_print("Flags: 0x%08X\n", flags);
      g_free(name);
      // Closes this device before the loop moves on to the next one.
      pmf_element_set_state(bin, PMF_STATE_NULL);
      g_print("\n");
    } else {
      g_print("Couldn't set STATE_READY\n");
    }
  }
  g_value_array_free(array);
  pmf_element_set_state(bin, PMF_STATE_NULL);
  pmf_object_unref(bin);
  return 0;
}

G_GNUC_END_IGNORE_DEPRECATIONS
