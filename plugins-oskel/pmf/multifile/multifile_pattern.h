// File names from a "location" pattern of the multifile elements: the pattern holds at most
// one integer conversion (as "image%05d.png": flags, a width and an int conversion d, i, u,
// o, x or X) and any number of "%%"; without a conversion every index names the same file. The
// conversion is filled by our own code, never handed to printf, so a pattern cannot read arguments
// that are not there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pmf::multifile {

// |pattern| filled with |index|; nothing when the pattern has more than one conversion or one
// that is not an integer conversion.
std::optional<std::string> format_location(std::string_view pattern, long index);

}  // namespace pmf::multifile
