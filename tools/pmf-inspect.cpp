// pmf-inspect-0.10: what the registry knows. Without an argument, every plug-in's features,
// one line each; with a feature's name, everything about it (for an element factory, what an
// element of it has); with a plug-in's name, the plug-in and its features.
//
//   pmf-inspect-0.10 [ELEMENT-NAME | PLUGIN-NAME]

#include "tools/inspect.h"
#include "tools/toolstart.h"

#include <pmf/cxx/ref.h>

int main(int argc, char *argv[]) {
  gboolean version = FALSE;
  const GOptionEntry entries[] = {pmf::tools::version_option(&version),
                                  {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  if (!pmf::tools::start_tool("pmf-inspect", "[ELEMENT-NAME | PLUGIN-NAME]", entries, &argc, &argv))
    return 1;
  if (version) {
    pmf::tools::print_version();
    return 0;
  }
  if (argc < 2) {
    pmf::tools::print_registry();
    return 0;
  }

  const gchar *name = argv[1];
  PmfRegistry *registry = pmf_registry_get_default();
  if (pmf::ObjectRef<PmfPluginFeature> feature(pmf::kAdopt,
                                               pmf_registry_lookup_feature(registry, name));
      feature)
    return pmf::tools::print_feature(feature.get()) ? 0 : 1;
  if (pmf::ObjectRef<PmfPlugin> plugin(pmf::kAdopt, pmf_registry_find_plugin(registry, name));
      plugin) {
    pmf::tools::print_plugin(plugin.get());
    return 0;
  }
  g_printerr("No such element or plugin '%s'\n", name);
  return 1;
}
