// The store of the memory and the file index: writers and their associations by value.

#include "plugins/indexers/index_store.h"

#include <iterator>

namespace pmf::indexers {

namespace {

// Files index entries under their writer and finds them again by value. Adding puts an association
// in the writer's list once and under each of its values in the map of that value's format. A
// look-up picks the writer, then the format, and walks the sorted values until an entry carries
// the flags. All of this happens under the store's lock.
bool has_flags(const PmfIndexEntry *entry, PmfAssocFlags flags) {
  // Every requested bit must be set; requesting none matches any entry.
  return (PMF_INDEX_ASSOC_FLAGS(entry) & flags) == flags;
}

// The first entry of [first, last) that carries |flags|, or nullptr.
template <typename Iterator>
PmfIndexEntry *first_with_flags(Iterator first, Iterator last, PmfAssocFlags flags) {
  for (; first != last; ++first) {
    if (has_flags(first->second, flags))
      return first->second;
  }
  return nullptr;
}

}  // namespace

void IndexStore::add(PmfIndexEntry *entry) {
  std::lock_guard guard(lock_);
  switch (entry->type) {
    case PMF_INDEX_ENTRY_ID:
      // The subscript creates the writer if needed, so its name and associations may arrive in
      // either order. A later name replaces the earlier one.
      writers_[entry->id].name = PMF_INDEX_ID_DESCRIPTION(entry);
      break;
    case PMF_INDEX_ENTRY_ASSOCIATION: {
      Writer &writer = writers_[entry->id];
      writer.associations.push_back(entry);
      for (gint i = 0; i < PMF_INDEX_NASSOCS(entry); i++)
        writer.by_value[PMF_INDEX_ASSOC_FORMAT(entry, i)].emplace(PMF_INDEX_ASSOC_VALUE(entry, i),
                                                                  entry);
      break;
    }
    case PMF_INDEX_ENTRY_FORMAT:
      break;
  }
}

PmfIndexEntry *IndexStore::find(gint id, PmfIndexLookupMethod method, PmfAssocFlags flags,
                                PmfFormat format, gint64 value) const {
  std::lock_guard guard(lock_);
  auto writer = writers_.find(id);
  if (writer == writers_.end())
    return nullptr;
  auto values = writer->second.by_value.find(format);
  if (values == writer->second.by_value.end())
    return nullptr;
  const auto &sorted = values->second;
  switch (method) {
    case PMF_INDEX_LOOKUP_EXACT: {
      auto [first, last] = sorted.equal_range(value);
      return first_with_flags(first, last, flags);
    }
    case PMF_INDEX_LOOKUP_BEFORE:
      // With values 10, 20 and 30 and a request for 20, upper_bound stops at 30 and the reversed
      // walk sees 20, then 10.
      return first_with_flags(std::make_reverse_iterator(sorted.upper_bound(value)), sorted.rend(),
                              flags);
    case PMF_INDEX_LOOKUP_AFTER:
      // The same request walks 20, then 30.
      return first_with_flags(sorted.lower_bound(value), sorted.end(), flags);
  }
  return nullptr;
}

std::optional<gint> IndexStore::writer_id(const gchar *name) const {
  std::lock_guard guard(lock_);
  // If two writers share a name, the lowest id wins.
  for (const auto &[id, writer] : writers_) {
    if (writer.name && *writer.name == name)
      return id;
  }
  return std::nullopt;
}

}  // namespace pmf::indexers
