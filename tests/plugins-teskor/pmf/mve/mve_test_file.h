// MVE movies made by the tests: a small writer of the Interplay MVE file layout (video of
// frame format 0x11, 16- or 8-bit, and DPCM-compressed 16-bit audio), and frames of random
// blocks of every opcode that the decoders must draw alike.
#pragma once

#include <glib.h>

#include <string>
#include <utility>
#include <vector>

namespace pmf::mve::test {

using Bytes = std::vector<guint8>;

inline void put16(Bytes *b, unsigned v) {
  b->push_back(guint8(v & 0xff));
  b->push_back(guint8((v >> 8) & 0xff));
}

inline void put32(Bytes *b, guint32 v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// One coded video frame: the data chunk and the code map, one nibble per block.
struct VideoFrame {
  Bytes chunk;
  Bytes code_map;
};

// Writes an MVE movie chunk by chunk: the file header, the set-up chunks, then one chunk per
// frame with its audio, code map and video data.
class MveWriter {
 public:
  // |palette| (8-bit video only): 256 colours of 6-bit red, green and blue. No audio when
  // |channels| is 0.
  MveWriter(int width, int height, bool wide, int channels, int sample_rate,
            const Bytes &palette = {})
      : width_(unsigned(width)), height_(unsigned(height)) {
    const std::string signature = "Interplay MVE File\x1a";
    file_.assign(signature.begin(), signature.end());
    file_.push_back(0);
    put16(&file_, 0x001a);
    put16(&file_, 0x0100);
    put16(&file_, 0x1133);

    Bytes video;
    // 15 frames a second: 66666 microseconds a frame.
    opcode(&video, 0x02, 0, [](Bytes *p) {
      put32(p, 66666);
      put16(p, 1);
    });
    opcode(&video, 0x05, 2, [&](Bytes *p) {
      put16(p, unsigned(width / 8));
      put16(p, unsigned(height / 8));
      put16(p, 1);
      put16(p, wide ? 1 : 0);
    });
    opcode(&video, 0x0a, 0, [&](Bytes *p) {
      put16(p, unsigned(width));
      put16(p, unsigned(height));
      put16(p, 0);
    });
    if (!palette.empty())
      opcode(&video, 0x0c, 0, [&](Bytes *p) {
        put16(p, 0);
        put16(p, 256);
        p->insert(p->end(), palette.begin(), palette.end());
      });
    end_chunk(&video, 0x0002);
    if (channels > 0) {
      Bytes audio;
      opcode(&audio, 0x03, 1, [&](Bytes *p) {
        put16(p, 0);
        put16(p, unsigned((channels == 2 ? 1 : 0) | 2 | 4));  // stereo, 16-bit, compressed
        put16(p, unsigned(sample_rate));
        put32(p, 0x10000);
      });
      end_chunk(&audio, 0x0000);
    }
  }

  // One frame: |audio| is a DPCM chunk of |samples| samples in all (empty: none).
  void add_frame(const VideoFrame &video, const Bytes &audio, int samples) {
    Bytes chunk;
    if (!audio.empty())
      opcode(&chunk, 0x08, 0, [&](Bytes *p) {
        put16(p, frames_);
        put16(p, 1);
        put16(p, unsigned(samples * 2));
        p->insert(p->end(), audio.begin(), audio.end());
      });
    opcode(&chunk, 0x0f, 0,
           [&](Bytes *p) { p->insert(p->end(), video.code_map.begin(), video.code_map.end()); });
    // The video data opcode holds a 14-byte header before the chunk the decoders read: frame
    // numbers, the picture's place and size in blocks, flags.
    opcode(&chunk, 0x11, 0, [&](Bytes *p) {
      put16(p, frames_);
      put16(p, frames_ ? frames_ - 1 : 0);
      put16(p, 0);
      put16(p, 0);
      put16(p, width_ / 8);
      put16(p, height_ / 8);
      put16(p, 1);
      p->insert(p->end(), video.chunk.begin(), video.chunk.end());
    });
    opcode(&chunk, 0x07, 1, [](Bytes *p) {
      put16(p, 0);
      put16(p, 0);
      put16(p, 0);
    });
    end_chunk(&chunk, 0x0003);
    ++frames_;
  }

  // The movie, closed with its end chunks.
  Bytes finish() {
    Bytes shutdown;
    opcode(&shutdown, 0x00, 0, [](Bytes *) {});
    end_chunk(&shutdown, 0x0004);
    Bytes end;
    end_chunk(&end, 0x0005);
    return file_;
  }

 private:
  template <typename Fill>
  static void opcode(Bytes *chunk, guint8 type, guint8 version, Fill fill) {
    Bytes payload;
    fill(&payload);
    g_assert(payload.size() <= 0xffff);  // sizes are 16-bit: a frame's data is at most 64 KiB
    put16(chunk, unsigned(payload.size()));
    chunk->push_back(type);
    chunk->push_back(version);
    chunk->insert(chunk->end(), payload.begin(), payload.end());
  }

  // Closes |chunk| with its end opcode and appends it with its header.
  void end_chunk(Bytes *chunk, unsigned type) {
    if (type != 0x0004 && type != 0x0005)
      opcode(chunk, 0x01, 0, [](Bytes *) {});
    g_assert(chunk->size() <= 0xffff);
    put16(&file_, unsigned(chunk->size()));
    put16(&file_, type);
    file_.insert(file_.end(), chunk->begin(), chunk->end());
  }

  Bytes file_;
  unsigned width_, height_;
  unsigned frames_ = 0;
};

// Frames of random blocks for a |width| x |height| picture in the 16-bit (|wide|) or 8-bit
// form: every opcode but 0x6 (and in the 16-bit form 0xF, which players that follow the
// original decoder read as a copy from two pictures back), every variant, motion copies from
// inside the picture, and copies from earlier pictures only once there are such pictures.
class RandomFrames {
 public:
  RandomFrames(int width, int height, bool wide, guint32 seed)
      : width_(width), height_(height), wide_(wide), rand_(g_rand_new_with_seed(seed)) {}
  RandomFrames(const RandomFrames &) = delete;
  RandomFrames &operator=(const RandomFrames &) = delete;
  ~RandomFrames() { g_rand_free(rand_); }

  VideoFrame next() {
    const int blocks_x = width_ / 8, blocks = blocks_x * (height_ / 8);
    VideoFrame out;
    out.code_map.assign(size_t(blocks + 1) / 2, 0);
    Bytes main, motion;
    for (int k = 0; k < blocks; ++k) {
      const int x = (k % blocks_x) * 8, y = (k / blocks_x) * 8;
      int op;
      for (;;) {
        op = int(g_rand_int_range(rand_, 0, 16));
        if (block(op, x, y, &main, wide_ ? &motion : &main))
          break;
      }
      out.code_map[size_t(k / 2)] |= guint8(op << ((k & 1) ? 4 : 0));
    }
    if (wide_) {
      out.chunk = {0, 0};
      out.chunk.insert(out.chunk.end(), main.begin(), main.end());
      out.chunk[0] = guint8(out.chunk.size() & 0xff);
      out.chunk[1] = guint8(out.chunk.size() >> 8);
      out.chunk.insert(out.chunk.end(), motion.begin(), motion.end());
    } else {
      out.chunk = main;
    }
    ++frame_;
    return out;
  }

 private:
  int range(int lo, int hi) { return int(g_rand_int_range(rand_, lo, hi + 1)); }
  bool inside(int x, int y) const {
    return x >= 0 && y >= 0 && x <= width_ - 8 && y <= height_ - 8;
  }

  // A colour; |variant| chooses the opcode's second variant: bit 15 in the 16-bit form, and
  // in the 8-bit form this colour greater than the one after it (written with it).
  void colours(Bytes *out, bool variant) {
    if (wide_) {
      put16(out, unsigned(range(0, 0x7fff) | (variant ? 0x8000 : 0)));
      put16(out, unsigned(range(0, 0xffff)));
      return;
    }
    int a = range(0, 255), b = range(0, 255);
    if (variant && a == b)
      b = a == 0 ? 1 : a - 1;
    if ((a > b) != variant)
      std::swap(a, b);
    out->push_back(guint8(a));
    out->push_back(guint8(b));
  }
  void any_colours(Bytes *out, int n) {
    for (int i = 0; i < n; ++i) {
      if (wide_)
        put16(out, unsigned(range(0, 0xffff)));
      else
        out->push_back(guint8(range(0, 255)));
    }
  }
  void bytes(Bytes *out, int n) {
    for (int i = 0; i < n; ++i)
      out->push_back(guint8(range(0, 255)));
  }
  bool flip() { return range(0, 1) == 1; }

  // Opcodes 0x8 and 0xA: |n| colours a part, either four quadrants of |quadrant_bytes|
  // pattern bytes each or two halves of |half_bytes|.
  void parts(Bytes *main, int n, int quadrant_bytes, int half_bytes) {
    const bool halves = flip();
    colours(main, halves);
    any_colours(main, n - 2);
    if (!halves) {
      bytes(main, quadrant_bytes);
      for (int q = 0; q < 3; ++q) {
        any_colours(main, n);
        bytes(main, quadrant_bytes);
      }
      return;
    }
    bytes(main, half_bytes);
    colours(main, flip());
    any_colours(main, n - 2);
    bytes(main, half_bytes);
  }

  // Appends block |op| at |x|,|y|; false when it cannot be used there.
  bool block(int op, int x, int y, Bytes *main, Bytes *motion) {
    switch (op) {
      case 0x0:
        return frame_ >= 1;
      case 0x1:
        return frame_ >= 2;
      case 0x2:
      case 0x3: {
        if (op == 0x2 && frame_ < 2)
          return false;
        const int code = range(0, 255);
        int dx = code < 56 ? 8 + code % 7 : -14 + (code - 56) % 29;
        int dy = code < 56 ? code / 7 : 8 + (code - 56) / 29;
        if (op == 0x3) {
          dx = -dx;
          dy = -dy;
        }
        if (!inside(x + dx, y + dy))
          return false;
        motion->push_back(guint8(code));
        return true;
      }
      case 0x4: {
        const int b = range(0, 255);
        if (frame_ < 1 || !inside(x + (b & 0x0f) - 8, y + (b >> 4) - 8))
          return false;
        motion->push_back(guint8(b));
        return true;
      }
      case 0x5: {
        const int dx = range(-128, 127), dy = range(-128, 127);
        if (frame_ < 1 || !inside(x + dx, y + dy))
          return false;
        main->push_back(guint8(gint8(dx)));
        main->push_back(guint8(gint8(dy)));
        return true;
      }
      case 0x6:
        return false;

      case 0x7: {
        const bool cells = flip();
        colours(main, cells);
        bytes(main, cells ? 2 : 8);
        return true;
      }
      case 0x8:
        parts(main, 2, 2, 4);
        return true;
      case 0x9: {
        const bool a = flip(), b = flip();
        colours(main, a);
        colours(main, b);
        bytes(main, !a && !b ? 16 : !a ? 4 : 8);
        return true;
      }
      case 0xA:
        parts(main, 4, 4, 8);
        return true;
      case 0xB:
        any_colours(main, 64);
        return true;
      case 0xC:
        any_colours(main, 16);
        return true;
      case 0xD:
        any_colours(main, 4);
        return true;
      case 0xE:
        any_colours(main, 1);
        return true;
      default:  // 0xF
        if (wide_)
          return false;
        any_colours(main, 2);
        return true;
    }
  }

  int width_, height_;
  bool wide_;
  GRand *rand_;
  int frame_ = 0;
};

}  // namespace pmf::mve::test
