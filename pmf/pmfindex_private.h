// Making and owning index entries. Internal to the core.
#pragma once

#include <pmf/pmfindex.h>

#include <memory>

namespace pmf::detail {

struct IndexEntryDeleter {
  void operator()(PmfIndexEntry *entry) const noexcept { pmf_index_entry_free(entry); }
};
// An entry owned by the holder.
using IndexEntryPtr = std::unique_ptr<PmfIndexEntry, IndexEntryDeleter>;

// Registers the index types and makes index factories known to the registry's cache. Called
// once at start-up, before the registry reads its cache.
void init_index();

// A new entry of |type| for writer |id|, its data zeroed.
IndexEntryPtr new_index_entry(PmfIndexEntryType type, gint id);

}  // namespace pmf::detail
