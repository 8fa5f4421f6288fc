// make-one-element: one element made by factory name.

#include <pmf/pmf.h>

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  PmfElement *element = pmf_element_factory_make("fakesrc", "source");
  if (!element) {
    g_print("Failed to create element of type 'fakesrc'\n");
    return -1;
  }

  pmf_object_unref(PMF_OBJECT(element));
  return 0;
}
