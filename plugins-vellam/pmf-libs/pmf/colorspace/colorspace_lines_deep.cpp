// The deep-colour line routines. Each layout is written once, for a sample scale: the 8-bit
// working line (`Narrow`) or the 16-bit one (`Wide`), which differ only in how a 10- or
// 16-bit field becomes a sample and back.
//
// Packs of formats that group pixels (v210 in sixes, v216 and UYVP in pairs) write whole
// groups; a pixel of the last group that lies past the line's end repeats the line's last
// pixel, so that a lone last pixel keeps its own chroma instead of averaging it with
// whatever the working line's spare room holds.

#include <pmf/colorspace/colorspace_lines_deep.h>

#include <pmf/cxx/bytecursor.h>

#include <algorithm>
#include <cstring>

namespace {

using pmf::colorspace::dest_row;
using pmf::colorspace::src_row;

// --- words at any byte position (reads: pmf::load_le, pmf::load_be) -------------------------

std::uint16_t read_host16(const std::uint8_t *p) {
  std::uint16_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
void write_host16(std::uint8_t *p, std::uint16_t w) {
  std::memcpy(p, &w, sizeof w);
}
void write_le16(std::uint8_t *p, std::uint16_t w) {
  write_host16(p, GUINT16_TO_LE(w));
}

void write_host32(std::uint8_t *p, std::uint32_t w) {
  std::memcpy(p, &w, sizeof w);
}
void write_le32(std::uint8_t *p, std::uint32_t w) {
  write_host32(p, GUINT32_TO_LE(w));
}
void write_be32(std::uint8_t *p, std::uint32_t w) {
  write_host32(p, GUINT32_TO_BE(w));
}

// --- sample scales ----------------------------------------------------------------------------

struct Narrow {
  using Sample = std::uint8_t;
  static constexpr Sample kOpaque = 255;
  // A 10-bit field of the 4:2:2 formats: its top 8 bits.
  static Sample from10(std::uint32_t v) { return static_cast<Sample>(v >> 2); }
  static std::uint32_t luma10(Sample s) { return std::uint32_t{s} << 2; }
  // The average of a pair's two chroma samples in 10 bits, the half kept.
  static std::uint32_t chroma10(Sample even, Sample odd) { return (even + odd) * 2u; }
  // A 16-bit sample: its high byte; back with a zero low byte.
  static Sample from16(std::uint16_t w) { return static_cast<Sample>(w >> 8); }
  static std::uint16_t to16(Sample s) { return static_cast<std::uint16_t>(s << 8); }
  // An r210 component; the pack replicates the top bits into the low two.
  static Sample from_r210(std::uint32_t c) { return static_cast<Sample>(c >> 2); }
  static std::uint32_t to_r210(Sample s) { return std::uint32_t{s} << 2 | s >> 6; }
};

struct Wide {
  using Sample = std::uint16_t;
  static constexpr Sample kOpaque = 65535;
  static Sample from10(std::uint32_t v) { return static_cast<Sample>(v << 6); }
  static std::uint32_t luma10(Sample s) { return s >> 6u; }
  static std::uint32_t chroma10(Sample even, Sample odd) { return (even + odd + 1u) >> 7; }
  static Sample from16(std::uint16_t w) { return w; }
  static std::uint16_t to16(Sample s) { return s; }
  // An r210 component with its top bits replicated into the low six, so 1023 is full scale.
  static Sample from_r210(std::uint32_t c) { return static_cast<Sample>(c << 6 | c >> 4); }
  static std::uint32_t to_r210(Sample s) { return s >> 6u; }
};

template <class D>
void store(typename D::Sample *line, int i, typename D::Sample c1, typename D::Sample c2,
           typename D::Sample c3) {
  typename D::Sample *q = line + 4 * i;
  q[0] = D::kOpaque;
  q[1] = c1;
  q[2] = c2;
  q[3] = c3;
}

// Pixel |i| of a working line of |width| pixels for a pack: past the end, the last pixel.
template <class Sample>
const Sample *pack_pixel(const Sample *line, int i, int width) {
  return line + 4 * std::min(i, width - 1);
}

// --- v210: groups of 6 pixels in four little-endian words of three 10-bit fields -----------

struct Field {
  int word;
  int shift;
};
constexpr Field kV210Luma[6] = {{0, 10}, {1, 0}, {1, 20}, {2, 10}, {3, 0}, {3, 20}};
// Chroma of pixel pairs 0-1, 2-3 and 4-5.
constexpr Field kV210Cb[3] = {{0, 0}, {1, 10}, {2, 20}};
constexpr Field kV210Cr[3] = {{0, 20}, {2, 0}, {3, 10}};
constexpr int kV210GroupPixels = 6;
constexpr int kV210GroupBytes = 16;

// Unpacks whole groups: the last one may fill up to 5 pixels of spare room.
template <class D>
void getline_v210_as(ColorspaceConvert *convert, typename D::Sample *line, const std::uint8_t *src,
                     int j) {
  const std::uint8_t *s = src_row(convert, src, 0, j);
  for (int i = 0; i < convert->width; i += kV210GroupPixels, s += kV210GroupBytes) {
    std::uint32_t w[4];
    for (int k = 0; k < 4; ++k)
      w[k] = pmf::load_le<std::uint32_t>(s + 4 * k);
    auto field = [&](Field f) { return D::from10(w[f.word] >> f.shift & 0x3ff); };
    for (int k = 0; k < kV210GroupPixels; ++k)
      store<D>(line, i + k, field(kV210Luma[k]), field(kV210Cb[k / 2]), field(kV210Cr[k / 2]));
  }
}

template <class D>
void putline_v210_as(ColorspaceConvert *convert, std::uint8_t *dest, const typename D::Sample *line,
                     int j) {
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  const int width = convert->width;
  for (int i = 0; i < width; i += kV210GroupPixels, d += kV210GroupBytes) {
    std::uint32_t w[4] = {};
    auto at = [&](int k) { return pack_pixel(line, i + k, width); };
    for (int k = 0; k < kV210GroupPixels; ++k)
      w[kV210Luma[k].word] |= D::luma10(at(k)[1]) << kV210Luma[k].shift;
    for (int p = 0; p < kV210GroupPixels / 2; ++p) {
      w[kV210Cb[p].word] |= D::chroma10(at(2 * p)[2], at(2 * p + 1)[2]) << kV210Cb[p].shift;
      w[kV210Cr[p].word] |= D::chroma10(at(2 * p)[3], at(2 * p + 1)[3]) << kV210Cr[p].shift;
    }
    for (int k = 0; k < 4; ++k)
      write_le32(d + 4 * k, w[k]);
  }
}

// --- v216: pixel pairs of four little-endian 16-bit words U Y0 V Y1 ---------------------------

template <class D>
void getline_v216_as(ColorspaceConvert *convert, typename D::Sample *line, const std::uint8_t *src,
                     int j) {
  const std::uint8_t *s = src_row(convert, src, 0, j);
  for (int i = 0; i < convert->width; ++i) {
    const std::uint8_t *pair = s + 8 * (i / 2);
    store<D>(line, i, D::from16(pmf::load_le<std::uint16_t>(pair + 2 + 4 * (i & 1))),
             D::from16(pmf::load_le<std::uint16_t>(pair)),
             D::from16(pmf::load_le<std::uint16_t>(pair + 4)));
  }
}

// U comes from the pair's even pixel, V from its odd one.
template <class D>
void putline_v216_as(ColorspaceConvert *convert, std::uint8_t *dest, const typename D::Sample *line,
                     int j) {
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  const int width = convert->width;
  for (int i = 0; i < width; i += 2, d += 8) {
    const typename D::Sample *even = pack_pixel(line, i, width);
    const typename D::Sample *odd = pack_pixel(line, i + 1, width);
    write_le16(d, D::to16(even[2]));
    write_le16(d + 2, D::to16(even[1]));
    write_le16(d + 4, D::to16(odd[3]));
    write_le16(d + 6, D::to16(odd[1]));
  }
}

// --- ARGB64, AYUV64: four host-order 16-bit samples per pixel, alpha first --------------------

template <class D>
void getline_AY64_as(ColorspaceConvert *convert, typename D::Sample *line, const std::uint8_t *src,
                     int j) {
  const std::uint8_t *s = src_row(convert, src, 0, j);
  for (int n = 0; n < 4 * convert->width; ++n)
    line[n] = D::from16(read_host16(s + 2 * n));
}

template <class D>
void putline_AY64_as(ColorspaceConvert *convert, std::uint8_t *dest, const typename D::Sample *line,
                     int j) {
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  for (int n = 0; n < 4 * convert->width; ++n)
    write_host16(d + 2 * n, D::to16(line[n]));
}

// --- r210: one big-endian word per pixel, R, G, B in bits 29-20, 19-10 and 9-0 ---------------

template <class D>
void getline_r210_as(ColorspaceConvert *convert, typename D::Sample *line, const std::uint8_t *src,
                     int j) {
  const std::uint8_t *s = src_row(convert, src, 0, j);
  for (int i = 0; i < convert->width; ++i) {
    const std::uint32_t w = pmf::load_be<std::uint32_t>(s + 4 * i);
    store<D>(line, i, D::from_r210(w >> 20 & 0x3ff), D::from_r210(w >> 10 & 0x3ff),
             D::from_r210(w & 0x3ff));
  }
}

template <class D>
void putline_r210_as(ColorspaceConvert *convert, std::uint8_t *dest, const typename D::Sample *line,
                     int j) {
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  for (int i = 0; i < convert->width; ++i) {
    const typename D::Sample *p = line + 4 * i;
    write_be32(d + 4 * i, D::to_r210(p[1]) << 20 | D::to_r210(p[2]) << 10 | D::to_r210(p[3]));
  }
}

}  // namespace

namespace pmf::colorspace {

void getline_v210(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  getline_v210_as<Narrow>(convert, line, src, j);
}
void putline_v210(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  putline_v210_as<Narrow>(convert, dest, line, j);
}
void getline16_v210(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                    int j) {
  getline_v210_as<Wide>(convert, line, src, j);
}
void putline16_v210(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                    int j) {
  putline_v210_as<Wide>(convert, dest, line, j);
}

void getline_v216(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  getline_v216_as<Narrow>(convert, line, src, j);
}
void putline_v216(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  putline_v216_as<Narrow>(convert, dest, line, j);
}
void getline16_v216(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                    int j) {
  getline_v216_as<Wide>(convert, line, src, j);
}
void putline16_v216(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                    int j) {
  putline_v216_as<Wide>(convert, dest, line, j);
}

// UYVP: pixel pairs of 5 bytes holding the 10-bit fields U Y0 V Y1, most significant bit
// first. Whole pairs are unpacked (one pixel of spare room at an odd width); the pack writes
// the pair's averaged chroma and every field from an 8-bit sample with zero low bits.
void getline_UYVP(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  const std::uint8_t *s = src_row(convert, src, 0, j);
  for (int i = 0; i < convert->width; i += 2, s += 5) {
    const std::uint8_t u = Narrow::from10(s[0] << 2 | s[1] >> 6);
    const std::uint8_t y0 = Narrow::from10((s[1] & 63) << 4 | s[2] >> 4);
    const std::uint8_t v = Narrow::from10((s[2] & 15) << 6 | s[3] >> 2);
    const std::uint8_t y1 = Narrow::from10((s[3] & 3) << 8 | s[4]);
    store<Narrow>(line, i, y0, u, v);
    store<Narrow>(line, i + 1, y1, u, v);
  }
}
void putline_UYVP(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  const int width = convert->width;
  for (int i = 0; i < width; i += 2, d += 5) {
    const std::uint8_t *even = pack_pixel(line, i, width);
    const std::uint8_t *odd = pack_pixel(line, i + 1, width);
    const int u = (even[2] + odd[2] + 1) >> 1;
    const int v = (even[3] + odd[3] + 1) >> 1;
    const int y0 = even[1];
    const int y1 = odd[1];
    d[0] = static_cast<std::uint8_t>(u);
    d[1] = static_cast<std::uint8_t>(y0 >> 2);
    d[2] = static_cast<std::uint8_t>((y0 & 3) << 6 | v >> 4);
    d[3] = static_cast<std::uint8_t>((v & 15) << 4 | y1 >> 6);
    d[4] = static_cast<std::uint8_t>((y1 & 63) << 2);
  }
}

void getline_AY64(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  getline_AY64_as<Narrow>(convert, line, src, j);
}
void putline_AY64(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  putline_AY64_as<Narrow>(convert, dest, line, j);
}
void getline16_AY64(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                    int j) {
  getline_AY64_as<Wide>(convert, line, src, j);
}
void putline16_AY64(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                    int j) {
  putline_AY64_as<Wide>(convert, dest, line, j);
}

void getline_r210(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  getline_r210_as<Narrow>(convert, line, src, j);
}
void putline_r210(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  putline_r210_as<Narrow>(convert, dest, line, j);
}
void getline16_r210(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                    int j) {
  getline_r210_as<Wide>(convert, line, src, j);
}
void putline16_r210(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                    int j) {
  putline_r210_as<Wide>(convert, dest, line, j);
}

}  // namespace pmf::colorspace
