// Starts the framework and prints what the registry holds, one line each:
//   pid <process id>
//   plugin <name> loaded=<0|1> cached=<0|1> failed=<0|1>
//   file <plug-in name> <module file>
//   feature <name> plugin=<plug-in name>
// then, for each argument "make:<factory>", whether the element could be made and the
// plug-ins' lines again.

#include <pmf/pmf.h>

#include <unistd.h>
#include <cstdio>

static void print_plugins() {
  GList *plugins = pmf_registry_get_plugin_list(pmf_registry_get_default());
  for (GList *item = plugins; item; item = item->next) {
    auto *plugin = PMF_PLUGIN(item->data);
    std::printf("plugin %s loaded=%d cached=%d failed=%d\n", pmf_plugin_get_name(plugin),
                pmf_plugin_is_loaded(plugin) ? 1 : 0,
                PMF_OBJECT_FLAG_IS_SET(plugin, PMF_PLUGIN_FLAG_CACHED) ? 1 : 0,
                PMF_OBJECT_FLAG_IS_SET(plugin, PMF_PLUGIN_FLAG_BLACKLISTED) ? 1 : 0);
    std::printf("file %s %s\n", pmf_plugin_get_name(plugin),
                pmf_plugin_get_filename(plugin) ? pmf_plugin_get_filename(plugin) : "(none)");
  }
  pmf_plugin_list_free(plugins);
}

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  std::printf("pid %d\n", static_cast<int>(getpid()));
  print_plugins();
  GList *features =
      pmf_registry_get_feature_list(pmf_registry_get_default(), PMF_TYPE_PLUGIN_FEATURE);
  for (GList *item = features; item; item = item->next) {
    auto *feature = PMF_PLUGIN_FEATURE(item->data);
    std::printf("feature %s plugin=%s\n", pmf_plugin_feature_get_name(feature),
                pmf_plugin_feature_get_plugin_name(feature));
  }
  pmf_plugin_feature_list_free(features);

  for (int i = 1; i < argc; ++i) {
    if (!g_str_has_prefix(argv[i], "make:"))
      continue;
    const gchar *factory = argv[i] + 5;
    PmfElement *element = pmf_element_factory_make(factory, nullptr);
    std::printf("made %s=%d\n", factory, element ? 1 : 0);
    if (element)
      pmf_object_unref(pmf_object_ref_sink(element));
    print_plugins();
  }
  return 0;
}
