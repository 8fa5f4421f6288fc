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
  static constexpr size_t C = sizeof(Pixel);  // bytes of a colour

  BlockDecoder(const PmfMveDemuxStream *s, ByteCursor main, ByteCursor motion)
      : s_(s), main_(main), motion_(motion), stride_(s->width) {}

  gint decode_frame() {
    Pixel *const frame = reinterpret_cast<Pixel *>(s_->back_buf1);
    const int blocks_x = s_->width / 8;
    int k = 0;
    for (int by = 0; by < s_->height / 8; ++by) {
      for (int bx = 0; bx < blocks_x; ++bx, ++k) {
        const guint8 byte = s_->code_map[k / 2];
        const int opcode = (k & 1) ? byte >> 4 : byte & 0x0f;
        Pixel *dst = frame + size_t(by) * 8 * stride_ + size_t(bx) * 8;
        if (decode_block(opcode, dst) != 0)
          return -1;
      }
    }
    return 0;
  }

 private:
  // Where opcodes 2, 3 and 4 take their byte.
  ByteCursor &motion() { return kWide ? motion_ : main_; }

  // The next |n| bytes of |c|, or NULL (logged) when they are not all there.
  static const guint8 *take(ByteCursor &c, size_t n) {
    if (c.has(n))
      return c.bytes(n).data();
    PMF_CAT_ERROR(pmf_mve_debug, "wanted to read %d bytes from stream, %d available", int(n),
                  int(c.remaining()));
    return nullptr;
  }

  // Colour |i| of the arguments at |a|, as written (the 16-bit variant flag kept).
  static Pixel colour_at(const guint8 *a, int i) {
    if constexpr (kWide)
      return Pixel(a[2 * i] | (a[2 * i + 1] << 8));
    else
      return a[i];
  }

  // Colours as painted: the 16-bit variant flag cleared.
  static Pixel paint(Pixel p) {
    if constexpr (kWide)
      return Pixel(p & 0x7fff);
    else
      return p;
  }

  // Reads |n| colours at |a| into |p|, as painted.
  static void colours(const guint8 *a, Pixel *p, int n) {
    for (int i = 0; i < n; ++i)
      p[i] = paint(colour_at(a, i));
  }

  // Whether the colours at |a| from |i| choose the second variant: bit 15 of colour |i| in
  // the 16-bit form, colour |i| greater than colour |i| + 1 in the 8-bit form.
  static bool variant(const guint8 *a, int i) {
    if constexpr (kWide)
      return (colour_at(a, i) & 0x8000) != 0;
    else
      return a[i] > a[i + 1];
  }

  // |n| bytes at |a| as a little-endian pattern.
  static guint64 pattern(const guint8 *a, int n) {
    guint64 v = 0;
    std::memcpy(&v, a, size_t(n));
    return GUINT64_FROM_LE(v);
  }

  // Copies the block at |displacement| pixels of |picture| (at the block's place) to |dst|.
  gint copy_block(Pixel *dst, const guint8 *picture, long displacement) {
    const Pixel *frame = reinterpret_cast<const Pixel *>(s_->back_buf1);
    const long offset = long(dst - frame) + displacement;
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
    for (int y = 0; y < 8; ++y) {
      // Each row read whole before it is written, as a move (the rows may overlap).
      Pixel row[8];
      std::memcpy(row, src + size_t(y) * stride_, sizeof row);
      std::memcpy(dst + size_t(y) * stride_, row, sizeof row);
    }
    return 0;
  }

  // A square of |n| x |n| pixels at |x0|,|y0| of |d| in one colour.
  static void fill(Pixel *d, size_t stride, int x0, int y0, int n, Pixel p) {
    for (int y = 0; y < n; ++y) {
      Pixel *row = d + size_t(y0 + y) * stride + size_t(x0);
      for (int x = 0; x < n; ++x)
        row[x] = p;
    }
  }

  // A |w| x |h| part at |x0|,|y0| from a 1-bit pattern, row by row, least significant first.
  static void two_colours(Pixel *d, size_t stride, int x0, int y0, int w, int h, Pixel p0, Pixel p1,
                          guint64 bits) {
    for (int y = 0; y < h; ++y) {
      Pixel *row = d + size_t(y0 + y) * stride + size_t(x0);
      for (int x = 0; x < w; ++x, bits >>= 1)
        row[x] = (bits & 1) ? p1 : p0;
    }
  }

  // The same with 2-bit indices into |p|.
  static void four_colours(Pixel *d, size_t stride, int x0, int y0, int w, int h, const Pixel *p,
                           guint64 bits) {
    for (int y = 0; y < h; ++y) {
      Pixel *row = d + size_t(y0 + y) * stride + size_t(x0);
      for (int x = 0; x < w; ++x, bits >>= 2)
        row[x] = p[bits & 3];
    }
  }

  gint decode_block(int opcode, Pixel *d) {
    const size_t stride = stride_;
    Pixel p[8];
    const guint8 *a;
    switch (opcode) {
      case 0x0:
        return copy_block(d, s_->back_buf2, 0);
      case 0x1:
        return 0;
      case 0x2:
      case 0x3: {
        if (!(a = take(motion(), 1)))
          return -1;
        int x, y;
        motion_displacement(a[0], &x, &y);
        if (opcode == 0x3) {
          x = -x;
          y = -y;
        }
        return copy_block(d, s_->back_buf1, long(y) * long(stride) + x);
      }
      case 0x4: {
        if (!(a = take(motion(), 1)))
          return -1;
        return copy_block(d, s_->back_buf2,
                          long((a[0] >> 4) - 8) * long(stride) + ((a[0] & 0x0f) - 8));
      }
      case 0x5: {
        if (!(a = take(main_, 2)))
          return -1;
        return copy_block(d, s_->back_buf2, long(gint8(a[1])) * long(stride) + gint8(a[0]));
      }
      case 0x6:
        PMF_CAT_WARNING(pmf_mve_debug, "encountered unsupported opcode 0x6");
        return -1;
      case 0x7: {
        if (!(a = take(main_, 2 * C)))
          return -1;
        colours(a, p, 2);
        if (variant(a, 0)) {
          const guint8 *b = take(main_, 2);
          if (!b)
            return -1;
          guint64 bits = pattern(b, 2);
          for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 4; ++cx, bits >>= 1)
              fill(d, stride, cx * 2, cy * 2, 2, (bits & 1) ? p[1] : p[0]);
        } else {
          const guint8 *b = take(main_, 8);
          if (!b)
            return -1;
          two_colours(d, stride, 0, 0, 8, 8, p[0], p[1], pattern(b, 8));
        }
        return 0;
      }
      case 0x8: {
        if (!(a = take(main_, 2 * C)))
          return -1;
        colours(a, p, 2);
        if (!variant(a, 0)) {
          // Quadrants top-left, bottom-left, top-right, bottom-right.
          const guint8 *b = take(main_, 2 + 3 * (2 * C + 2));
          if (!b)
            return -1;
          for (int q = 0; q < 4; ++q) {
            if (q > 0) {
              colours(b, p, 2);
              b += 2 * C;
            }
            two_colours(d, stride, (q / 2) * 4, (q % 2) * 4, 4, 4, p[0], p[1], pattern(b, 2));
            b += 2;
          }
        } else {
          const guint8 *b = take(main_, 4 + 2 * C + 4);
          if (!b)
            return -1;
          colours(b + 4, p + 2, 2);
          const guint64 first = pattern(b, 4), second = pattern(b + 4 + 2 * C, 4);
          if (variant(b + 4, 0)) {
            two_colours(d, stride, 0, 0, 8, 4, p[0], p[1], first);
            two_colours(d, stride, 0, 4, 8, 4, p[2], p[3], second);
          } else {
            two_colours(d, stride, 0, 0, 4, 8, p[0], p[1], first);
            two_colours(d, stride, 4, 0, 4, 8, p[2], p[3], second);
          }
        }
        return 0;
      }
      case 0x9: {
        if (!(a = take(main_, 4 * C)))
          return -1;
        colours(a, p, 4);
        const bool first = variant(a, 0), second = variant(a, 2);
        const guint8 *b = take(main_, !first && !second ? 16 : !first ? 4 : 8);
        if (!b)
          return -1;
        if (!first && !second) {
          four_colours(d, stride, 0, 0, 8, 4, p, pattern(b, 8));
          four_colours(d, stride, 0, 4, 8, 4, p, pattern(b + 8, 8));
        } else if (!first) {
          guint64 bits = pattern(b, 4);
          for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 4; ++cx, bits >>= 2)
              fill(d, stride, cx * 2, cy * 2, 2, p[bits & 3]);
        } else if (!second) {
          for (int half = 0; half < 2; ++half) {
            guint64 bits = pattern(b + 4 * half, 4);
            for (int y = 0; y < 4; ++y) {
              Pixel *row = d + size_t(half * 4 + y) * stride;
              for (int x = 0; x < 4; ++x, bits >>= 2)
                row[x * 2] = row[x * 2 + 1] = p[bits & 3];
            }
          }
        } else {
          for (int half = 0; half < 2; ++half) {
            guint64 bits = pattern(b + 4 * half, 4);
            for (int pair = 0; pair < 2; ++pair) {
              Pixel *row = d + size_t(half * 4 + pair * 2) * stride;
              for (int x = 0; x < 8; ++x, bits >>= 2)
                row[x] = row[x + stride] = p[bits & 3];
            }
          }
        }
        return 0;
      }
      case 0xA: {
        if (!(a = take(main_, 4 * C)))
          return -1;
        colours(a, p, 4);
        if (!variant(a, 0)) {
          const guint8 *b = take(main_, 4 + 3 * (4 * C + 4));
          if (!b)
            return -1;
          for (int q = 0; q < 4; ++q) {
            if (q > 0) {
              colours(b, p, 4);
              b += 4 * C;
            }
            four_colours(d, stride, (q / 2) * 4, (q % 2) * 4, 4, 4, p, pattern(b, 4));
            b += 4;
          }
        } else {
          const guint8 *b = take(main_, 8 + 4 * C + 8);
          if (!b)
            return -1;
          colours(b + 8, p + 4, 4);
          const guint64 first = pattern(b, 8), second = pattern(b + 8 + 4 * C, 8);
          if (variant(b + 8, 0)) {
            four_colours(d, stride, 0, 0, 8, 4, p, first);
            four_colours(d, stride, 0, 4, 8, 4, p + 4, second);
          } else {
            four_colours(d, stride, 0, 0, 4, 8, p, first);
            four_colours(d, stride, 4, 0, 4, 8, p + 4, second);
          }
        }
        return 0;
      }
      case 0xB:
        if (!(a = take(main_, 64 * C)))
          return -1;
        for (int y = 0; y < 8; ++y) {
          Pixel row[8];
          std::memcpy(row, a + y * 8 * C, sizeof row);
          for (Pixel &pixel : row) {
            if constexpr (kWide)
              pixel = paint(Pixel(GUINT16_FROM_LE(pixel)));
          }
          std::memcpy(d + size_t(y) * stride, row, sizeof row);
        }
        return 0;
      case 0xC:
        if (!(a = take(main_, 16 * C)))
          return -1;
        for (int cy = 0; cy < 4; ++cy)
          for (int cx = 0; cx < 4; ++cx)
            fill(d, stride, cx * 2, cy * 2, 2, paint(colour_at(a, cy * 4 + cx)));
        return 0;
      case 0xD:
        if (!(a = take(main_, 4 * C)))
          return -1;
        colours(a, p, 4);
        fill(d, stride, 0, 0, 4, p[0]);
        fill(d, stride, 4, 0, 4, p[1]);
        fill(d, stride, 0, 4, 4, p[2]);
        fill(d, stride, 4, 4, 4, p[3]);
        return 0;
      case 0xE:
        if (!(a = take(main_, C)))
          return -1;
        fill(d, stride, 0, 0, 8, paint(colour_at(a, 0)));
        return 0;
      default:  // 0xF
        if (!(a = take(main_, 2 * C)))
          return -1;
        colours(a, p, 2);
        for (int y = 0; y < 8; ++y) {
          Pixel *row = d + size_t(y) * stride;
          for (int x = 0; x < 8; ++x)
            row[x] = ((x + y) & 1) ? p[1] : p[0];
        }
        return 0;
    }
  }

  const PmfMveDemuxStream *s_;
  ByteCursor main_;
  ByteCursor motion_;  // the 16-bit form's motion stream; unused in the 8-bit form
  size_t stride_;      // pixels from one row to the next
};

}  // namespace pmf::mve
