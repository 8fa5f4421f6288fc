// read-element-name: an element's "name" property read back.

#include <pmf/pmf.h>

// Prints the name an element was made with; g_object_get hands out a copied string, which is freed
// before the element is released.
int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  PmfElement *element = pmf_element_factory_make("fakesrc", "source");
  gchar *name = nullptr;
  g_object_get(G_OBJECT(element), "name", &name, NULL);
  g_print("The name of the element is '%s'.\n", name);
  g_free(name);

  pmf_object_unref(PMF_OBJECT(element));
  return 0;
}
