// The simulated input event device.
#include "tests/support/pmf_evdev_sim.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace pmf::test {

namespace {

// Copies a bit set of |bits| bits with the given ones set into |arg| (at most |size| bytes);
// the number of bytes copied, as the kernel answers.
int copy_bits(void *arg, std::size_t size, std::size_t bits, const std::vector<unsigned> &set) {
  // Rounding up gives a set of partial bytes room: EV_CNT is 32 bits, so 4 bytes, and KEY_CNT is
  // 768 bits, so 96. Bit 30 (KEY_A) lands in byte 3 as 0x40.
  std::vector<std::uint8_t> bytes((bits + 7) / 8);
  for (unsigned bit : set)
    if (bit < bits)
      bytes[bit / 8] |= std::uint8_t(1u << (bit % 8));
  // A caller with a short buffer gets the leading bytes only; in a longer one, the bytes past the
  // set are left as they were.
  const std::size_t n = std::min(size, bytes.size());
  std::memcpy(arg, bytes.data(), n);
  return int(n);
}

}  // namespace

SimEventDevice::SimEventDevice(Setup setup) : setup_(std::move(setup)) {}

SimEventDevice::~SimEventDevice() {
  // The feed file is opened on demand by take_feed(), so there may be nothing to close.
  if (feed_fd_ >= 0)
    ::close(feed_fd_);
}

// Nobody is notified here: a blocked read() looks at the queue again every millisecond and finds
// the event then.
void SimEventDevice::queue(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  input_event event{};
  timeval now{};
  gettimeofday(&now, nullptr);
  event.input_event_sec = now.tv_sec;
  event.input_event_usec = now.tv_usec;
  event.type = type;
  event.code = code;
  event.value = value;
  std::lock_guard guard(lock_);
  events_.push_back(event);
}

bool SimEventDevice::grabbed() const {
  std::lock_guard guard(lock_);
  return grab_fd_ >= 0;
}

dev_t SimEventDevice::rdev() const {
  // 13 is the major number of Linux input devices and 64 the minor of event0, whatever path the
  // device is attached to.
  return makedev(13, 64);
}

void SimEventDevice::close(int fd) {
  std::lock_guard guard(lock_);
  // Only the holder's close drops the grab; another descriptor closing must not release it.
  if (grab_fd_ == fd)
    grab_fd_ = -1;
}

void SimEventDevice::take_feed() {
  if (setup_.feed_file.empty())
    return;
  // The open is tried again on each call until it succeeds, so the writer may create the file
  // after the device is set up.
  if (feed_fd_ < 0)
    feed_fd_ = ::open(setup_.feed_file.c_str(), O_RDONLY | O_CLOEXEC);
  input_event event;
  // The offset moves by whole records only, so a record still being written is read again from its
  // start next time. With 24-byte records and 60 bytes in the file, two are taken, the offset
  // stays at 48 and the last 12 bytes wait.
  while (feed_fd_ >= 0 &&
         ::pread(feed_fd_, &event, sizeof event, off_t(feed_offset_)) == ssize_t(sizeof event)) {
    events_.push_back(event);
    feed_offset_ += sizeof event;
  }
}

int SimEventDevice::ioctl(int fd, unsigned long request, void *arg) {
  if (_IOC_TYPE(request) != 'E')
    return -ENOTTY;
  // The caller's buffer length is encoded in the request itself. Requests of variable length
  // therefore can't be compared whole and are told apart by their number further down.
  const std::size_t size = _IOC_SIZE(request);
  const unsigned nr = _IOC_NR(request);
  if (request == EVIOCGVERSION) {
    *static_cast<int *>(arg) = EV_VERSION;
    return 0;
  }
  if (request == EVIOCGID) {
    input_id id{};
    id.bustype = BUS_VIRTUAL;
    id.vendor = 0x504d;  // "PM"
    id.product = 1;
    id.version = 1;
    std::memcpy(arg, &id, sizeof id);
    return 0;
  }
  if (request == EVIOCGRAB) {
    std::lock_guard guard(lock_);
    // The argument is used as a flag, not as a pointer to read: non-null grabs, null releases. A
    // second grab is refused even from the descriptor that already holds the device.
    if (arg) {
      if (grab_fd_ >= 0)
        return -EBUSY;
      grab_fd_ = fd;
    } else {
      if (grab_fd_ != fd)
        return -EINVAL;
      grab_fd_ = -1;
    }
    return 0;
  }
  if (request == EVIOCGREP) {
    // Key repeat as delay and period in milliseconds.
    const unsigned repeat[2] = {250, 33};
    std::memcpy(arg, repeat, sizeof repeat);
    return 0;
  }
  if (_IOC_DIR(request) != _IOC_READ)
    return -ENOTTY;
  if (nr == _IOC_NR(EVIOCGNAME(0))) {
    // The terminator counts towards the length. A buffer of 8 bytes gets "pmf sim" and a NUL for
    // the default name, and the return value is 8.
    const std::size_t n = std::min(size, setup_.name.size() + 1);
    if (n == 0)
      return 0;
    std::memcpy(arg, setup_.name.c_str(), n);
    static_cast<char *>(arg)[n - 1] = '\0';
    return int(n);
  }
  // The device has neither a physical path nor a unique identifier, which is answered as an error
  // rather than as an empty string.
  if (nr == _IOC_NR(EVIOCGPHYS(0)) || nr == _IOC_NR(EVIOCGUNIQ(0)))
    return -ENOENT;
  if (nr == _IOC_NR(EVIOCGPROP(0)))
    return copy_bits(arg, size, INPUT_PROP_CNT, {});
  // Nothing pressed, lit or switched.
  if (nr == _IOC_NR(EVIOCGKEY(0)))
    return copy_bits(arg, size, KEY_CNT, {});
  if (nr == _IOC_NR(EVIOCGLED(0)))
    return copy_bits(arg, size, LED_CNT, {});
  if (nr == _IOC_NR(EVIOCGSND(0)))
    return copy_bits(arg, size, SND_CNT, {});
  if (nr == _IOC_NR(EVIOCGSW(0)))
    return copy_bits(arg, size, SW_CNT, {});
  // EVIOCGBIT carries the event type in its number, so the distance from EVIOCGBIT(0) is the type
  // asked about. Type 0 asks for the set of supported types instead of codes.
  if (nr >= _IOC_NR(EVIOCGBIT(0, 0)) && nr < _IOC_NR(EVIOCGBIT(EV_MAX + 1, 0))) {
    switch (nr - _IOC_NR(EVIOCGBIT(0, 0))) {
      case 0: {
        std::vector<unsigned> types = {EV_SYN, EV_KEY};
        if (setup_.relative_axes)
          types.push_back(EV_REL);
        return copy_bits(arg, size, EV_CNT, types);
      }
      case EV_KEY:
        return copy_bits(arg, size, KEY_CNT,
                         std::vector<unsigned>(setup_.keys.begin(), setup_.keys.end()));
      case EV_REL:
        return copy_bits(
            arg, size, REL_CNT,
            setup_.relative_axes ? std::vector<unsigned>{REL_X, REL_Y} : std::vector<unsigned>{});
      default:
        // Types the device lacks get an empty set, which clears up to 96 bytes of the caller's
        // buffer.
        return copy_bits(arg, size, KEY_CNT, {});
    }
  }
  return -ENOTTY;
}

// Whole records only, as the kernel gives them; a blocking read waits for the first.
ssize_t SimEventDevice::read(int fd, void *buffer, std::size_t count) {
  if (count < sizeof(input_event))
    return -EINVAL;
  for (;;) {
    {
      // The lock is held for one look only and released before the sleep below, so that queue()
      // can get in while a reader waits.
      std::lock_guard guard(lock_);
      take_feed();
      if (!events_.empty()) {
        std::size_t n = 0;
        for (; n < count / sizeof(input_event) && !events_.empty(); ++n) {
          std::memcpy(static_cast<char *>(buffer) + n * sizeof(input_event), &events_.front(),
                      sizeof(input_event));
          events_.pop_front();
        }
        return ssize_t(n * sizeof(input_event));
      }
    }
    if (devsim::nonblocking(fd))
      return -EAGAIN;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The feed is taken here too; otherwise a program that polls before it reads would never learn of
// records appended to the file.
short SimEventDevice::poll(int, short events) {
  std::lock_guard guard(lock_);
  take_feed();
  return short(events & (events_.empty() ? 0 : POLLIN));
}

}  // namespace pmf::test
