// The store behind a memory index, for the index kinds built on it. Internal to the indexers.
#pragma once

#include "plugins/indexers/index_store.h"
#include "plugins/indexers/pmfmemindex.h"

namespace pmf::indexers {

// The store of |index| (transfer none: lives as long as the index).
IndexStore &mem_index_store(PmfMemIndex *index);

}  // namespace pmf::indexers
