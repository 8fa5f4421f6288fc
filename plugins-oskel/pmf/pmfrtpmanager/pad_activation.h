// Pads an element of the module adds while it runs start active: the element is PAUSED or
// PLAYING, or on its way there.
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

namespace pmf::pmfrtpmanager {

// Whether a pad added to |element| now must be activated; reads the state under its lock, as
// state changes write it from the application's thread.
inline bool new_pads_start_active(PmfElement *element) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  return PMF_STATE(element) > PMF_STATE_READY || PMF_STATE_PENDING(element) > PMF_STATE_READY;
}

}  // namespace pmf::pmfrtpmanager
