// The ffmpeg-made AC-3 streams of the iec958 tests, and their bursts in big-endian words.
#pragma once

#include <glib.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace pmf::iec958::test {

using Bytes = std::vector<guint8>;

inline Bytes read_media(const std::string &name) {
  std::ifstream in(std::string(PMF_IEC958_MEDIA) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ffmpeg's S/PDIF output of |name| with every 16-bit word swapped to big-endian.
inline Bytes spdif_big_endian(const std::string &name) {
  Bytes b = read_media(name + ".spdif");
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    std::swap(b[i], b[i + 1]);
  return b;
}

}  // namespace pmf::iec958::test
