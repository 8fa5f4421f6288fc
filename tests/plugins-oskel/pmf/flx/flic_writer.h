// FLIC files written by the tests: the 128-byte header, frame chunks and their sub-chunks,
// and a run-length coder for whole pictures (BRUN).
#pragma once

#include <glib.h>

#include <cstdint>
#include <vector>

namespace pmf::flx::test {

using Bytes = std::vector<guint8>;

inline void put16(Bytes &out, unsigned value) {
  out.push_back(guint8(value));
  out.push_back(guint8(value >> 8));
}

inline void put32(Bytes &out, guint32 value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

inline Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A chunk of |type| around |body|.
inline Bytes chunk(guint16 type, const Bytes &body) {
  Bytes out;
  put32(out, guint32(body.size() + 6));
  put16(out, type);
  return out + body;
}

enum SubChunk : guint16 {
  kColor256 = 4,
  kSs2 = 7,
  kColor64 = 11,
  kLc = 12,
  kBlack = 13,
  kBrun = 15,
  kCopy = 16,
  kPstamp = 18,
};

// A frame chunk holding |subchunks|.
inline Bytes frame(const std::vector<Bytes> &subchunks) {
  Bytes body;
  put16(body, unsigned(subchunks.size()));
  body.resize(body.size() + 8);
  for (const Bytes &sub : subchunks)
    body = body + sub;
  return chunk(0xF1FA, body);
}

// A FLI (0xAF11), FLC (0xAF12) or FLX (0xAF44) file of |frames|, |speed| in the file's units.
inline Bytes file(guint16 magic, unsigned width, unsigned height, guint32 speed,
                  const std::vector<Bytes> &frames) {
  Bytes body;
  for (const Bytes &f : frames)
    body = body + f;
  Bytes out;
  put32(out, guint32(128 + body.size()));
  put16(out, magic);
  put16(out, unsigned(frames.size()));
  put16(out, width);
  put16(out, height);
  put16(out, 8);  // depth
  put16(out, 0);  // flags
  put32(out, speed);
  out.resize(80);
  if (magic != 0xAF11 && !frames.empty()) {
    put32(out, 128);
    put32(out, guint32(128 + frames[0].size()));
  }
  out.resize(128);
  return out + body;
}

// A palette chunk body of one packet: |skip|, then |colours| (red, green, blue each).
inline Bytes palette(guint8 skip, const Bytes &colours) {
  Bytes out;
  put16(out, 1);
  out.push_back(skip);
  out.push_back(guint8(colours.size() / 3));  // 256 colours give 0
  return out + colours;
}

// The BRUN body of |pixels| (|width| a line): runs of two or more, literals between them.
inline Bytes brun(const Bytes &pixels, std::size_t width) {
  Bytes out;
  for (std::size_t y = 0; y * width < pixels.size(); ++y) {
    const guint8 *line = pixels.data() + y * width;
    Bytes packets;
    unsigned count = 0;
    for (std::size_t x = 0; x < width;) {
      std::size_t run = 1;
      while (x + run < width && run < 127 && line[x + run] == line[x])
        ++run;
      if (run >= 2) {
        packets.push_back(guint8(run));
        packets.push_back(line[x]);
        x += run;
      } else {
        std::size_t literal = 1;
        while (x + literal < width && literal < 128 &&
               !(x + literal + 1 < width && line[x + literal] == line[x + literal + 1]))
          ++literal;
        packets.push_back(guint8(-int(literal)));
        packets.insert(packets.end(), line + x, line + x + literal);
        x += literal;
      }
      ++count;
    }
    out.push_back(guint8(count));
    out = out + packets;
  }
  return out;
}

}  // namespace pmf::flx::test
