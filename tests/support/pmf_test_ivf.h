// IVF files, the container vpxenc writes and vpxdec reads: a 32-byte file header and a 12-byte
// header (size, 64-bit timestamp) before each frame; for the encoder tests, which hand their
// frames to vpxdec.
#pragma once

#include <glib.h>

#include <vector>

namespace pmf::test {

// An IVF file of the |frames| of |fourcc| ("VP80"), |width| x |height| at |fps_n|/|fps_d|
// frames a second, each stamped with its index.
inline std::vector<guint8> ivf_file(const char *fourcc, int width, int height, int fps_n, int fps_d,
                                    const std::vector<std::vector<guint8>> &frames) {
  std::vector<guint8> out;
  const auto le = [&](guint64 value, int bytes) {
    for (int i = 0; i < bytes; i++)
      out.push_back(guint8(value >> (8 * i)));
  };
  out.insert(out.end(), {'D', 'K', 'I', 'F'});
  le(0, 2);   // version
  le(32, 2);  // header size
  out.insert(out.end(), fourcc, fourcc + 4);
  le(guint64(width), 2);
  le(guint64(height), 2);
  le(guint64(fps_n), 4);
  le(guint64(fps_d), 4);
  le(frames.size(), 4);
  le(0, 4);
  for (std::size_t i = 0; i < frames.size(); i++) {
    le(frames[i].size(), 4);
    le(i, 8);
    out.insert(out.end(), frames[i].begin(), frames[i].end());
  }
  return out;
}

}  // namespace pmf::test
