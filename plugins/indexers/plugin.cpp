// The coreindexers module: registers the memory index and the file index.

#include "plugins/indexers/pmffileindex.h"
#include "plugins/indexers/pmfmemindex.h"

#include <pmf/pmfconfig.h>

#include <pmf/cxx/registration.h>

namespace {

// Both always run; the module succeeds only when both do.
constexpr PmfPluginInitFunc kIndexers[] = {
    pmf_mem_index_plugin_init,
    pmf_file_index_plugin_init,
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kIndexers, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "coreindexers", "Plumora core indexers", plugin_init, "0.10.35.1", "LGPL",
                  "plumora", "Plumora", PMF_PACKAGE_ORIGIN, "2012-01-13T18:59Z");
