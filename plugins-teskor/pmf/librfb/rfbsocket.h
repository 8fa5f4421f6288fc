// The RFB client's stream over a TCP connection: reads and writes that another thread can
// interrupt (a source leaving PLAYING, or stopping), and one lock that keeps the messages of
// the streaming thread and of the navigation events from interleaving.
#pragma once

#include <pmf/cxx/lock.h>

#include <atomic>
#include <string>

#include "plugins-teskor/pmf/librfb/rfbclient.h"

namespace pmf::librfb {

class SocketStream final : public RfbStream {
 public:
  SocketStream();
  ~SocketStream() override;
  SocketStream(const SocketStream &) = delete;
  SocketStream &operator=(const SocketStream &) = delete;

  // Connects to |host| (a name or an address) on |port|: false with |error| set on failure.
  bool open(const std::string &host, int port, std::string *error);
  void close();

  // Waits until the server sends something: false when interrupted or on an error. Nothing is
  // read, so that an interruption between messages keeps the protocol in step.
  bool wait_readable();
  bool read(std::uint8_t *data, std::size_t size) override;
  // Writes one message whole; callable from any thread.
  bool write(const std::uint8_t *data, std::size_t size) override;

  // Makes a waiting or later read return false until resume().
  void interrupt();
  void resume();
  bool interrupted() const { return interrupted_.load(); }

 private:
  // Polls the socket for |events| and the wake-up descriptor: false when interrupted.
  bool wait(short events);

  int fd_ = -1;       // set by open and close, from the streaming thread's state changes
  int wake_fd_ = -1;  // eventfd, readable while interrupted
  std::atomic<bool> interrupted_{false};
  pmf::Mutex write_lock_;  // guards the socket's output: one message at a time
};

// The X keysym of a key name as navigation events give it ("a", "Return", "F5"), 0 when
// unknown.
std::uint32_t keysym_from_name(const char *name);

}  // namespace pmf::librfb
