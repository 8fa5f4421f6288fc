// The memory index: entries kept in an IndexStore, look-ups answered from it.

#include "plugins/indexers/pmfmemindex.h"

#include <pmf/cxx/private.h>

#include "plugins/indexers/pmfmemindex_private.h"

#include <new>

// Connects the index class to a store that each instance owns. Init creates the store, the class
// hooks pass added entries and look-ups straight to it, and finalize destroys it. Derived kinds
// reach the same store through mem_index_store. No object lock is taken here, because the store
// locks itself.
struct _PmfMemIndexPrivate {
  pmf::indexers::IndexStore store;  // has its own lock
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfMemIndex, pmf_mem_index, PMF_TYPE_INDEX)
PMF_DEFINE_CXX_PRIVATE(PmfMemIndex, pmf_mem_index, PmfMemIndexPrivate)

namespace {

void add_entry(PmfIndex *index, PmfIndexEntry *entry) noexcept {
  PMF_MEM_INDEX(index)->priv->store.add(entry);
}

PmfIndexEntry *get_assoc_entry(PmfIndex *index, gint id, PmfIndexLookupMethod method,
                               PmfAssocFlags flags, PmfFormat format, gint64 value) noexcept {
  return PMF_MEM_INDEX(index)->priv->store.find(id, method, flags, format, value);
}

void finalize(GObject *object) noexcept {
  // The store points to entries owned by the index, so it is destroyed before the parent class is
  // finalized.
  pmf_mem_index_private_delete(PMF_MEM_INDEX(object));
  G_OBJECT_CLASS(pmf_mem_index_parent_class)->finalize(object);
}

}  // namespace

namespace pmf::indexers {

// The reference is valid only until finalize deletes the private part.
IndexStore &mem_index_store(PmfMemIndex *index) {
  return index->priv->store;
}

}  // namespace pmf::indexers

static void pmf_mem_index_class_init(PmfMemIndexClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  // Commit and writer names are not set here; the file index adds those.
  PmfIndexClass *index_class = PMF_INDEX_CLASS(klass);
  index_class->add_entry = add_entry;
  index_class->get_assoc_entry = get_assoc_entry;
}

static void pmf_mem_index_init(PmfMemIndex *index) {
  index->priv = pmf_mem_index_private_new(index);
}

gboolean pmf_mem_index_plugin_init(PmfPlugin *plugin) {
  return pmf_index_register(plugin, "memindex", "An index that keeps its entries in memory",
                            PMF_RANK_NONE, PMF_TYPE_MEM_INDEX);
}
