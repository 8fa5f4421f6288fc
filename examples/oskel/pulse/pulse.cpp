// pulse: the devices of the PulseAudio sink and source, each with its name.

#include <pmf/interfaces/propertyprobe.h>
#include <pmf/pmf.h>

// The property probe answers in GValueArray, which GLib keeps only as deprecated.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

void test_element(const gchar *name) {
  g_print("testing element %s\n", name);
  PmfElement *element = pmf_element_factory_make(name, nullptr);
  g_assert(element);
  pmf_element_set_state(element, PMF_STATE_READY);

  GValueArray *array =
      pmf_property_probe_probe_and_get_values_name(PMF_PROPERTY_PROBE(element), "device");
  g_assert(array);
  for (guint i = 0; i < array->n_values; ++i) {
    const GValue *device = g_value_array_get_nth(array, i);
    g_object_set_property(G_OBJECT(element), "device", device);
    gchar *device_name = nullptr;
    g_object_get(element, "device-name", &device_name, NULL);
    g_print("device: %s (%s)\n", g_value_get_string(device), device_name ? device_name : "(NULL)");
    g_free(device_name);
  }

  pmf_element_set_state(element, PMF_STATE_NULL);
  g_value_array_free(array);
  pmf_object_unref(element);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  test_element("pulsesink");
  test_element("pulsesrc");
  return 0;
}

G_GNUC_END_IGNORE_DEPRECATIONS
