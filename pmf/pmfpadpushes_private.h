// The pushes under way, thread by thread: which source pads each thread is pushing out of.
//
// A push reaches its peer without a lock or a reference of its own. What keeps the peer alive
// when another thread takes the link apart meanwhile is that the link's reference to it is
// dropped only once no push that may have read the peer is under way. A thread announces a
// push by writing the source pad into its own record, with plain stores; the thread that
// takes a link apart makes every other thread pass a full memory barrier (the kernel's
// membarrier) before it reads the records, so that a push that read the old peer shows in
// its record by then. Where the kernel offers no such barrier, or pushes nest deeper than a
// record holds, a push counts itself on the pad instead (two atomic operations).
#pragma once

#include <pmf/pmfpad.h>

#include <atomic>

namespace pmf::detail {

struct PushRecord {
  static constexpr int kDepth = 32;

  // The source pads the thread pushes out of, outermost first; NULL past the last (atomic:
  // written by the thread, read by threads taking links apart).
  std::atomic<PmfPad *> pads[kDepth] = {};
  // How many of |pads| are in use; only the thread touches it.
  int depth = 0;
};

// The calling thread's record, NULL until its first push.
[[gnu::tls_model("initial-exec")]] inline thread_local PushRecord *this_thread_pushes = nullptr;

// Makes the calling thread's record: NULL when pushes cannot be announced this way (no
// membarrier, or the thread is ending and gave its record back), and then again on every
// call.
PushRecord *push_record_of_new_thread();

inline PushRecord *push_record() {
  PushRecord *record = this_thread_pushes;
  return G_LIKELY(record) ? record : push_record_of_new_thread();
}

// Whether some thread's record shows a push out of |pad| under way. After a link of |pad|
// was taken apart, call pushes_make_visible() once first.
bool some_thread_pushes_out_of(PmfPad *pad);

// Makes every push that read a peer before the call show in its thread's record (a full
// memory barrier on every thread of the process). Without locks.
void pushes_make_visible();

}  // namespace pmf::detail
