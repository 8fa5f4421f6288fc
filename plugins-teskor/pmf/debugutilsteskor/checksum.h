// The hashes checksumsink and debugspy compute over buffer data: the enumeration of their
// "hash" and "checksum-type" properties, and the hex digest of one buffer.
#pragma once

#include <pmf/pmf.h>

namespace pmf::debugutilsteskor {

// "PmfDebugUtilsChecksumType": GChecksumType values with the nicks "md5", "sha1" and
// "sha256". Registered on the first call; any thread.
GType checksum_type_get_type();

// The lower-case hex digest of |buffer|'s data under |type| (g_free it).
gchar *buffer_checksum(GChecksumType type, PmfBuffer *buffer);

}  // namespace pmf::debugutilsteskor
