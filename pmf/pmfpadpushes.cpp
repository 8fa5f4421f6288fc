// The pushes under way, thread by thread.

#include <pmf/pmfpadpushes_private.h>

#include <pmf/cxx/lock.h>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace pmf::detail {
namespace {

// The records of every thread that pushed, for the threads taking links apart. A record
// whose thread ended is handed to the next new thread. Never freed: a few hundred bytes a
// thread, bounded by the most threads that pushed at one time.
struct Registry {
  pmf::StaticMutex lock;  // guards |records| and |owned|, and nothing else is taken under it
  std::vector<PushRecord *> records PMF_GUARDED_BY(lock);
  std::vector<bool> owned PMF_GUARDED_BY(lock);  // whether records[i]'s thread runs
};

Registry &registry() {
  static Registry *instance = new Registry;
  return *instance;
}

// Whether the kernel lets this process make every thread pass a memory barrier; asked once.
bool barrier_available() {
  static const bool available =
      syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  return available;
}

// Asks as the library loads, while the process has most likely no other thread: once it has,
// the kernel makes the registration wait for every thread to pass a grace period, which costs
// a program tens of milliseconds at its first push.
[[gnu::constructor]] void ask_for_barrier_at_load() {
  barrier_available();
}

// Set once the thread's record went back: a push made later in the thread's end (from
// another thread-local destructor) is counted on its pad.
[[gnu::tls_model("initial-exec")]] thread_local bool record_given_back = false;

// Gives the thread's record back when the thread ends.
struct RecordOwner {
  size_t index = 0;
  bool holds = false;
  ~RecordOwner() {
    if (!holds)
      return;
    this_thread_pushes = nullptr;
    record_given_back = true;
    Registry &reg = registry();
    pmf::MutexGuard guard(&reg.lock);
    reg.owned[index] = false;
  }
};
thread_local RecordOwner record_owner;

}  // namespace

PushRecord *push_record_of_new_thread() {
  if (record_given_back || !barrier_available())
    return nullptr;
  Registry &reg = registry();
  PushRecord *record = nullptr;
  size_t index = 0;
  {
    pmf::MutexGuard guard(&reg.lock);
    while (index < reg.records.size() && reg.owned[index])
      index++;
    if (index == reg.records.size()) {
      reg.records.push_back(new PushRecord);
      reg.owned.push_back(false);
    }
    reg.owned[index] = true;
    record = reg.records[index];
  }
  record_owner.index = index;
  record_owner.holds = true;
  this_thread_pushes = record;
  return record;
}

bool some_thread_pushes_out_of(PmfPad *pad) {
  Registry &reg = registry();
  pmf::MutexGuard guard(&reg.lock);
  for (PushRecord *record : reg.records) {
    for (const std::atomic<PmfPad *> &slot : record->pads) {
      if (slot.load(std::memory_order_acquire) == pad)
        return true;
    }
  }
  return false;
}

void pushes_make_visible() {
  if (barrier_available())
    syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

}  // namespace pmf::detail
