// A plug-in module for the tests of this directory: one type finder and one index kind.

#include <pmf/pmf.h>

#include <cstring>

namespace {

// Registers a type finder and an index type that adds nothing to PmfIndex; the index exists so
// that a test can create it through its factory and know it by its type name.
struct TestModuleIndex {
  PmfIndex parent;
};
struct TestModuleIndexClass {
  PmfIndexClass parent_class;
};

// Defines test_module_index_get_type and registers the type under the name "TestModuleIndex".
G_DEFINE_TYPE(TestModuleIndex, test_module_index, PMF_TYPE_INDEX)

void test_module_index_class_init(TestModuleIndexClass *) {}
void test_module_index_init(TestModuleIndex *) {}

// Recognises streams starting with "TMOD".
void find_test_module(PmfTypeFind *find, gpointer) noexcept {
  // A peek that yields null ends the check without a suggestion, so the compare reads four bytes
  // only when they were handed out.
  const guint8 *bytes = pmf_type_find_peek(find, 0, 4);
  if (bytes && std::memcmp(bytes, "TMOD", 4) == 0)
    pmf_type_find_suggest_simple(find, PMF_TYPE_FIND_MAXIMUM, "application/x-test-module",
                                 "version", G_TYPE_INT, 2, nullptr);
}

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  const gchar *extensions[] = {"tmod", nullptr};
  PmfCaps *caps = pmf_caps_from_string("application/x-test-module");
  const gboolean finder =
      pmf_type_find_register(plugin, "test-module-finder", PMF_RANK_PRIMARY, find_test_module,
                             const_cast<gchar **>(extensions), caps, nullptr, nullptr);
  pmf_caps_unref(caps);
  const gboolean index = pmf_index_register(plugin, "test-module-index", "An index for tests",
                                            PMF_RANK_NONE, test_module_index_get_type());
  // Both registrations have run by now, so a failing finder does not keep the index from being
  // registered, though the module still reports failure.
  return finder && index;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "testfeatures", "type finder and index kind for tests", plugin_init,
                  "0.10.35.1", "LGPL", "plumora", "Plumora", "http://example.org/", nullptr);
