// Start-up of the mini-object types. Internal to the core.
#pragma once

namespace pmf::detail {

// Registers the mini-object type and its param-spec type. Called once by the framework's
// initialisation.
void init_mini_object();

}  // namespace pmf::detail
