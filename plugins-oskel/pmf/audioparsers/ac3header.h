// AC-3 and E-AC-3 sync frame headers: what a frame's first bytes say about it.
#pragma once

#include <glib.h>

namespace pmf::audioparsers {

// Enough bytes of a sync frame to decode either header.
inline constexpr guint kAc3HeaderSize = 8;

struct Ac3Header {
  bool eac3 = false;      // bsid 11 to 16
  guint frame_size = 0;   // bytes
  gint rate = 0;          // Hz
  gint channels = 0;      // full-bandwidth channels plus the LFE channel
  guint samples = 0;      // per channel in the frame
  gint stream_type = 0;   // E-AC-3: 0 independent, 1 dependent, 2 AC-3 converted
  gint substream_id = 0;  // E-AC-3
};

// Decodes the header at |data| (at least kAc3HeaderSize bytes); false when it is none.
bool ac3_header_parse(const guint8 *data, guint size, Ac3Header *header);

}  // namespace pmf::audioparsers
