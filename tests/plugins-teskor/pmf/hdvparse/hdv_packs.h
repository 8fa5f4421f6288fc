// Hand-built HDV auxiliary packs (no tool writes them) for the tests of hdvparse.
#pragma once

#include <glib.h>

#include <vector>

namespace pmf::hdvparse::test {

using Bytes = std::vector<guint8>;

// An audio frame pack (keyword 0x40, size 15) with the 33-bit |pts| in 90 kHz ticks.
inline Bytes audio_frame_pack(guint64 pts, bool no_start_point = false, guint8 size = 15) {
  Bytes p(17, 0);
  p[0] = 0x40;
  p[1] = size;
  for (int i = 0; i < 4; ++i)
    p[6 + i] = guint8(pts >> (8 * i));
  p[10] = guint8((pts >> 32) & 1);
  p[16] = no_start_point ? 0x20 : 0;
  p.resize(std::size_t(size) + 2, 0);
  return p;
}

// A video frame pack (keyword 0x44, size 57); |present| is byte 30 (bit 0 title time code,
// bit 1 date, bit 2 time), then the four bytes of each of those.
inline Bytes video_frame_pack(guint64 dts, bool progressive, guint8 present, const guint8 ttc[4],
                              const guint8 date[4], const guint8 time[4]) {
  Bytes p(59, 0);
  p[0] = 0x44;
  p[1] = 57;
  for (int i = 0; i < 4; ++i)
    p[10 + i] = guint8(dts >> (8 * i));
  p[14] = guint8((dts >> 32) & 1);
  p[15] = progressive ? 0x80 : 0x40;
  p[30] = present;
  for (int i = 0; i < 4; ++i) {
    p[31 + i] = ttc[i];
    p[35 + i] = date[i];
    p[39 + i] = time[i];
  }
  p[43] = 0x10;  // no discontinuity, a recording start point
  return p;
}

// A DV multi-pack (keyword 0x48) holding the 5-byte |packs|.
inline Bytes dv_multi_pack(const std::vector<Bytes> &packs) {
  Bytes p = {0x48, 0};
  for (const Bytes &pack : packs)
    p.insert(p.end(), pack.begin(), pack.end());
  p[1] = guint8(p.size() - 2);
  return p;
}

// Consumer camera 1: iris position and AGC.
inline Bytes camera_pack(guint8 iris, guint8 agc) {
  return {0x70, iris, agc, 0, 0};
}

// Shutter: the 15-bit speed in bytes 3 and 4.
inline Bytes shutter_pack(guint speed) {
  return {0x7F, 0, 0, guint8(speed & 0xFF), guint8((speed >> 8) & 0x7F)};
}

inline Bytes no_info_pack() {
  return {0x3F, 0xFF, 0xFF, 0xFF, 0xFF};
}
inline Bytes etn_pack() {
  return {0x07, 1, 2, 3, 4};
}

inline Bytes concat(const std::vector<Bytes> &parts) {
  Bytes out;
  for (const Bytes &part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace pmf::hdvparse::test
