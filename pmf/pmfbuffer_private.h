// Start-up of the buffer types. Internal to the core.
#pragma once

namespace pmf::detail {

// Register the buffer and buffer-list types. Called once by the framework's initialisation.
void init_buffer();
void init_buffer_list();

}  // namespace pmf::detail
