// Start-up of the task and task pool types. Internal to the core.
#pragma once

#include <pmf/pmftask.h>

namespace pmf::detail {

// Registers the task, task state and task pool types. Called once by the framework's
// initialisation.
void init_task();

// Why the task's pool gave it no thread when it last failed to start so (transfer full), or
// NULL; taken once. Takes the task's object lock.
GError *task_take_start_error(PmfTask *task);

}  // namespace pmf::detail
