// Helpers shared by the test elements' users.

#include "support/pmf_test_elements.h"

namespace pmf::test {

PmfElement *make_test_element(GType type, const gchar *name) {
  auto *element = PMF_ELEMENT(g_object_new(type, "name", name, nullptr));
  return PMF_ELEMENT(pmf_object_ref_sink(element));
}

}  // namespace pmf::test
