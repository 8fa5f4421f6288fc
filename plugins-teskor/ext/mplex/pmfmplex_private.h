// What the element and its library adaptors share: waking every pad at the end of output.
#pragma once

#include <pmf/cxx/tracedlock.h>

#include "plugins-teskor/ext/mplex/pmfmplex.h"

namespace pmf::mplex {

// Wakes every reader and streaming thread waiting on a pad. |lock| holds the element's tlock.
inline void signal_all_locked(TracedLock &lock, PmfMplex *mplex)
    PMF_REQUIRES(CMutex::of(&mplex->tlock)) {
  for (GSList *l = mplex->pads; l; l = l->next)
    lock.signal(&static_cast<PmfMplexPad *>(l->data)->cond);
  PMF_CAT_LOG_OBJECT(mplex_debug, mplex, "signalling all from thread %p", g_thread_self());
}

}  // namespace pmf::mplex
