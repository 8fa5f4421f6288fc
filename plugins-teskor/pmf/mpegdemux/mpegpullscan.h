// Looking at a run of the upstream bytes in pull mode, as the MPEG demuxers do when they scan
// the file's head and tail for its duration and bisect it for a seek.
#pragma once

#include <pmf/pmf.h>

#include <cstdint>
#include <optional>
#include <span>

namespace pmf::mpegdemux {

// Calls |fn| on the (up to) |size| bytes of |sinkpad|'s peer from |offset| and returns what it
// returns (a std::optional), or nothing when they cannot be read. Streaming stopped or the
// streaming thread.
template <typename Fn>
auto with_pulled_bytes(PmfPad *sinkpad, guint64 offset, guint size, Fn &&fn) -> decltype(fn({})) {
  PmfBuffer *buffer = nullptr;
  if (pmf_pad_pull_range(sinkpad, offset, size, &buffer) != PMF_FLOW_OK)
    return std::nullopt;
  auto result = fn(std::span<const std::uint8_t>(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer)));
  pmf_buffer_unref(buffer);
  return result;
}

}  // namespace pmf::mpegdemux
