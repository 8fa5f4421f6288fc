// GAB2 subtitle chunks as AVI files carry them, built from the format's public description.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pmf::avi::test {

inline std::vector<std::uint8_t> bytes_of(const std::string &s) {
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// |text| (UTF-8) as UTF-16, big- or little-endian, with a byte-order mark or not.
inline std::vector<std::uint8_t> utf16(const std::string &text, bool big, bool mark) {
  glong n = 0;
  gunichar2 *units = g_utf8_to_utf16(text.c_str(), glong(text.size()), nullptr, &n, nullptr);
  std::vector<std::uint8_t> out;
  auto put = [&](gunichar2 u) {
    out.push_back(std::uint8_t(big ? u >> 8 : u & 0xFF));
    out.push_back(std::uint8_t(big ? u & 0xFF : u >> 8));
  };
  if (mark)
    put(0xFEFF);
  for (glong i = 0; i < n; i++)
    put(units[i]);
  g_free(units);
  return out;
}

// A chunk with the stream name |name| and the subtitle file |file|.
inline std::vector<std::uint8_t> gab2_chunk(const std::string &name,
                                            const std::vector<std::uint8_t> &file) {
  std::vector<std::uint8_t> out = {'G', 'A', 'B', '2', 0};
  auto record = [&](std::uint16_t type, const std::vector<std::uint8_t> &body) {
    out.push_back(std::uint8_t(type));
    out.push_back(std::uint8_t(type >> 8));
    for (int i = 0; i < 4; i++)
      out.push_back(std::uint8_t(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
  };
  std::vector<std::uint8_t> utf16_name = utf16(name, false, false);
  utf16_name.push_back(0);
  utf16_name.push_back(0);
  record(2, utf16_name);
  record(4, file);
  return out;
}

}  // namespace pmf::avi::test
