// The module's memory routines and its list of static blocks.

#include "plugins-vellam/pmf/ffmpegcolorspace/avcodec.h"

#include <pmf/cxx/lock.h>

#include <cstdlib>
#include <cstring>

namespace pmf::ffmpegcolorspace {

namespace {

// The static-block list: `array_static` holds `last_static` blocks in room of
// `allocated_static` bytes.
pmf::StaticMutex static_lock;
void **array_static PMF_GUARDED_BY(static_lock) = nullptr;
int last_static PMF_GUARDED_BY(static_lock) = 0;
unsigned int allocated_static PMF_GUARDED_BY(static_lock) = 0;

}  // namespace

void *av_malloc(unsigned int size) {
  return std::malloc(size);
}

void *av_realloc(void *ptr, unsigned int size) {
  return std::realloc(ptr, size);
}

void av_free(void *ptr) {
  if (ptr)
    std::free(ptr);
}

void av_freep(void *arg) {
  void **ptr = static_cast<void **>(arg);
  av_free(*ptr);
  *ptr = nullptr;
}

void *av_mallocz(unsigned int size) {
  void *ptr = av_malloc(size);
  if (ptr)
    std::memset(ptr, 0, size);
  return ptr;
}

char *av_strdup(const char *s) {
  if (!s)
    return nullptr;
  const std::size_t len = std::strlen(s) + 1;
  auto *copy = static_cast<char *>(av_malloc(static_cast<unsigned int>(len)));
  if (copy)
    std::memcpy(copy, s, len);
  return copy;
}

// The new room is written to `size` even when the reallocation fails, so a caller that keeps the
// old block must restore the number itself. With 8-byte pointers the static list first asks for 8
// bytes and gets 8 * 17 / 16 + 32 = 40; requests of 16, 24 and 32 then fit, while 40, not being
// below 40, grows it to 74.
void *av_fast_realloc(void *ptr, unsigned int *size, unsigned int min_size) {
  if (min_size < *size)
    return ptr;
  *size = min_size * 17u / 16u + 32u;
  return av_realloc(ptr, *size);
}

void *av_mallocz_static(unsigned int size) {
  void *ptr = av_mallocz(size);
  if (!ptr)
    return nullptr;
  // The block is allocated and zeroed before the lock is taken, so the lock covers just the list.
  pmf::MutexGuard guard(&static_lock);
  const auto needed = static_cast<unsigned int>((last_static + 1) * sizeof(void *));
  const unsigned int room = allocated_static;
  void *grown = av_fast_realloc(array_static, &allocated_static, needed);
  if (!grown) {
    // The old list stays as it was, with its room: the block is not kept.
    allocated_static = room;
    av_free(ptr);
    return nullptr;
  }
  array_static = static_cast<void **>(grown);
  array_static[last_static++] = ptr;
  return ptr;
}

void av_free_static() {
  pmf::MutexGuard guard(&static_lock);
  while (last_static)
    av_freep(&array_static[--last_static]);
  av_freep(&array_static);
  // Must return to 0 together with the list: otherwise av_fast_realloc would see enough room and
  // hand back the null list, which av_mallocz_static takes for a failed allocation.
  allocated_static = 0;
}

}  // namespace pmf::ffmpegcolorspace
