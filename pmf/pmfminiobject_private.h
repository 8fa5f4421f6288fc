// Start-up of the mini-object types, and the registration of the core's own mini-object
// subtypes. Internal to the core.
#pragma once

#include "pmf/pmfminiobject.h"

namespace pmf::detail {

// Registers the mini-object type and its param-spec type. Called once by the framework's
// initialisation.
void init_mini_object();

// A direct subtype of PmfMiniObject: its sizes, its instance set-up (may be NULL) and the
// copy and finalize functions its class installs. The finalize ends by calling
// finalize_mini_object_base.
struct MiniObjectSubtype {
  const gchar *name;
  guint class_size;
  guint instance_size;
  GInstanceInitFunc instance_init;
  PmfMiniObjectCopyFunction copy;
  PmfMiniObjectFinalizeFunction finalize;
};

// Registers |subtype|, which must live as long as the process (its class set-up reads it).
GType register_mini_object_subtype(const MiniObjectSubtype &subtype);

// The mini-object base class's finalize, for direct subtypes to chain to.
void finalize_mini_object_base(PmfMiniObject *obj);

}  // namespace pmf::detail
