// The libc interposition layer of the simulated devices: path and descriptor bookkeeping,
// and the libc functions that consult it.
#include "tests/support/pmf_devsim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>

namespace pmf::test::devsim {

namespace {

// The attached paths and the open descriptors, under one lock.
struct Registry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<Device>> paths;
  std::map<int, std::shared_ptr<Device>> descriptors;
};

Registry &registry() {
  static Registry *r = new Registry;  // lives to the process's end, past static destructors
  return *r;
}

std::shared_ptr<Device> device_at(const char *path) {
  if (!path) return nullptr;
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.paths.find(path);
  return it == r.paths.end() ? nullptr : it->second;
}

std::shared_ptr<Device> device_of(int fd) {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.descriptors.find(fd);
  return it == r.descriptors.end() ? nullptr : it->second;
}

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
using FstatFn = int (*)(int, struct stat *);

// Sets errno from a device's -errno answer; the answer, or -1.
template <typename T>
T answer(T result) {
  if (result < 0) {
    errno = int(-result);
    return -1;
  }
  return result;
}

int open_device(const std::shared_ptr<Device> &device, int flags) {
  static const OpenFn real_open = next<OpenFn>("open");
  const int fd = real_open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int refused = device->open(fd, flags);
  if (refused < 0) {
    static const CloseFn real_close = next<CloseFn>("close");
    real_close(fd);
    errno = -refused;
    return -1;
  }
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  r.descriptors[fd] = device;
  return fd;
}

void fill_stat(const Device &device, struct stat *st) {
  memset(st, 0, sizeof *st);
  st->st_mode = device.mode();
  st->st_rdev = device.rdev();
  st->st_nlink = 1;
  st->st_blksize = 2048;
}

int mode_arg(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

}  // namespace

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

std::size_t open_descriptors() {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  return r.descriptors.size();
}

}  // namespace pmf::test::devsim

using namespace pmf::test::devsim;

extern "C" {

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_arg(flags, args);
  va_end(args);
  if (auto device = device_at(path)) return open_device(device, flags);
  static const OpenFn real = next<OpenFn>("open");
  return real(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_arg(flags, args);
  va_end(args);
  if (auto device = device_at(path)) return open_device(device, flags);
  static const OpenFn real = next<OpenFn>("open64");
  return real(path, flags, mode);
}

int __open_2(const char *path, int flags) {
  if (auto device = device_at(path)) return open_device(device, flags);
  static const auto real = next<int (*)(const char *, int)>("__open_2");
  return real(path, flags);
}

int __open64_2(const char *path, int flags) {
  if (auto device = device_at(path)) return open_device(device, flags);
  static const auto real = next<int (*)(const char *, int)>("__open64_2");
  return real(path, flags);
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_arg(flags, args);
  va_end(args);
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
      device = std::move(it->second);
      r.descriptors.erase(it);
    }
  }
  if (device) device->close(fd);
  static const CloseFn real = next<CloseFn>("close");
  return real(fd);
}

ssize_t read(int fd, void *buffer, size_t count) {
  if (auto device = device_of(fd)) return answer(device->read(fd, buffer, count));
  static const ReadFn real = next<ReadFn>("read");
  return real(fd, buffer, count);
}

ssize_t write(int fd, const void *buffer, size_t count) {
  if (auto device = device_of(fd)) return answer(device->write(fd, buffer, count));
  static const WriteFn real = next<WriteFn>("write");
  return real(fd, buffer, count);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void *arg = va_arg(args, void *);
  va_end(args);
  if (auto device = device_of(fd)) return answer(device->ioctl(fd, request, arg));
  static const IoctlFn real = next<IoctlFn>("ioctl");
  return real(fd, request, arg);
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
    fill_stat(*device, reinterpret_cast<struct stat *>(st));
    return 0;
  }
  static const auto real = next<int (*)(const char *, struct stat64 *)>("stat64");
  return real(path, st);
}

int fstat(int fd, struct stat *st) noexcept {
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

}  // extern "C"
