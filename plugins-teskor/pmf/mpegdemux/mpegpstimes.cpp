// Finding packet time stamps in program-stream bytes, MPEG-1 and MPEG-2 packet headers alike.

#include "plugins-teskor/pmf/mpegdemux/mpegpstimes.h"

#include <pmf/mpegdemux/mpegdemux-pesfilter.h>

#include "plugins-teskor/pmf/mpegdemux/mpegstreamend.h"

namespace pmf::mpegdemux {
namespace {

struct Times {
  std::optional<guint64> pts;
  std::optional<guint64> dts;
};

bool carries_media(std::uint8_t id) {
  return id == 0xBD || (id >= 0xC0 && id <= 0xEF);
}

std::optional<guint64> timestamp_at(std::span<const std::uint8_t> data, std::size_t at) {
  gint64 time = 0;
  if (data.size() - at < 5 || !read_pes_timestamp(&data[at], &time))
    return std::nullopt;
  return static_cast<guint64>(time);
}

// The time stamps of the packet header whose start code begins at |at| in |data|.
Times times_at(std::span<const std::uint8_t> data, std::size_t at) {
  Times t;
  std::size_t i = at + 6;
  if (i + 3 > data.size())
    return t;
  if ((data[i] & 0xC0) == 0x80) {
    // MPEG-2: flags, then the optional fields.
    const std::uint8_t flags = data[i + 1] >> 6;
    if (flags >= 2)
      t.pts = timestamp_at(data, i + 3);
    if (flags == 3)
      t.dts = timestamp_at(data, i + 8);
    return t;
  }
  // MPEG-1: stuffing, the buffer size, then the time stamps.
  for (int stuffing = 0; i < data.size() && data[i] == 0xFF && stuffing < 16; ++stuffing)
    ++i;
  if (i < data.size() && (data[i] & 0xC0) == 0x40)
    i += 2;
  if (i >= data.size())
    return t;
  if ((data[i] & 0xF0) == 0x20 || (data[i] & 0xF0) == 0x30)
    t.pts = timestamp_at(data, i);
  if ((data[i] & 0xF0) == 0x30)
    t.dts = timestamp_at(data, i + 5);
  return t;
}

// Calls |fn|(stream id, times) for each media packet header of |data|; stops when it returns
// true.
template <typename Fn>
void for_each_header(std::span<const std::uint8_t> data, Fn &&fn) {
  for (std::size_t i = 0; i + 4 <= data.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || !carries_media(data[i + 3]))
      continue;
    const Times t = times_at(data, i);
    if (t.pts && fn(data[i + 3], t))
      return;
  }
}

}  // namespace

std::optional<guint64> find_first_ps_time(std::span<const std::uint8_t> data) {
  std::optional<guint64> found;
  for_each_header(data, [&](std::uint8_t, const Times &t) {
    found = t.dts ? t.dts : t.pts;
    return true;
  });
  return found;
}

std::optional<guint64> find_ps_end(std::span<const std::uint8_t> data) {
  StreamEnd end;
  for_each_header(data, [&](std::uint8_t id, const Times &t) {
    end.add(id, *t.pts);
    return false;
  });
  return end.estimate();
}

}  // namespace pmf::mpegdemux
