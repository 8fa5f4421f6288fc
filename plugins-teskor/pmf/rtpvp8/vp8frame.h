// Where the partitions of a VP8 frame lie (RFC 6386): the frame tag, the key-frame start code
// and dimensions, the first partition's header fields up to the count of DCT partitions, read
// with the boolean decoder, and the table of DCT partition sizes.
#pragma once

#include <glib.h>

#include <cstddef>
#include <span>

namespace pmf::rtpvp8 {

// Partition 0 spans the frame tag, the first partition and the size table; partitions 1 ..
// n_partitions - 1 are the DCT partitions.
struct Vp8Partitions {
  bool is_keyframe = false;
  int n_partitions = 0;               // 1 + DCT partitions: 2, 3, 5 or 9
  guint32 partition_offset[10] = {};  // entry n_partitions is the frame size
  guint32 partition_size[9] = {};
};

enum class Vp8ParseStatus {
  kOk,
  kUnknownVersion,  // the version (bits 1-3 of the first byte) is above 3
  kInvalid,         // too short, a wrong start code, a header or table past the data
};

// Reads the partitions of the frame |frame| into |out|; |*version| receives the frame's
// version. |out| is written only in part when the frame is refused.
Vp8ParseStatus parse_vp8_frame(std::span<const guint8> frame, Vp8Partitions *out,
                               unsigned *version);

}  // namespace pmf::rtpvp8
