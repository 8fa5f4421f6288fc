// What the memory and the file index keep: the writers with their names, and each writer's
// associations sorted by value in every format, for look-ups before, at and after a value.
#pragma once

#include <pmf/pmfindex.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pmf::indexers {

class IndexStore {
 public:
  struct Writer {
    std::optional<std::string> name;            // the writer string, when given
    std::vector<PmfIndexEntry *> associations;  // in the order they were added
    // Per format, the associations by their value in it.
    std::map<PmfFormat, std::multimap<gint64, PmfIndexEntry *>> by_value;
  };

  // Takes note of |entry| (an ID or association entry; others are ignored). The entry stays
  // the index's: it must outlive the store.
  void add(PmfIndexEntry *entry);

  // The association of writer |id| carrying all of |flags| whose value in |format| matches
  // |value| by |method|, or nullptr.
  PmfIndexEntry *find(gint id, PmfIndexLookupMethod method, PmfAssocFlags flags, PmfFormat format,
                      gint64 value) const;

  // The id of the writer named |name|, if one has that name.
  std::optional<gint> writer_id(const gchar *name) const;

  // Calls |fn(id, writer)| for every writer in the order of the ids, holding the store's lock:
  // |fn| must not call back into the store.
  template <typename Fn>
  void for_each_writer(Fn &&fn) const {
    std::lock_guard guard(lock_);
    for (const auto &[id, writer] : writers_)
      fn(id, writer);
  }

 private:
  // Guards writers_.
  mutable std::mutex lock_;
  std::map<gint, Writer> writers_;
};

}  // namespace pmf::indexers
