// Hand-built VMnc packets for the decoder's tests.
#pragma once

#include <glib.h>

#include <initializer_list>
#include <vector>

namespace pmf::vmnc::test {

using Bytes = std::vector<guint8>;

inline void put16(Bytes *out, unsigned v) {
  out->push_back(guint8(v >> 8));
  out->push_back(guint8(v));
}

inline void put32(Bytes *out, guint32 v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// A rectangle header and its payload.
inline Bytes rect(unsigned x, unsigned y, unsigned w, unsigned h, guint32 type,
                  const Bytes &payload = {}) {
  Bytes out;
  put16(&out, x);
  put16(&out, y);
  put16(&out, w);
  put16(&out, h);
  put32(&out, type);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A framebuffer update with |rects|.
inline Bytes packet_of(const std::vector<Bytes> &rects) {
  Bytes out = {0, 0};
  put16(&out, unsigned(rects.size()));
  for (const Bytes &r : rects)
    out.insert(out.end(), r.begin(), r.end());
  return out;
}

inline Bytes packet(std::initializer_list<Bytes> rects) {
  return packet_of(rects);
}

// "WMVi": |w| x |h|, |bpp| bits, little-endian true colour 8:8:8 at shifts 16, 8, 0 (for 16
// bits 5:6:5 at 11, 5, 0).
inline Bytes wmvi(unsigned w, unsigned h, int bpp = 32, bool big_endian = false) {
  Bytes f = {guint8(bpp), guint8(bpp == 32 ? 24 : 16), guint8(big_endian), 1};
  if (bpp == 32) {
    put16(&f, 255), put16(&f, 255), put16(&f, 255);
    f.insert(f.end(), {16, 8, 0, 0, 0, 0});
  } else {
    put16(&f, 31), put16(&f, 63), put16(&f, 31);
    f.insert(f.end(), {11, 5, 0, 0, 0, 0});
  }
  return rect(0, 0, w, h, 0x574D5669, f);
}

inline Bytes copy_rect(unsigned x, unsigned y, unsigned w, unsigned h, unsigned sx, unsigned sy) {
  Bytes src;
  put16(&src, sx);
  put16(&src, sy);
  return rect(x, y, w, h, 1, src);
}

}  // namespace pmf::vmnc::test
