// A module whose descriptor was made for another major version of the framework.

#include <pmf/pmf.h>

static gboolean plugin_init(PmfPlugin *) {
  return TRUE;
}

PMF_PLUGIN_DEFINE(PMF_VERSION_MAJOR + 1, PMF_VERSION_MINOR, "baddesc", "wrong version", plugin_init,
                  "0.10.35.1", "LGPL", "plumora", "Plumora", "http://plumora.invalid/", nullptr);
