// The libc interposition layer of the simulated devices: path and descriptor bookkeeping,
// and the libc functions that consult it.
#include "tests/support/pmf_devsim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace pmf::test::devsim {

namespace {

// The attached paths, the open descriptors and the mapped device memory, under one lock.
struct Registry {
  // Not recursive: a thread that holds it must not call an interposed function such as read or
  // close, because these take it again to look the descriptor up.
  std::mutex lock;
  // Keyed by the exact text given to Attachment. Nothing is normalised, so another spelling of the
  // same path goes on to libc.
  std::map<std::string, std::shared_ptr<Device>> paths;
  std::map<int, std::shared_ptr<Device>> descriptors;
  std::map<int, int> open_flags;  // of each descriptor in |descriptors|
  // Keyed by the start address alone; munmap finds the device only when it is given the address
  // that mmap returned.
  std::map<void *, std::shared_ptr<Device>> mappings;
};

// Built on first use, because static initialisers elsewhere in the process may call an interposed
// function before the globals of this file would exist.
Registry &registry() {
  static Registry *r = new Registry;  // lives to the process's end, past static destructors
  return *r;
}

// Returns a counted reference, so the device outlives the lock even if its Attachment is destroyed
// in the meantime. A null path counts as unattached and is left to libc to refuse.
std::shared_ptr<Device> device_at(const char *path) {
  if (!path)
    return nullptr;
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.paths.find(path);
  return it == r.paths.end() ? nullptr : it->second;
}

// Null for real, closed and negative descriptors, which the callers then pass to libc. The
// returned reference keeps the device alive through a call that races with close in another
// thread.
std::shared_ptr<Device> device_of(int fd) {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.descriptors.find(fd);
  return it == r.descriptors.end() ? nullptr : it->second;
}

// RTLD_NEXT searches the libraries after the program itself. Calling open or close by name here
// would come back to the definitions below and recurse. Callers keep the result in a static, so
// each lookup is done once.
template <typename F>
F next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char *, int, ...);
using OpenatFn = int (*)(int, const char *, int, ...);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void *, size_t);
using WriteFn = ssize_t (*)(int, const void *, size_t);
using IoctlFn = int (*)(int, unsigned long, ...);
using StatFn = int (*)(const char *, struct stat *);
using PpollFn = int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *);
using MmapFn = void *(*)(void *, size_t, int, int, int, off_t);
using MunmapFn = int (*)(void *, size_t);
using FstatFn = int (*)(int, struct stat *);

// Sets errno from a device's -errno answer; the answer, or -1.
template <typename T>
T answer(T result) {
  // An ioctl that returns -ENOTTY sets errno to ENOTTY and becomes -1, while a read of 512 bytes
  // stays 512. T is int for ioctl and ssize_t for read and write, so byte counts are not narrowed.
  if (result < 0) {
    errno = int(-result);
    return -1;
  }
  return result;
}

// Takes a descriptor from the kernel, offers it to the device and registers it only when the
// device accepts. The number must exist first because the device is told it.
int open_device(const std::shared_ptr<Device> &device, int flags) {
  static const OpenFn real_open = next<OpenFn>("open");
  // The real descriptor keeps the file status flags that fcntl reads and sets.
  const int fd = real_open("/dev/null", O_RDONLY | O_CLOEXEC | (flags & O_NONBLOCK));
  if (fd < 0)
    return -1;
  // Asked before registration, so a refused open leaves no entry to take back and the device gets
  // no close for it.
  const int refused = device->open(fd, flags);
  if (refused < 0) {
    static const CloseFn real_close = next<CloseFn>("close");
    real_close(fd);
    // Set after the real close, which may change errno itself.
    errno = -refused;
    return -1;
  }
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  // Both maps change under one lock, here and in close, so dup never finds a descriptor without
  // its flags.
  r.descriptors[fd] = device;
  r.open_flags[fd] = flags;
  return fd;
}

// Starts from zero, so whatever the device does not describe, such as size and inode, reads as 0
// instead of stack contents.
void fill_stat(const Device &device, struct stat *st) {
  memset(st, 0, sizeof *st);
  st->st_mode = device.mode();
  st->st_rdev = device.rdev();
  st->st_nlink = 1;
  st->st_blksize = 2048;
}

// The variadic mode exists only when a file may be created, and reading it otherwise is undefined.
// O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared: O_DIRECTORY alone must
// not count.
int mode_arg(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Null means no limit. A fixed point in time keeps the many short rounds of poll_with_devices from
// adding up to a longer wait: {1, 500000000} ends 1.5 s from now, however many rounds that takes.
Deadline deadline_after(const struct timespec *timeout) {
  if (!timeout)
    return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::seconds(timeout->tv_sec) +
         std::chrono::nanoseconds(timeout->tv_nsec);
}

// Negative means no limit, as in poll. Zero gives a deadline that has already come, so
// poll_with_devices makes exactly one pass.
Deadline deadline_after(int timeout_ms) {
  if (timeout_ms < 0)
    return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
}

// The devices behind |fds| (null for other descriptors); empty when none is simulated.
std::vector<std::shared_ptr<Device>> devices_of(const struct pollfd *fds, nfds_t count) {
  // Runs parallel to |fds|: entry i belongs to fds[i]. It is emptied when nothing matched, which
  // is how the callers know to use libc with the original timeout.
  std::vector<std::shared_ptr<Device>> devices(count);
  bool any = false;
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  for (nfds_t i = 0; i < count; ++i) {
    // poll ignores negative descriptors, so they stay null here and are passed to libc with the
    // real ones.
    auto it = fds[i].fd >= 0 ? r.descriptors.find(fds[i].fd) : r.descriptors.end();
    if (it == r.descriptors.end())
      continue;
    devices[i] = it->second;
    any = true;
  }
  if (!any)
    devices.clear();
  return devices;
}

// poll and ppoll over a set holding simulated descriptors: the devices are asked, the other
// descriptors polled by libc, every millisecond until one is ready or the deadline passes.
int poll_with_devices(struct pollfd *fds, nfds_t count,
                      const std::vector<std::shared_ptr<Device>> &devices, Deadline deadline,
                      const sigset_t *sigmask) {
  static const PpollFn real_ppoll = next<PpollFn>("ppoll");
  // The real descriptors keep their relative order, which is what lets their results be copied
  // back below. With {device, pipe}, others[0] is the pipe and belongs to fds[1].
  std::vector<struct pollfd> others;
  for (nfds_t i = 0; i < count; ++i)
    if (!devices[i])
      others.push_back(fds[i]);
  constexpr auto kStep = std::chrono::milliseconds(1);
  for (;;) {
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
      if (!devices[i])
        continue;
      // POLLERR and POLLHUP are reported even when not asked for, as poll does. Other bits are
      // masked: a device that answers POLLIN | POLLOUT to a request for POLLIN yields POLLIN.
      const short wanted = short(fds[i].events | POLLERR | POLLHUP);
      fds[i].revents = short(devices[i]->poll(fds[i].fd, fds[i].events) & wanted);
      if (fds[i].revents)
        ++ready;
    }
    const auto now = std::chrono::steady_clock::now();
    // Decided before libc is asked. The final round still polls the real descriptors, with no
    // wait, so that their revents are filled in beside those of a ready device.
    const bool last = ready > 0 || (deadline && now >= *deadline);
    // At most one millisecond, and less near the end: with 300 microseconds left the round waits
    // 300 microseconds, so the deadline is not overrun by a whole step.
    const auto wait =
        last ? std::chrono::nanoseconds(0)
             : std::chrono::nanoseconds(
                   deadline ? std::min<std::chrono::nanoseconds>(kStep, *deadline - now) : kStep);
    const struct timespec wait_spec = {time_t(wait.count() / 1000000000),
                                       long(wait.count() % 1000000000)};
    // This is also the sleep between rounds; with no real descriptors it only waits. A real
    // descriptor that becomes ready ends it early.
    const int others_ready = real_ppoll(others.data(), others.size(), &wait_spec, sigmask);
    // Interruption by a signal arrives here too; errno is still as libc set it.
    if (others_ready < 0)
      return -1;
    // |o| advances only on real descriptors, in step with the order in which |others| was filled.
    for (nfds_t i = 0, o = 0; i < count; ++i)
      if (!devices[i])
        fds[i].revents = others[o++].revents;
    ready += others_ready;
    // A last round with nothing ready returns 0, which is the timeout answer.
    if (ready > 0 || last)
      return ready;
  }
}

// The caller's preferred address and mapping flags are not consulted, since the device chooses the
// memory. The entry holds a reference to the device, so the mapping outlasts the descriptor it was
// made from.
void *map_device(const std::shared_ptr<Device> &device, int fd, size_t length, int prot,
                 off_t offset) {
  void *address = nullptr;
  const int refused = device->mmap(fd, length, prot, offset, &address);
  if (refused < 0) {
    errno = -refused;
    return MAP_FAILED;
  }
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  r.mappings[address] = device;
  return address;
}

}  // namespace

// A path has one device at a time: attaching it again replaces the entry, and the destructor
// removes whatever entry the path has then.
Attachment::Attachment(std::string path, std::shared_ptr<Device> device) : path_(std::move(path)) {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  r.paths[path_] = std::move(device);
}

Attachment::~Attachment() {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  r.paths.erase(path_);
}

bool nonblocking(int fd) {
  // fcntl is not interposed and reads the flags of the real descriptor. Its failure value -1 has
  // every bit set, so it is ruled out before the flag is tested.
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

std::size_t open_descriptors() {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  return r.descriptors.size();
}

std::size_t open_mappings() {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  return r.mappings.size();
}

}  // namespace pmf::test::devsim

using namespace pmf::test::devsim;

extern "C" {

// The mode is collected before the path is looked up, and only libc gets it. It is 0 when the
// caller passed none, which libc ignores for such flags.
int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_arg(flags, args);
  va_end(args);
  if (auto device = device_at(path))
    return open_device(device, flags);
  static const OpenFn real = next<OpenFn>("open");
  return real(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_arg(flags, args);
  va_end(args);
  if (auto device = device_at(path))
    return open_device(device, flags);
  static const OpenFn real = next<OpenFn>("open64");
  return real(path, flags, mode);
}

// Fortified headers turn an open without a mode into this call when the flags are not known at
// compile time, so there is no variadic part to read.
int __open_2(const char *path, int flags) {
  if (auto device = device_at(path))
    return open_device(device, flags);
  static const auto real = next<int (*)(const char *, int)>("__open_2");
  return real(path, flags);
}

int __open64_2(const char *path, int flags) {
  if (auto device = device_at(path))
    return open_device(device, flags);
  static const auto real = next<int (*)(const char *, int)>("__open64_2");
  return real(path, flags);
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_arg(flags, args);
  va_end(args);
  // Only an absolute path can match, because for it |dirfd| has no effect. A relative path would
  // have to be resolved against that directory and goes to libc.
  if (auto device = path[0] == '/' ? device_at(path) : nullptr)
    return open_device(device, flags);
  static const OpenatFn real = next<OpenatFn>("openat");
  return real(dirfd, path, flags, mode);
}

int close(int fd) {
  std::shared_ptr<Device> device;
  {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.descriptors.find(fd);
    if (it != r.descriptors.end()) {
      // The entry goes before the real close. Once libc frees the number, another thread's open
      // may receive it, and erasing afterwards would drop that new entry.
      device = std::move(it->second);
      r.descriptors.erase(it);
      r.open_flags.erase(fd);
    }
  }
  // Told outside the lock but before the number is released, so the device cannot see a new open
  // with this number ahead of the close of the old one.
  if (device)
    device->close(fd);
  static const CloseFn real = next<CloseFn>("close");
  return real(fd);
}

// A copy of a simulated descriptor opens the device again with the flags of the first open,
// so that the device sees every descriptor that reaches it.
int dup(int fd) noexcept {
  std::shared_ptr<Device> device;
  int flags = 0;
  {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.descriptors.find(fd);
    if (it != r.descriptors.end()) {
      // Copied, where close moves it: the original descriptor stays open and registered. If the
      // device refuses the second open, dup fails with that error.
      device = it->second;
      flags = r.open_flags[fd];
    }
  }
  if (device)
    return open_device(device, flags);
  static const auto real = next<int (*)(int)>("dup");
  return real(fd);
}

ssize_t read(int fd, void *buffer, size_t count) {
  if (auto device = device_of(fd))
    return answer(device->read(fd, buffer, count));
  static const ReadFn real = next<ReadFn>("read");
  return real(fd, buffer, count);
}

ssize_t write(int fd, const void *buffer, size_t count) {
  if (auto device = device_of(fd))
    return answer(device->write(fd, buffer, count));
  static const WriteFn real = next<WriteFn>("write");
  return real(fd, buffer, count);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  // Read as one pointer-sized word whatever the request, and passed on as it came.
  void *arg = va_arg(args, void *);
  va_end(args);
  if (auto device = device_of(fd))
    return answer(device->ioctl(fd, request, arg));
  static const IoctlFn real = next<IoctlFn>("ioctl");
  return real(fd, request, arg);
}

// glibc declares the descriptor sets of poll and ppoll write-only, which they are not: g++
// would warn that the definitions below read them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
int poll(struct pollfd *fds, nfds_t count, int timeout_ms) {
  // Sets without a simulated descriptor keep libc's own wait; only the others pay for the
  // one-millisecond rounds.
  const auto devices = devices_of(fds, count);
  if (!devices.empty())
    return poll_with_devices(fds, count, devices, deadline_after(timeout_ms), nullptr);
  static const auto real = next<int (*)(struct pollfd *, nfds_t, int)>("poll");
  return real(fds, count, timeout_ms);
}

int ppoll(struct pollfd *fds, nfds_t count, const struct timespec *timeout,
          const sigset_t *sigmask) {
  const auto devices = devices_of(fds, count);
  if (!devices.empty())
    return poll_with_devices(fds, count, devices, deadline_after(timeout), sigmask);
  static const PpollFn real = next<PpollFn>("ppoll");
  return real(fds, count, timeout, sigmask);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// select over sets holding simulated descriptors waits as poll does (libraries that watch an
// input device beside a pipe of their own use it); other sets go to libc.
int select(int count, fd_set *readers, fd_set *writers, fd_set *errors, struct timeval *timeout) {
  std::vector<struct pollfd> fds;
  // FD_ISSET is undefined from FD_SETSIZE upwards, so a larger |count| is cut there.
  for (int fd = 0; fd < count && fd < FD_SETSIZE; ++fd) {
    short events = 0;
    if (readers && FD_ISSET(fd, readers))
      events |= POLLIN;
    if (writers && FD_ISSET(fd, writers))
      events |= POLLOUT;
    if (errors && FD_ISSET(fd, errors))
      events |= POLLPRI;
    if (events)
      fds.push_back({fd, events, 0});
  }
  const auto devices = devices_of(fds.data(), fds.size());
  if (devices.empty()) {
    static const auto real =
        next<int (*)(int, fd_set *, fd_set *, fd_set *, struct timeval *)>("select");
    // The caller's sets have only been read so far, so libc gets them as they were.
    return real(count, readers, writers, errors, timeout);
  }
  Deadline deadline;
  if (timeout) {
    // 20000 microseconds become 20000000 ns. A full 1000000 gives a tv_nsec of one whole second,
    // which deadline_after simply adds. A null timeout leaves the deadline empty and waits without
    // limit.
    const struct timespec spec = {timeout->tv_sec, long(timeout->tv_usec) * 1000};
    deadline = deadline_after(&spec);
  }
  if (poll_with_devices(fds.data(), fds.size(), devices, deadline, nullptr) < 0)
    return -1;
  if (timeout)
    *timeout = {0, 0};
  // Cleared only after the wait, once |fds| holds what was asked; from here on the sets carry
  // results.
  for (fd_set *set : {readers, writers, errors})
    if (set)
      FD_ZERO(set);
  int ready = 0;  // descriptors counted once for each set they are ready in, as select does
  for (const struct pollfd &fd : fds) {
    // An error or hangup counts as ready for reading and for writing, so that the caller makes the
    // call that reports it. It does not put the descriptor in |errors|.
    const bool failed = (fd.revents & (POLLERR | POLLHUP)) != 0;
    if (readers && (fd.events & POLLIN) && (fd.revents & POLLIN || failed)) {
      FD_SET(fd.fd, readers);
      ++ready;
    }
    if (writers && (fd.events & POLLOUT) && (fd.revents & POLLOUT || failed)) {
      FD_SET(fd.fd, writers);
      ++ready;
    }
    if (errors && (fd.events & POLLPRI) && (fd.revents & POLLPRI)) {
      FD_SET(fd.fd, errors);
      ++ready;
    }
  }
  return ready;
}

void *mmap(void *address, size_t length, int prot, int flags, int fd, off_t offset) noexcept {
  // Anonymous mappings pass -1 and skip the registry, so they take no lock here.
  if (fd >= 0)
    if (auto device = device_of(fd))
      return map_device(device, fd, length, prot, offset);
  static const MmapFn real = next<MmapFn>("mmap");
  return real(address, length, prot, flags, fd, offset);
}

void *mmap64(void *address, size_t length, int prot, int flags, int fd, off_t offset) noexcept {
  if (fd >= 0)
    if (auto device = device_of(fd))
      return map_device(device, fd, length, prot, offset);
  static const MmapFn real = next<MmapFn>("mmap64");
  return real(address, length, prot, flags, fd, offset);
}

int munmap(void *address, size_t length) noexcept {
  std::shared_ptr<Device> device;
  {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.mappings.find(address);
    if (it != r.mappings.end()) {
      // Removed before the device is told, as in close: the device may hand the same address out
      // again as soon as it has it back. The whole entry goes, whatever |length| says.
      device = std::move(it->second);
      r.mappings.erase(it);
    }
  }
  if (device) {
    device->munmap(address, length);
    return 0;
  }
  static const MunmapFn real = next<MunmapFn>("munmap");
  return real(address, length);
}

int stat(const char *path, struct stat *st) noexcept {
  if (auto device = device_at(path)) {
    fill_stat(*device, st);
    return 0;
  }
  static const StatFn real = next<StatFn>("stat");
  return real(path, st);
}

int stat64(const char *path, struct stat64 *st) noexcept {
  if (auto device = device_at(path)) {
    // The cast needs struct stat64 to be laid out like struct stat, which holds on 64-bit Linux.
    fill_stat(*device, reinterpret_cast<struct stat *>(st));
    return 0;
  }
  static const auto real = next<int (*)(const char *, struct stat64 *)>("stat64");
  return real(path, st);
}

int fstat(int fd, struct stat *st) noexcept {
  // Without this the answer would describe /dev/null, the file behind the descriptor.
  if (auto device = device_of(fd)) {
    fill_stat(*device, st);
    return 0;
  }
  static const FstatFn real = next<FstatFn>("fstat");
  return real(fd, st);
}

int fstat64(int fd, struct stat64 *st) noexcept {
  if (auto device = device_of(fd)) {
    fill_stat(*device, reinterpret_cast<struct stat *>(st));
    return 0;
  }
  static const auto real = next<int (*)(int, struct stat64 *)>("fstat64");
  return real(fd, st);
}

// A device is never a symbolic link: lstat answers as stat.
int lstat(const char *path, struct stat *st) noexcept {
  if (auto device = device_at(path)) {
    fill_stat(*device, st);
    return 0;
  }
  static const StatFn real = next<StatFn>("lstat");
  return real(path, st);
}

int lstat64(const char *path, struct stat64 *st) noexcept {
  if (auto device = device_at(path)) {
    fill_stat(*device, reinterpret_cast<struct stat *>(st));
    return 0;
  }
  static const auto real = next<int (*)(const char *, struct stat64 *)>("lstat64");
  return real(path, st);
}

// The versioned forms that libraries built against older C libraries call (libcdaudio); on
// this architecture their structure is struct stat.
int __xstat(int, const char *path, struct stat *st) noexcept {
  // The version number is dropped. The call lands in the stat above, so attached paths are served
  // here too.
  return stat(path, st);
}

int __lxstat(int, const char *path, struct stat *st) noexcept {
  return lstat(path, st);
}

}  // extern "C"
