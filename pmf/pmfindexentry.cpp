// Index entries: the boxed type, copies, and reading an association's values.

#include <pmf/pmfindex.h>

#include <pmf/pmfindex_private.h>

namespace pmf::detail {

// Creates, deep-copies and frees index entries, and reads values from association entries. An
// entry's type tells which part of its data is in use, and both copying and freeing switch on it.
// The boxed type uses the same two functions, so a new entry type that owns memory needs a case in
// each.
IndexEntryPtr new_index_entry(PmfIndexEntryType type, gint id) {
  IndexEntryPtr entry(g_new0(PmfIndexEntry, 1));
  entry->type = type;
  entry->id = id;
  return entry;
}

}  // namespace pmf::detail

G_DEFINE_BOXED_TYPE(PmfIndexEntry, pmf_index_entry, pmf_index_entry_copy, pmf_index_entry_free)

PmfIndexEntry *pmf_index_entry_copy(PmfIndexEntry *entry) {
  g_return_val_if_fail(entry != nullptr, nullptr);
  // This flat copy still shares the original's pointers; the cases below replace the owned ones
  // with duplicates, or freeing both entries would free one block twice.
  auto *copy = static_cast<PmfIndexEntry *>(g_memdup2(entry, sizeof(*entry)));
  switch (entry->type) {
    case PMF_INDEX_ENTRY_ID:
      copy->data.id.description = g_strdup(entry->data.id.description);
      break;
    case PMF_INDEX_ENTRY_ASSOCIATION:
      copy->data.assoc.assocs = static_cast<PmfIndexAssociation *>(
          g_memdup2(entry->data.assoc.assocs,
                    sizeof(PmfIndexAssociation) * static_cast<gsize>(entry->data.assoc.nassocs)));
      break;
    case PMF_INDEX_ENTRY_FORMAT:
      break;
  }
  return copy;
}

void pmf_index_entry_free(PmfIndexEntry *entry) {
  if (!entry)
    return;
  switch (entry->type) {
    case PMF_INDEX_ENTRY_ID:
      g_free(entry->data.id.description);
      break;
    case PMF_INDEX_ENTRY_ASSOCIATION:
      g_free(entry->data.assoc.assocs);
      break;
    case PMF_INDEX_ENTRY_FORMAT:
      break;
  }
  g_free(entry);
}

gboolean pmf_index_entry_assoc_map(PmfIndexEntry *entry, PmfFormat format, gint64 *value) {
  g_return_val_if_fail(entry != nullptr, FALSE);
  g_return_val_if_fail(entry->type == PMF_INDEX_ENTRY_ASSOCIATION, FALSE);
  g_return_val_if_fail(value != nullptr, FALSE);
  // Scans in array order, so the first of several values with the same format wins; |value| is
  // left untouched when none matches.
  for (gint i = 0; i < PMF_INDEX_NASSOCS(entry); i++) {
    if (PMF_INDEX_ASSOC_FORMAT(entry, i) == format) {
      *value = PMF_INDEX_ASSOC_VALUE(entry, i);
      return TRUE;
    }
  }
  return FALSE;
}
