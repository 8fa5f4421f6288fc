// Helpers of the core utilities that other parts of the core share.
#pragma once

#include <glib.h>

#include <string>

namespace pmf::detail {

inline constexpr guint kDumpBytesPerLine = 16;

// One line of a memory dump, without a newline: the offset, up to kDumpBytesPerLine bytes from
// |mem| + |offset| (no further than |size|) in hex, and the printable ones as text (others as '.').
std::string format_dump_line(const guchar *mem, guint offset, guint size);

}  // namespace pmf::detail
