// factory-create: an element made from a factory looked up by name.

#include <pmf/pmf.h>

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  PmfElementFactory *factory = pmf_element_factory_find("fakesrc");
  if (!factory) {
    g_print("Failed to find factory of type 'fakesrc'\n");
    return -1;
  }
  PmfElement *element = pmf_element_factory_create(factory, "source");
  pmf_object_unref(PMF_OBJECT(factory));
  if (!element) {
    g_print("Failed to create element, even though its factory exists!\n");
    return -1;
  }

  pmf_object_unref(PMF_OBJECT(element));
  return 0;
}
