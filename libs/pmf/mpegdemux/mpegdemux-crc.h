/* The CRC-32 of MPEG-2 sections (PAT, PMT and the other PSI/SI tables): generator 0x04C11DB7,
 * most significant bit first, register preset to all ones, no final inversion. The
 * transport-stream parser checks it, the transport-stream multiplexer writes it. */
#pragma once

#include <glib.h>

namespace pmf::mpegdemux {

/* The CRC of |size| bytes at |data|. Over a whole section, its trailing CRC included, it is 0
 * when the section is intact. */
guint32 section_crc32(const guint8 *data, gsize size);

}  // namespace pmf::mpegdemux
