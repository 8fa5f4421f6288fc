// A small stream of associations shared by the memory and file index tests.
#pragma once

#include "tests/support/pmf_test_registry.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <glib-object.h>

namespace pmf::test {

using IndexRef = pmf::ObjectRef<PmfIndex>;

inline IndexRef new_index_of(GType type) {
  return IndexRef(pmf::kAdopt, PMF_INDEX(pmf_object_ref_sink(g_object_new(type, nullptr))));
}

// Five points of a stream of 100 bytes per 10 time units, key units every 200 bytes:
//   bytes 0 key, 100 delta, 200 key, 300 delta, 400 key.
inline void add_stream(PmfIndex *index, gint id) {
  for (gint64 step = 0; step < 5; step++) {
    const PmfAssocFlags flags =
        step % 2 == 0 ? PMF_ASSOCIATION_FLAG_KEY_UNIT : PMF_ASSOCIATION_FLAG_DELTA_UNIT;
    pmf_index_add_association(index, id, flags, PMF_FORMAT_BYTES, step * 100, PMF_FORMAT_TIME,
                              step * 10, PMF_FORMAT_UNDEFINED);
  }
}

// Registers an index kind through |plugin_init| (as the core indexers module does, here for
// the application, in place of that module) and makes an index of it by |name|.
inline IndexRef make_registered(gboolean (*plugin_init)(PmfPlugin *), const gchar *name) {
  forget_plugin("coreindexers");
  if (!plugin_init(nullptr))
    return IndexRef();
  return IndexRef(pmf::kAdopt, PMF_INDEX(pmf_object_ref_sink(pmf_index_factory_make(name))));
}

// The byte value of |entry|, or -1 when there is no entry.
inline gint64 bytes_of(PmfIndexEntry *entry) {
  gint64 bytes = -1;
  if (entry)
    pmf_index_entry_assoc_map(entry, PMF_FORMAT_BYTES, &bytes);
  return bytes;
}

}  // namespace pmf::test
