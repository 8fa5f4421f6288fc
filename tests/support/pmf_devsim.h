// Simulated devices: the one libc interposition layer through which tests run device code
// (CD-ROM drives, and V4L2, DVB, OSS and framebuffer devices to come) against devices that
// exist only in the test process.
//
// The layer is linked into the test program, whose exported open, open64, openat, close, dup,
// read, write, ioctl, poll, ppoll, select, mmap, munmap, stat, lstat, fstat (and their 64-bit,
// fortified and versioned forms) come before libc's (and before AddressSanitizer's interceptors,
// which then still see every real call): a path that a device is attached to opens that device, and
// the descriptor it gets (a real one, on /dev/null, so that its number is never reused behind the
// layer's back) is the device's until it is closed; dup opens the device again with the first
// open's flags. fcntl goes to that real descriptor, which carries the O_NONBLOCK of the open, so
// that a device sees the flag as the program last set it (nonblocking below). Everything else goes
// on to libc unchanged. A test program using it is linked with exported symbols (ENABLE_EXPORTS),
// so that modules loaded later see them too.
//
// Threads: attaching, detaching and every call of the layer may come from any thread; the
// device's own functions are called with no lock of the layer held.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>

namespace pmf::test::devsim {

// What a simulated device answers. Every function returns 0 (or a count) on success and
// -errno on failure; |fd| tells the opens of one device apart.
class Device {
 public:
  virtual ~Device() = default;

  // The file type and permissions stat and fstat report (S_IFBLK | 0660, S_IFCHR | 0660).
  virtual mode_t mode() const = 0;
  virtual dev_t rdev() const { return 0; }

  virtual int open(int /*fd*/, int /*flags*/) { return 0; }
  virtual void close(int /*fd*/) {}
  virtual int ioctl(int /*fd*/, unsigned long /*request*/, void * /*arg*/) { return -ENOTTY; }
  virtual ssize_t read(int /*fd*/, void * /*buffer*/, std::size_t /*count*/) { return -EINVAL; }
  virtual ssize_t write(int /*fd*/, const void * /*buffer*/, std::size_t /*count*/) {
    return -EINVAL;
  }
  // Which of |events| (POLLIN, POLLOUT, POLLPRI) the device is ready for now, with POLLERR or
  // POLLHUP when they hold. poll and ppoll over simulated descriptors look again every
  // millisecond, so a device made ready by another thread needs no wake-up of its own.
  virtual short poll(int /*fd*/, short events) { return short(events & (POLLIN | POLLOUT)); }
  // Maps |length| bytes from |offset| of the device: sets |address| to memory the device owns
  // and keeps valid until munmap is called with that address.
  virtual int mmap(int /*fd*/, std::size_t /*length*/, int /*prot*/, off_t /*offset*/,
                   void ** /*address*/) {
    return -ENODEV;
  }
  virtual void munmap(void * /*address*/, std::size_t /*length*/) {}
};

// Serves a path from a device while it lives; descriptors still open keep the device.
class Attachment {
 public:
  Attachment(std::string path, std::shared_ptr<Device> device);
  ~Attachment();
  Attachment(const Attachment &) = delete;
  Attachment &operator=(const Attachment &) = delete;

  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// Whether a read or write on the simulated descriptor |fd| must not block: O_NONBLOCK given
// to open, or set since with fcntl.
bool nonblocking(int fd);

// Descriptors of simulated devices open now, and their mappings not unmapped yet.
std::size_t open_descriptors();
std::size_t open_mappings();

}  // namespace pmf::test::devsim
