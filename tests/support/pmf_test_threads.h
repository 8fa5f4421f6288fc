// Helpers for tests that must know another thread has reached a blocking wait.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "tests/support/pmf_test_pads.h"

namespace pmf::test {

// The kernel id of the calling thread.
inline pid_t current_thread_id() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

// Whether thread |tid| of this process is asleep (blocked in a wait), read from /proc.
inline bool thread_is_sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  // The state follows the command name, which is in parentheses and may hold spaces.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// Waits until the thread whose id is stored in |tid| (0 until the thread stores it) has
// started and gone to sleep; false after five seconds.
inline bool wait_until_blocked(const std::atomic<pid_t> &tid) {
  return eventually([&tid] {
    const pid_t id = tid.load();
    return id != 0 && thread_is_sleeping(id);
  });
}

}  // namespace pmf::test
