// Registration of the core's mini-object subtypes (events, queries, ...) and the structure
// such a subtype may own. Internal to the core.
#pragma once

#include <pmf/pmfminiobject.h>
#include <pmf/pmfstructure.h>

namespace pmf::detail {

// What a subtype's type function registers. Lives as long as the process (a static constant):
// the class set-up reads it.
struct MiniObjectSubtype {
  const gchar *name;
  guint16 class_size;
  guint16 instance_size;
  PmfMiniObjectCopyFunction copy;
  PmfMiniObjectFinalizeFunction finalize;
  // Receives the parent class when the class is set up, for finalize to chain to.
  PmfMiniObjectClass **parent_class;
  // Sets up a new instance beyond the zeroed memory and the reference; may be NULL.
  GInstanceInitFunc instance_init = nullptr;
};

// Registers |subtype| as a subtype of PMF_TYPE_MINI_OBJECT; call it once, from the type
// function.
GType register_mini_object_subtype(const MiniObjectSubtype &subtype);

// Whether |structure| (may be NULL) is free to be taken over by a mini-object: it belongs to
// nothing else yet.
bool structure_is_unowned(const PmfStructure *structure);
// Ties |structure| (may be NULL, transfer full) to |owner|'s reference count: it is writable
// exactly while |owner| is. The structure must be unowned.
void adopt_structure(PmfMiniObject *owner, PmfStructure *structure);
// Unties |*structure| from its owner and frees it; |*structure| becomes NULL.
void release_structure(PmfStructure **structure);

}  // namespace pmf::detail
