// Registering the core indexers.

#include "plugins/indexers/indexer_registration.h"

namespace pmf::indexers {

// Stores both results before joining them, since && between the calls themselves would skip the
// second after a failure.
gboolean register_indexers(PmfPlugin *plugin, IndexerInit mem_index_init,
                           IndexerInit file_index_init) {
  const gboolean mem_index_ok = mem_index_init(plugin);
  const gboolean file_index_ok = file_index_init(plugin);
  return mem_index_ok && file_index_ok;
}

}  // namespace pmf::indexers
