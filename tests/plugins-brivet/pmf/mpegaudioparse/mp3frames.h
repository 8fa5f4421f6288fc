// Hand-built MPEG audio headers and frames for the parser's tests.
#pragma once

#include <glib.h>

#include <vector>

namespace pmf::mpegaudioparse::testing {

struct HeaderFields {
  guint version_bits = 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  guint layer_bits = 1;    // 3 layer I, 2 layer II, 1 layer III
  guint protection = 1;    // 1: no CRC
  guint bitrate_index = 9;
  guint rate_index = 0;
  guint padding = 0;
  guint private_bit = 0;
  guint channel_mode = 0;
  guint emphasis = 0;
};

inline guint32 make_header(const HeaderFields &f) {
  return 0xFFE00000u | (f.version_bits << 19) | (f.layer_bits << 17) | (f.protection << 16) |
         (f.bitrate_index << 12) | (f.rate_index << 10) | (f.padding << 9) | (f.private_bit << 8) |
         (f.channel_mode << 6) | f.emphasis;
}

// Appends a frame of |length| bytes (at least the header) that starts with |header| and is
// zero after it.
inline void append_frame(std::vector<guint8> *stream, guint32 header, guint length) {
  std::size_t start = stream->size();
  stream->resize(start + (length < 4 ? 4 : length), 0);
  for (int i = 0; i < 4; ++i)
    (*stream)[start + i] = guint8(header >> (24 - 8 * i));
}

inline void put_be32(std::vector<guint8> *data, std::size_t at, guint32 value) {
  for (int i = 0; i < 4; ++i)
    (*data)[at + i] = guint8(value >> (24 - 8 * i));
}

inline void put_be16(std::vector<guint8> *data, std::size_t at, guint value) {
  (*data)[at] = guint8(value >> 8);
  (*data)[at + 1] = guint8(value);
}

}  // namespace pmf::mpegaudioparse::testing
