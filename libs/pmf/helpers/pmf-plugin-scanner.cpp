// pmf-plugin-scanner: loads plug-in modules on behalf of the registry of the process that
// started it, so that a module that crashes while loading takes only this program down.
//
// Usage: pmf-plugin-scanner -l

#include <pmf/pmf.h>

#include <cstring>

int main(int argc, char *argv[]) {
  if (argc != 2 || std::strcmp(argv[1], "-l") != 0)
    return 1;

  _pmf_disable_registry_cache = TRUE;

  int my_argc = 2;
  char **my_argv = g_new0(char *, my_argc + 1);
  my_argv[0] = argv[0];
  my_argv[1] = const_cast<char *>("--pmf-disable-registry-update");
  gboolean initialized = pmf_init_check(&my_argc, &my_argv, nullptr);
  g_free(my_argv);
  if (!initialized)
    return 1;

  return _pmf_plugin_loader_client_run() ? 0 : 1;
}
