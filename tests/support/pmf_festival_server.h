// Festival speech servers for the festival element's tests, on the element's port of the
// loopback interface: a scripted fake that answers each command with the next reply of its
// script (or drops the connection), and the real "festival --server". Tests on that port hold
// FestivalPortLock, which serialises them across test processes.
#pragma once

#include <glib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pmf_test_program.h"

namespace pmf::test {

inline constexpr int kFestivalPort = 1314;

// Held while a test uses the festival port; waits for other processes' tests to let go.
class FestivalPortLock {
 public:
  FestivalPortLock();
  ~FestivalPortLock();
  FestivalPortLock(const FestivalPortLock &) = delete;
  FestivalPortLock &operator=(const FestivalPortLock &) = delete;

 private:
  int fd_ = -1;
};

// A fake server on 127.0.0.1:kFestivalPort that takes one connection. For each command it
// reads (a Scheme expression up to the newline that ends it), it sends the reply of the next
// step; a step may close the connection after its reply. After the script it reads until the
// client closes. Everything ends after ten seconds at the latest.
class FakeFestivalServer {
 public:
  struct Step {
    std::string reply;
    bool close_after = false;
  };

  // Listens before it returns, so that a client may connect at once.
  explicit FakeFestivalServer(std::vector<Step> script);
  ~FakeFestivalServer();
  FakeFestivalServer(const FakeFestivalServer &) = delete;
  FakeFestivalServer &operator=(const FakeFestivalServer &) = delete;

  bool listening() const { return listen_fd_ >= 0; }
  // Waits for the connection to end; the commands received, in order.
  std::vector<std::string> finish();

  // The reply data of a "WV\n" or "LP\n" reply: |data| with an "X" after the first eleven
  // bytes of each end marker in it, then the end marker.
  static std::string stuffed(const std::string &data);

 private:
  void serve();

  std::vector<Step> script_;
  int listen_fd_ = -1;
  std::mutex mutex_;
  std::vector<std::string> commands_;  // guarded by mutex_
  std::thread thread_;
};

// "festival --server" on kFestivalPort (it takes only local clients), stopped with the holder.
class RealFestivalServer {
 public:
  RealFestivalServer();
  // Whether the server said it started.
  bool started() const { return started_; }

 private:
  std::unique_ptr<RunningProgram> program_;
  bool started_ = false;
};

}  // namespace pmf::test
