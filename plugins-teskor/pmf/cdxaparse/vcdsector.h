/* The raw sector of Video CD tracks (CD-ROM XA mode 2 form 2): 2352 bytes, of which the 2324
 * bytes after the 12-byte sync pattern, the 4-byte header and the 8-byte subheader carry the
 * MPEG program stream. Plain C++ for vcdparse, cdxaparse, their tests and fuzz targets. */
#pragma once

#include <glib.h>

#include <cstddef>

namespace pmf::cdxaparse {

inline constexpr guint kSectorSize = 2352;
inline constexpr guint kPayloadOffset = 24;
inline constexpr guint kPayloadSize = 2324;
inline constexpr guint kSyncSize = 12;

// The offset of the first sync pattern (0x00, ten bytes 0xFF, 0x00) starting at an offset of
// 0 to |last| in |data| (|size| bytes); -1 when there is none.
gint find_sync(const guint8 *data, std::size_t size, std::size_t last);

}  // namespace pmf::cdxaparse
