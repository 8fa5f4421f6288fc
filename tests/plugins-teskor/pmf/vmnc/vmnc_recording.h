// Generated VMnc screen recordings: a pixel format and a screen in the first packet, then
// updates painted with raw, copy or hextile rectangles, from a seeded generator so that a
// recording is the same on every run. The hextile updates mix every kind of tile (raw, plain
// background, subrectangles in the foreground or in their own colours, the background carried
// over from the tile before).
#pragma once

#include <glib.h>

#include <algorithm>
#include <vector>

#include "plugins-teskor/pmf/vmnc/vmnc_decoder.h"
#include "tests/plugins-teskor/pmf/vmnc/vmnc_packets.h"

namespace pmf::vmnc::test {

enum class Painting { kRaw, kCopy, kHextile };

struct PixelFormat {
  int bpp;  // 16 or 32
  bool big_endian;
};

class Random {
 public:
  explicit Random(guint32 seed) : state_(seed ? seed : 1) {}
  guint32 next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // In [low, high].
  int between(int low, int high) { return low + int(next() % guint32(high - low + 1)); }

 private:
  guint32 state_;
};

// One pixel in the stream's byte order; the bits outside the colour channels (the top byte at
// 32 bits, the top bit at 16) are 0, as screens send them.
inline void put_pixel(Bytes *out, Random *random, PixelFormat format) {
  const guint32 value = format.bpp == 32 ? random->next() & 0xFFFFFF : random->next() & 0x7FFF;
  const int bytes = format.bpp / 8;
  for (int i = 0; i < bytes; ++i) {
    const int shift = format.big_endian ? 8 * (bytes - 1 - i) : 8 * i;
    out->push_back(guint8(value >> shift));
  }
}

inline Bytes pixels(Random *random, PixelFormat format, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i)
    put_pixel(&out, random, format);
  return out;
}

// The hextile payload of a |width| x |height| rectangle.
inline Bytes hextile(Random *random, PixelFormat format, int width, int height) {
  Bytes out;
  for (int ty = 0; ty < height; ty += 16) {
    const int th = std::min(16, height - ty);
    for (int tx = 0; tx < width; tx += 16) {
      const int tw = std::min(16, width - tx);
      // Tiles drawing in the foreground always give it: decoders differ on which colour a
      // tile without one carries over (after subrectangles in their own colours it is
      // undefined).
      static constexpr guint8 kFlags[] = {
          0x01,  // raw
          0x02,  // background only
          0x00,  // the background of the tile before
          0x0E,  // background, foreground, subrectangles in the foreground
          0x0C,  // foreground, subrectangles on the background of the tile before
          0x1A,  // background, subrectangles in their own colours
          0x18,  // subrectangles in their own colours on the background of the tile before
      };
      const guint8 flags = kFlags[random->next() % G_N_ELEMENTS(kFlags)];
      out.push_back(flags);
      if (flags & 0x01) {
        const Bytes tile = pixels(random, format, tw * th);
        out.insert(out.end(), tile.begin(), tile.end());
        continue;
      }
      if (flags & 0x02)
        put_pixel(&out, random, format);
      if (flags & 0x04)
        put_pixel(&out, random, format);
      if (!(flags & 0x08))
        continue;
      const int count = random->between(0, 12);
      out.push_back(guint8(count));
      for (int s = 0; s < count; ++s) {
        if (flags & 0x10)
          put_pixel(&out, random, format);
        const int sx = random->between(0, tw - 1), sy = random->between(0, th - 1);
        const int sw = random->between(1, tw - sx), sh = random->between(1, th - sy);
        out.push_back(guint8(sx << 4 | sy));
        out.push_back(guint8((sw - 1) << 4 | (sh - 1)));
      }
    }
  }
  return out;
}

// The whole |width| x |height| screen as one hextile rectangle.
inline Bytes hextile_screen(Random *random, PixelFormat format, int width, int height) {
  return rect(0, 0, unsigned(width), unsigned(height), kTypeHextile,
              hextile(random, format, width, height));
}

// A rectangle of |painting| at a random place on the screen; copies move an area a few
// pixels in any direction (overlapping itself) or anywhere.
inline Bytes update_rect(Random *random, Painting painting, PixelFormat format, int width,
                         int height) {
  const int w = random->between(1, width), h = random->between(1, height);
  const int x = random->between(0, width - w), y = random->between(0, height - h);
  switch (painting) {
    case Painting::kRaw:
      return rect(unsigned(x), unsigned(y), unsigned(w), unsigned(h), kTypeRaw,
                  pixels(random, format, w * h));
    case Painting::kHextile:
      return rect(unsigned(x), unsigned(y), unsigned(w), unsigned(h), kTypeHextile,
                  hextile(random, format, w, h));
    case Painting::kCopy:
      break;
  }
  int sx = random->between(0, width - w), sy = random->between(0, height - h);
  if (random->next() % 2) {
    sx = std::clamp(x + random->between(-3, 3), 0, width - w);
    sy = std::clamp(y + random->between(-3, 3), 0, height - h);
  }
  return copy_rect(unsigned(x), unsigned(y), unsigned(w), unsigned(h), unsigned(sx), unsigned(sy));
}

// The screen of a recording painted with raw and copy rectangles, followed as a decoder
// would, to restate each copy as the raw rectangle of the pixels it leaves.
class RawScreen {
 public:
  RawScreen(int width, int height, PixelFormat format)
      : width_(width), bytes_(format.bpp / 8), image_(std::size_t(width * height * bytes_)) {}

  // |rect| (header and payload) painted; a copy comes back as the raw rectangle it amounts
  // to, anything else as it is.
  Bytes paint(const Bytes &rect_bytes) {
    const auto be16 = [&](std::size_t at) { return int(rect_bytes[at] << 8 | rect_bytes[at + 1]); };
    const int x = be16(0), y = be16(2), w = be16(4), h = be16(6);
    const gint32 type = gint32(guint32(be16(8)) << 16 | guint32(be16(10)));
    if (type == kTypeRaw) {
      store(x, y, w, h, rect_bytes.data() + 12);
      return rect_bytes;
    }
    if (type != kTypeCopy)
      return rect_bytes;
    const Bytes area = load(be16(12), be16(14), w, h);
    store(x, y, w, h, area.data());
    return rect(unsigned(x), unsigned(y), unsigned(w), unsigned(h), kTypeRaw, area);
  }

 private:
  std::size_t offset(int x, int y) const { return std::size_t((y * width_ + x) * bytes_); }
  void store(int x, int y, int w, int h, const guint8 *pixels) {
    for (int r = 0; r < h; ++r)
      std::copy_n(pixels + std::size_t(r * w * bytes_), w * bytes_, &image_[offset(x, y + r)]);
  }
  Bytes load(int x, int y, int w, int h) const {
    Bytes out;
    for (int r = 0; r < h; ++r)
      out.insert(out.end(), &image_[offset(x, y + r)], &image_[offset(x, y + r)] + w * bytes_);
    return out;
  }

  int width_, bytes_;
  Bytes image_;
};

// |frames| packets: the pixel format and the whole screen (raw, or hextile for hextile
// recordings), then one to three rectangles of |painting| each. Copy recordings also paint a
// small raw rectangle per packet, so that copies have changing content to move, and hold one
// packet without rectangles; raw ones carry the keyboard and VM-state rectangles that
// decoders skip. |as_raw| (may be NULL) receives the packets of a raw or copy recording with
// every copy restated as a raw rectangle, for decoders that cannot copy.
inline std::vector<Bytes> recording(Painting painting, PixelFormat format, int width, int height,
                                    int frames, guint32 seed,
                                    std::vector<Bytes> *as_raw = nullptr) {
  Random random(seed);
  RawScreen screen(width, height, format);
  std::vector<Bytes> out;
  const auto add = [&](const std::vector<Bytes> &rects) {
    out.push_back(packet_of(rects));
    if (!as_raw)
      return;
    std::vector<Bytes> raw;
    for (const Bytes &r : rects)
      raw.push_back(screen.paint(r));
    as_raw->push_back(packet_of(raw));
  };
  add({wmvi(unsigned(width), unsigned(height), format.bpp, format.big_endian),
       painting == Painting::kHextile ? hextile_screen(&random, format, width, height)
                                      : rect(0, 0, unsigned(width), unsigned(height), kTypeRaw,
                                             pixels(&random, format, width * height))});
  for (int i = 1; i < frames; ++i) {
    std::vector<Bytes> rects;
    if (painting == Painting::kCopy && i == frames / 2) {
      add({});
      continue;
    }
    const int count = random.between(1, 3);
    for (int r = 0; r < count; ++r)
      rects.push_back(update_rect(&random, painting, format, width, height));
    if (painting == Painting::kCopy)
      rects.push_back(
          update_rect(&random, Painting::kRaw, format, std::min(width, 8), std::min(height, 8)));
    if (painting == Painting::kRaw && i % 3 == 0) {
      rects.push_back(rect(0, 0, 0, 0, kTypeWMVg, Bytes(10, 0x41)));
      rects.push_back(rect(0, 0, 0, 0, kTypeWMVh, Bytes(4, 0x42)));
      rects.push_back(rect(0, 0, 0, 0, kTypeWMVj, Bytes(2, 0x01)));
    }
    add(rects);
  }
  return out;
}

}  // namespace pmf::vmnc::test
