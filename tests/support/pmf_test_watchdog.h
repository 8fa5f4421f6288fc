// A bound on a step that may lock up: a step that does not end in time ends the test program
// with a message and every thread's stack (abort), since a thread stuck on a lock cannot be
// stopped and the program could not end otherwise.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace pmf::test {

class Watchdog {
 public:
  // Aborts unless destroyed within |bound_s| seconds (far above what a loaded machine needs).
  explicit Watchdog(std::string what, int bound_s = 60)
      : what_(std::move(what)), thread_([this, bound_s] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, std::chrono::seconds(bound_s),
                                      [this] { return done_; })) {
            std::fprintf(stderr, "%s did not end within %d s: it locked up\n", what_.c_str(),
                         bound_s);
            print_stacks();
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;

 private:
  // Every thread's stack on standard error, from gdb attached to this process.
  static void print_stacks();

  std::string what_;
  std::mutex mutex_;  // guards done_
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace pmf::test
