// Start-up of the mini-object types and the set-up of a new instance. Internal to the core.
#pragma once

#include <pmf/pmfminiobject.h>

namespace pmf::detail {

// Registers the mini-object type and its param-spec type. Called once by the framework's
// initialisation.
void init_mini_object();
// Sets up the mini-object part of a new, zeroed instance: one reference, no flags.
void mini_object_init(PmfMiniObject *mini_object);

}  // namespace pmf::detail
