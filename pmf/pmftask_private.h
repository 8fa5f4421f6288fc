// Start-up of the task and task pool types. Internal to the core.
#pragma once

namespace pmf::detail {

// Registers the task, task state and task pool types. Called once by the framework's
// initialisation.
void init_task();

}  // namespace pmf::detail
