// Helpers shared by the test elements' users.

#include "tests/support/pmf_test_elements.h"

namespace pmf::test {

// Creates test elements and derives their types at run time through GObject.
PmfElement *make_test_element(GType type, const gchar *name) {
  auto *element = PMF_ELEMENT(g_object_new(type, "name", name, nullptr));
  return PMF_ELEMENT(pmf_object_ref_sink(element));
}

GType register_test_subclass(GType parent, const gchar *name, GClassInitFunc class_init) {
  // The name alone decides: a second call with it ignores parent and class_init.
  if (GType existing = g_type_from_name(name))
    return existing;
  // Taking the parent's own sizes leaves no room for new fields.
  GTypeQuery query;
  g_type_query(parent, &query);
  return g_type_register_static_simple(parent, name, query.class_size, class_init,
                                       query.instance_size, nullptr, GTypeFlags(0));
}

}  // namespace pmf::test
