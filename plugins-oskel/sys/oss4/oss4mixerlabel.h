// The labels of the oss4mixer's tracks and enumeration values: the table of the driver's
// control and value names the module knows, and the label a control's name gets (numbers,
// connector prefixes, function controls and dotted paths handled). Pure functions, callable
// from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pmf::oss4 {

// The translated label of |name| when it is a key of the table (ignoring ASCII case), else
// nullptr.
const char *known_label(std::string_view name);

// The label of a control named |extname| (a driver field: at most |size| bytes, terminated or
// not).
std::string control_label(const char *extname, std::size_t size);

}  // namespace pmf::oss4
