// What the vorbis module's elements share: the header packets of a Vorbis stream in caps, and
// granule positions as times.
#pragma once

#include <pmf/pmf.h>

#include <vector>

namespace pmf::vorbis {

// The identification of a comment header packet: the byte 3 and "vorbis".
inline constexpr guint8 kCommentId[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};

// "audio/x-vorbis" caps of |rate| and |channels| whose "streamheader" holds |headers|, each of
// which is flagged IN_CAPS (transfer full).
PmfCaps *caps_with_headers(gint rate, gint channels, const std::vector<PmfBuffer *> &headers);

// The header buffers of the "streamheader" field of |caps| (transfer none), empty when it has
// none.
std::vector<PmfBuffer *> headers_of_caps(const PmfCaps *caps);

// The time of |samples| samples at |rate| Hz.
inline PmfClockTime samples_to_time(gint64 samples, gint rate) {
  return rate > 0 ? pmf_util_uint64_scale_int(guint64(samples), PMF_SECOND, rate)
                  : PMF_CLOCK_TIME_NONE;
}

}  // namespace pmf::vorbis
