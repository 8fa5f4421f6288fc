// The raw Video CD sector: finding its sync pattern.
#include "plugins-teskor/pmf/cdxaparse/vcdsector.h"

#include <cstring>

namespace pmf::cdxaparse {

namespace {

// Finds a sector's start by comparing the full 12-byte pattern at each offset in turn.
constexpr guint8 kSync[kSyncSize] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

}  // namespace

gint find_sync(const guint8 *data, std::size_t size, std::size_t last) {
  if (size < kSyncSize)
    return -1;
  // A start is tried only where the whole pattern fits: 2352 bytes allow 0 to 2340.
  const std::size_t end = MIN(last, size - kSyncSize);
  for (std::size_t i = 0; i <= end; ++i) {
    if (data[i] == 0x00 && memcmp(data + i, kSync, kSyncSize) == 0)
      return gint(i);
  }
  return -1;
}

}  // namespace pmf::cdxaparse
