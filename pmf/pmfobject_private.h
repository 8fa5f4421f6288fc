// Start-up of the object type. Internal to the core.
#pragma once

namespace pmf::detail {

// Registers the base object type. Called once by the framework's initialisation.
void init_object();

}  // namespace pmf::detail
