// Start-up of the buffer types. Internal to the core.
#pragma once

namespace pmf::detail {

// Register the buffer and buffer-list types. Called once by the framework's initialisation.
void init_buffer();
void init_buffer_list();

// Lets structures and caps compare, print and parse buffer values. Called by init_buffer.
void register_buffer_value();

}  // namespace pmf::detail
