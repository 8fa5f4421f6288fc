// The block decoder both MVE frame decoders are made of: the 16- and 8-bit forms differ in
// their pixel size, in how a colour announces a variant (bit 15 of a 16-bit colour; a palette
// byte greater than the one after it) and in the 16-bit form's separate motion stream.
#pragma once

#include <pmf/cxx/bytecursor.h>

#include "plugins-teskor/pmf/mve/mvevideo.h"

#include <cstring>

PMF_DEBUG_CATEGORY_EXTERN(pmf_mve_debug);

// Creates the codec's debug category "mve" once (no module creates it: none is registered).
void pmf_mve_debug_init();

namespace pmf::mve {

// The displacement, in pixels, of motion byte |b| of opcodes 2 and 3 (opcode 3 negates it):
// right of or below the block.
inline void motion_displacement(guint8 b, int *x, int *y) {
  if (b < 56) {
    *x = 8 + b % 7;
    *y = b / 7;
  } else {
    *x = -14 + (b - 56) % 29;
    *y = 8 + (b - 56) / 29;
  }
}

// One frame's decoding; |Pixel| is guint16 (16-bit form) or guint8 (8-bit form).
template <typename Pixel>
class BlockDecoder {
 public:
  static constexpr bool kWide = sizeof(Pixel) == 2;

  BlockDecoder(const PmfMveDemuxStream *s, ByteCursor main, ByteCursor motion)
      : s_(s), main_(main), motion_(motion), width_(s->width) {}

  gint decode_frame() {
    Pixel *const frame = reinterpret_cast<Pixel *>(s_->back_buf1);
    const int blocks_x = s_->width / 8;
    int k = 0;
    for (int by = 0; by < s_->height / 8; ++by) {
      for (int bx = 0; bx < blocks_x; ++bx, ++k) {
        const guint8 byte = s_->code_map[k / 2];
        const int opcode = (k & 1) ? byte >> 4 : byte & 0x0f;
        dst_ = frame + size_t(by) * 8 * size_t(width_) + size_t(bx) * 8;
        if (decode_block(opcode) != 0)
          return -1;
      }
    }
    return 0;
  }

 private:
  // Where opcodes 2, 3 and 4 take their byte.
  ByteCursor &motion() { return kWide ? motion_ : main_; }

  bool need(ByteCursor &c, size_t n) {
    if (c.has(n))
      return true;
    PMF_CAT_ERROR(pmf_mve_debug, "wanted to read %d bytes from stream, %d available", int(n),
                  int(c.remaining()));
    return false;
  }

  Pixel raw_colour(ByteCursor &c) {
    if constexpr (kWide)
      return Pixel(c.u16_le());
    else
      return Pixel(c.u8());
  }

  // Colour |i| of |p| as painted: the 16-bit variant flag cleared.
  static Pixel paint(Pixel p) {
    if constexpr (kWide)
      return Pixel(p & 0x7fff);
    else
      return p;
  }

  // Whether colours |p|[i] (and, in the 8-bit form, |p|[i + 1]) choose the second variant.
  static bool variant(const Pixel *p, int i) {
    if constexpr (kWide)
      return (p[i] & 0x8000) != 0;
    else
      return p[i] > p[i + 1];
  }

  void put(int x, int y, Pixel p) { dst_[size_t(y) * size_t(width_) + size_t(x)] = paint(p); }

  // Copies the block at |displacement| pixels of |source| (a picture, at the block's place).
  gint copy_block(const guint8 *picture, long displacement) {
    const Pixel *frame = reinterpret_cast<const Pixel *>(s_->back_buf1);
    const long offset = long(dst_ - frame) + displacement;
    if (offset < 0) {
      PMF_CAT_ERROR(pmf_mve_debug, "frame offset < 0 (%ld)", offset);
      return -1;
    }
    if (offset > long(s_->max_block_offset)) {
      PMF_CAT_ERROR(pmf_mve_debug, "frame offset above limit (%ld > %u)", offset,
                    s_->max_block_offset);
      return -1;
    }
    const Pixel *src = reinterpret_cast<const Pixel *>(picture) + offset;
    for (int y = 0; y < 8; ++y)
      std::memmove(dst_ + size_t(y) * size_t(width_), src + size_t(y) * size_t(width_),
                   8 * sizeof(Pixel));
    return 0;
  }

  // Reads |n| colours into |p|.
  void colours(Pixel *p, int n) {
    for (int i = 0; i < n; ++i)
      p[i] = raw_colour(main_);
  }

  // A quadrant (or half) at |x0|,|y0| of |w| x |h| pixels from 1-bit patterns: |bits| holds
  // the pixels row by row, least significant first.
  void two_colours(int x0, int y0, int w, int h, Pixel p0, Pixel p1, guint64 bits) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x, bits >>= 1)
        put(x0 + x, y0 + y, (bits & 1) ? p1 : p0);
  }

  // The same with 2-bit indices into |p|.
  void four_colours(int x0, int y0, int w, int h, const Pixel *p, guint64 bits) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x, bits >>= 2)
        put(x0 + x, y0 + y, p[bits & 3]);
  }

  guint64 pattern(int bytes) {
    guint64 v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= guint64(main_.u8()) << (8 * i);
    return v;
  }

  gint decode_block(int opcode) {
    constexpr size_t C = sizeof(Pixel);
    Pixel p[8];
    switch (opcode) {
      case 0x0:
        return copy_block(s_->back_buf2, 0);
      case 0x1:
        return 0;
      case 0x2:
      case 0x3: {
        if (!need(motion(), 1))
          return -1;
        int x, y;
        motion_displacement(motion().u8(), &x, &y);
        if (opcode == 0x3) {
          x = -x;
          y = -y;
        }
        return copy_block(s_->back_buf1, long(y) * width_ + x);
      }
      case 0x4: {
        if (!need(motion(), 1))
          return -1;
        const guint8 b = motion().u8();
        return copy_block(s_->back_buf2, long((b >> 4) - 8) * width_ + ((b & 0x0f) - 8));
      }
      case 0x5: {
        if (!need(main_, 2))
          return -1;
        const int x = main_.i8();
        const int y = main_.i8();
        return copy_block(s_->back_buf2, long(y) * width_ + x);
      }
      case 0x6:
        PMF_CAT_WARNING(pmf_mve_debug, "encountered unsupported opcode 0x6");
        return -1;
      case 0x7:
        if (!need(main_, 2 * C))
          return -1;
        colours(p, 2);
        if (variant(p, 0)) {
          if (!need(main_, 2))
            return -1;
          guint64 bits = pattern(2);
          for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 4; ++cx, bits >>= 1)
              fill(cx * 2, cy * 2, 2, (bits & 1) ? p[1] : p[0]);
        } else {
          if (!need(main_, 8))
            return -1;
          two_colours(0, 0, 8, 8, p[0], p[1], pattern(8));
        }
        return 0;
      case 0x8:
        if (!need(main_, 2 * C))
          return -1;
        colours(p, 2);
        if (!variant(p, 0)) {
          // Quadrants top-left, bottom-left, top-right, bottom-right.
          if (!need(main_, 2 + 3 * (2 * C + 2)))
            return -1;
          for (int q = 0; q < 4; ++q) {
            if (q > 0)
              colours(p, 2);
            two_colours((q / 2) * 4, (q % 2) * 4, 4, 4, p[0], p[1], pattern(2));
          }
        } else {
          if (!need(main_, 4 + 2 * C + 4))
            return -1;
          const guint64 first = pattern(4);
          colours(p + 2, 2);
          const guint64 second = pattern(4);
          if (variant(p, 2)) {
            two_colours(0, 0, 8, 4, p[0], p[1], first);
            two_colours(0, 4, 8, 4, p[2], p[3], second);
          } else {
            two_colours(0, 0, 4, 8, p[0], p[1], first);
            two_colours(4, 0, 4, 8, p[2], p[3], second);
          }
        }
        return 0;
      case 0x9: {
        if (!need(main_, 4 * C))
          return -1;
        colours(p, 4);
        const bool a = variant(p, 0), b = variant(p, 2);
        if (!a && !b) {
          if (!need(main_, 16))
            return -1;
          four_colours(0, 0, 8, 4, p, pattern(8));
          four_colours(0, 4, 8, 4, p, pattern(8));
        } else if (!a) {
          if (!need(main_, 4))
            return -1;
          guint64 bits = pattern(4);
          for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 4; ++cx, bits >>= 2)
              fill(cx * 2, cy * 2, 2, p[bits & 3]);
        } else if (!b) {
          if (!need(main_, 8))
            return -1;
          for (int half = 0; half < 2; ++half) {
            guint64 bits = pattern(4);
            for (int y = 0; y < 4; ++y)
              for (int x = 0; x < 4; ++x, bits >>= 2) {
                put(x * 2, half * 4 + y, p[bits & 3]);
                put(x * 2 + 1, half * 4 + y, p[bits & 3]);
              }
          }
        } else {
          if (!need(main_, 8))
            return -1;
          for (int half = 0; half < 2; ++half) {
            guint64 bits = pattern(4);
            for (int pair = 0; pair < 2; ++pair)
              for (int x = 0; x < 8; ++x, bits >>= 2) {
                put(x, half * 4 + pair * 2, p[bits & 3]);
                put(x, half * 4 + pair * 2 + 1, p[bits & 3]);
              }
          }
        }
        return 0;
      }
      case 0xA:
        if (!need(main_, 4 * C))
          return -1;
        colours(p, 4);
        if (!variant(p, 0)) {
          if (!need(main_, 4 + 3 * (4 * C + 4)))
            return -1;
          for (int q = 0; q < 4; ++q) {
            if (q > 0)
              colours(p, 4);
            four_colours((q / 2) * 4, (q % 2) * 4, 4, 4, p, pattern(4));
          }
        } else {
          if (!need(main_, 8 + 4 * C + 8))
            return -1;
          const guint64 first = pattern(8);
          colours(p + 4, 4);
          const guint64 second = pattern(8);
          if (variant(p, 4)) {
            four_colours(0, 0, 8, 4, p, first);
            four_colours(0, 4, 8, 4, p + 4, second);
          } else {
            four_colours(0, 0, 4, 8, p, first);
            four_colours(4, 0, 4, 8, p + 4, second);
          }
        }
        return 0;
      case 0xB:
        if (!need(main_, 64 * C))
          return -1;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            put(x, y, raw_colour(main_));
        return 0;
      case 0xC:
        if (!need(main_, 16 * C))
          return -1;
        for (int cy = 0; cy < 4; ++cy)
          for (int cx = 0; cx < 4; ++cx)
            fill(cx * 2, cy * 2, 2, raw_colour(main_));
        return 0;
      case 0xD:
        if (!need(main_, 4 * C))
          return -1;
        colours(p, 4);
        fill(0, 0, 4, p[0]);
        fill(4, 0, 4, p[1]);
        fill(0, 4, 4, p[2]);
        fill(4, 4, 4, p[3]);
        return 0;
      case 0xE:
        if (!need(main_, C))
          return -1;
        fill(0, 0, 8, raw_colour(main_));
        return 0;
      default:  // 0xF
        if (!need(main_, 2 * C))
          return -1;
        colours(p, 2);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            put(x, y, ((x + y) & 1) ? p[1] : p[0]);
        return 0;
    }
  }

  // A square of |n| x |n| pixels at |x0|,|y0| in one colour.
  void fill(int x0, int y0, int n, Pixel p) {
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        put(x0 + x, y0 + y, p);
  }

  const PmfMveDemuxStream *s_;
  ByteCursor main_;
  ByteCursor motion_;  // the 16-bit form's motion stream; unused in the 8-bit form
  int width_;
  Pixel *dst_ = nullptr;
};

}  // namespace pmf::mve
