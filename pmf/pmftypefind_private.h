// Start-up of type finding. Internal to the core.
#pragma once

namespace pmf::detail {

// Registers the type-find types and makes type finders known to the registry's cache. Called
// once at start-up, before the registry reads its cache.
void init_type_find();

}  // namespace pmf::detail
