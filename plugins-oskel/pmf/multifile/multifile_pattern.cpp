// File names from the multifile elements' location patterns.
#include "plugins-oskel/pmf/multifile/multifile_pattern.h"

#include <cstdio>

namespace pmf::multifile {

std::optional<std::string> format_location(std::string_view pattern, long index) {
  std::string out;
  bool filled = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (++i < pattern.size() && pattern[i] == '%') {
      out += '%';
      continue;
    }
    // One conversion: flags, a width, an optional 'l', then the conversion character. The
    // conversion is rebuilt from the parts checked here before it is formatted.
    std::string spec = "%";
    while (i < pattern.size() &&
           std::string_view("-+ #0").find(pattern[i]) != std::string_view::npos)
      spec += pattern[i++];
    size_t digits = 0;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && digits < 3) {
      spec += pattern[i++];
      ++digits;
    }
    if (i < pattern.size() && pattern[i] == 'l')
      ++i;
    if (filled || i >= pattern.size() ||
        std::string_view("diuoxX").find(pattern[i]) == std::string_view::npos)
      return std::nullopt;
    spec += 'l';
    spec += pattern[i];
    char number[128];
    const int n = std::snprintf(number, sizeof(number), spec.c_str(), index);
    if (n < 0 || size_t(n) >= sizeof(number))
      return std::nullopt;
    out += number;
    filled = true;
  }
  return out;
}

}  // namespace pmf::multifile
