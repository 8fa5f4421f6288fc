// Jobs of the core that need a thread of their own for a while.
#pragma once

#include <pmf/pmftaskpool.h>

namespace pmf::detail {

// Runs |func| (|user_data|) in a thread of its own that nobody waits for: the thread is
// joined once the job has returned (when another job starts or is joined, or as the process
// exits), so that none is still ending as the process ends. False, with |error| set, when no
// thread could be started.
bool run_in_own_thread(PmfTaskPoolFunction func, gpointer user_data, GError **error);

}  // namespace pmf::detail
