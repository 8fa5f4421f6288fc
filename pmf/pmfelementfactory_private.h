// Start-up of element factories. Internal to the core.
#pragma once

namespace pmf::detail {

// Makes element factories known to the registry's cache. Called once at start-up, before the
// registry starts.
void init_element_factory();

}  // namespace pmf::detail
