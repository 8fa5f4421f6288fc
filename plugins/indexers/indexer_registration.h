// The registration of the two core indexers, as the coreindexers module does it.
#pragma once

#include <pmf/pmfplugin.h>

namespace pmf::indexers {

// Registers one index kind for a plug-in: pmf_mem_index_plugin_init, pmf_file_index_plugin_init.
using IndexerInit = gboolean (*)(PmfPlugin *plugin);

// Runs |mem_index_init|, then |file_index_init|, each with |plugin|: both always run, and
// the result is TRUE only when both succeeded.
gboolean register_indexers(PmfPlugin *plugin, IndexerInit mem_index_init,
                           IndexerInit file_index_init);

}  // namespace pmf::indexers
