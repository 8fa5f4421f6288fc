// A module that crashes while it initialises.

#include <pmf/pmf.h>

#include <cstdlib>

static gboolean plugin_init(PmfPlugin *) {
  std::abort();
}

PMF_PLUGIN_DEFINE(PMF_VERSION_MAJOR, PMF_VERSION_MINOR, "crashinit", "crashes in its init",
                  plugin_init, "0.10.35.1", "LGPL", "plumora", "Plumora", "http://plumora.invalid/",
                  nullptr);
