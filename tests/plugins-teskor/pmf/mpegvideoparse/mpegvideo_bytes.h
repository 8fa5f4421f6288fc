// Hand-built MPEG-1/2 video headers for the tests of the video vocabulary and the element.
#pragma once

#include <glib.h>

#include <vector>

namespace pmf::mpegvideoparse::test {

using Bytes = std::vector<guint8>;

// The fields of a sequence header and its optional sequence extension.
struct SeqFields {
  guint width = 352;
  guint height = 288;
  guint aspect = 1;
  guint rate_code = 3;
  guint bitrate_value = 2500;  // units of 400 bit/s
  bool intra_matrix = false;
  bool non_intra_matrix = false;
  bool extension = false;
  guint profile_level = 0x48;  // main profile at main level
  bool progressive = false;
  guint width_ext = 0;
  guint height_ext = 0;
  guint rate_ext_n = 0;
  guint rate_ext_d = 0;
};

inline Bytes sequence_header(const SeqFields &f) {
  Bytes out = {0x00, 0x00, 0x01, 0xB3};
  const guint32 size_word = (f.width << 20) | (f.height << 8) | (f.aspect << 4) | f.rate_code;
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(guint8(size_word >> shift));
  // bit_rate_value (18), marker, vbv_buffer_size (10), constrained flag, then the two load
  // flags with the matrices between them.
  const guint32 rate_word = (f.bitrate_value << 14) | (1 << 13) | (20 << 3);
  for (int shift = 24; shift >= 8; shift -= 8)
    out.push_back(guint8(rate_word >> shift));
  guint8 last = guint8(rate_word) & 0xFC;
  if (f.intra_matrix) {
    // The load flag, then 512 bits of matrix (entries of 16, one bit off the byte grid)
    // ending in the top 7 bits of the byte whose low bit is the non-intra flag.
    out.push_back(last | 0x02);
    for (int i = 0; i < 63; ++i)
      out.push_back(0x08);
    out.push_back(guint8(0x08 | (f.non_intra_matrix ? 1 : 0)));
  } else {
    out.push_back(last | (f.non_intra_matrix ? 1 : 0));
  }
  if (f.non_intra_matrix)
    out.insert(out.end(), 64, 0x10);
  if (f.extension) {
    const guint8 ext[] = {0x00,
                          0x00,
                          0x01,
                          0xB5,
                          guint8(0x10 | (f.profile_level >> 4)),
                          guint8((f.profile_level << 4) | (f.progressive ? 0x08 : 0) | (1 << 1) |
                                 ((f.width_ext >> 1) & 1)),
                          guint8(((f.width_ext & 1) << 7) | (f.height_ext << 5)),
                          0x01,  // bit_rate_extension, marker
                          0x00,  // vbv_buffer_size_extension
                          guint8((f.rate_ext_n << 5) | f.rate_ext_d)};
    out.insert(out.end(), ext, ext + sizeof ext);
  }
  return out;
}

inline Bytes gop_header() {
  return {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00};
}

// A picture header of |type| followed by one slice of |slice_bytes| bytes.
inline Bytes picture(guint type, std::size_t slice_bytes = 20) {
  Bytes out = {0x00, 0x00, 0x01, 0x00, 0x00, guint8(type << 3), 0xFF, 0xF8};
  out.insert(out.end(), {0x00, 0x00, 0x01, 0x01});
  for (std::size_t i = 0; i < slice_bytes; ++i)
    out.push_back(guint8(0x40 + i % 64));
  return out;
}

inline void append(Bytes *out, const Bytes &more) {
  out->insert(out->end(), more.begin(), more.end());
}

}  // namespace pmf::mpegvideoparse::test
