// pmf-xmlinspect-0.10: what the registry knows about element factories, as XML. With an
// element name, the record of that factory; without one, the records of every element factory
// of the registry, after one XML declaration.
//
//   pmf-xmlinspect-0.10 [ELEMENT-NAME]
//
// Exit status: 0; 1 for a bad option; 255 when the named factory is unknown or makes no
// element.

#include "tools/toolstart.h"
#include "tools/xmlinspect.h"

#include <vector>

namespace {

constexpr int kFailure = 255;

void print_declaration() {
  g_print("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
}

}  // namespace

int main(int argc, char *argv[]) {
  gboolean version = FALSE;
  const GOptionEntry entries[] = {pmf::tools::version_option(&version),
                                  {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  if (!pmf::tools::start_tool("pmf-xmlinspect", "[ELEMENT-NAME]", entries, &argc, &argv))
    return 1;
  if (version) {
    pmf::tools::print_version();
    return 0;
  }

  // The elements read for the records stay until the end.
  std::vector<pmf::ObjectRef<PmfElement>> elements;
  if (argc < 2) {
    GList *factories =
        pmf_registry_get_feature_list(pmf_registry_get_default(), PMF_TYPE_ELEMENT_FACTORY);
    print_declaration();
    for (GList *item = factories; item; item = item->next)
      elements.push_back(pmf::tools::print_element_record(PMF_ELEMENT_FACTORY(item->data)));
    pmf_plugin_feature_list_free(factories);
    return 0;
  }

  const gchar *name = argv[1];
  pmf::ObjectRef<PmfElementFactory> factory(pmf::kAdopt, pmf_element_factory_find(name));
  if (!factory) {
    g_printerr("no such element '%s'\n", name);
    return kFailure;
  }
  print_declaration();
  elements.push_back(pmf::tools::print_element_record(factory.get()));
  return elements.back() ? 0 : kFailure;
}
