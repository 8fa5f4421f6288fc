// DTS coherent acoustics core frame headers in all four stream forms: 16-bit words or 14 bits
// in each 16-bit word, big- or little-endian.
#pragma once

#include <glib.h>

namespace pmf::audioparsers {

// Enough bytes of a frame to decode its header in any form.
inline constexpr guint kDcaHeaderSize = 16;

struct DcaHeader {
  gint depth = 16;  // bits of each 16-bit word the stream uses: 14 or 16
  gint endianness = G_BIG_ENDIAN;
  guint frame_size = 0;  // bytes in the stream as it is
  guint samples = 0;     // per channel in the frame
  gint rate = 0;         // Hz
  gint channels = 0;     // LFE included
};

// Decodes the header at |data| (at least kDcaHeaderSize bytes); false when it is none.
bool dca_header_parse(const guint8 *data, guint size, DcaHeader *header);

// Whether |a| and |b| are frames of one stream.
bool dca_same_stream(const DcaHeader &a, const DcaHeader &b);

}  // namespace pmf::audioparsers
