// Start-up of the buffer types. Internal to the core.
#pragma once

namespace pmf::detail {

// Registers the buffer and buffer-list types. Called once by the framework's initialisation.
void init_buffer();

}  // namespace pmf::detail
