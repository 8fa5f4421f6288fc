// A simulated Linux input event device (/dev/input/eventN): a keyboard with the keys it is
// given (and, if asked, a mouse's relative axes and buttons), answering the evdev requests by
// which input libraries tell a device's kind (version, identity, name, event and key bits,
// key, LED and switch states, grabbing), and reading out the events queued by the test or
// appended by another process to a feed file (struct input_event records, as the node
// would give them).
#pragma once

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_devsim.h"

namespace pmf::test {

class SimEventDevice : public devsim::Device {
 public:
  struct Setup {
    std::string name = "pmf simulated keyboard";
    std::vector<std::uint16_t> keys;  // KEY_ and BTN_ codes the device has
    bool relative_axes = false;       // REL_X and REL_Y, as a mouse
    std::string feed_file;            // empty: events come from queue() only
  };

  explicit SimEventDevice(Setup setup);
  ~SimEventDevice() override;

  // Queues |type| |code| |value| with the time of now.
  void queue(std::uint16_t type, std::uint16_t code, std::int32_t value);
  // Whether a descriptor holds the device grabbed (EVIOCGRAB).
  bool grabbed() const;

  mode_t mode() const override { return S_IFCHR | 0660; }
  dev_t rdev() const override;
  void close(int fd) override;
  int ioctl(int fd, unsigned long request, void *arg) override;
  ssize_t read(int fd, void *buffer, std::size_t count) override;
  short poll(int fd, short events) override;

 private:
  // Takes the whole records appended to the feed file since the last look. |lock_| held.
  void take_feed();

  const Setup setup_;
  mutable std::mutex lock_;  // guards the members below
  std::deque<input_event> events_;
  int feed_fd_ = -1;  // the feed file, once it is there
  std::size_t feed_offset_ = 0;
  int grab_fd_ = -1;
};

}  // namespace pmf::test
