// The gray line routines: one loop per direction, for a sample scale (the 8-bit or the
// 16-bit working line) and a sample layout (a byte, or a 16-bit word in either byte order);
// on the 8-bit line GRAY8 is a plain copy of the level.

#include <pmf/colorspace/colorspace_lines_gray.h>

#include <pmf/cxx/bytecursor.h>

namespace {

using pmf::colorspace::dest_row;
using pmf::colorspace::src_row;

// A level of 8 bits in 16 and back, rounded to the nearest.
std::uint16_t widen(std::uint8_t v) {
  return static_cast<std::uint16_t>(v * 257u);
}
std::uint8_t narrow(std::uint16_t v) {
  return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

// How a gray sample is stored.
struct Byte {
  static constexpr int kSize = 1;
  static std::uint16_t read(const std::uint8_t *p) { return widen(*p); }
  static void write(std::uint8_t *p, std::uint16_t v) { *p = narrow(v); }
};
struct WordBE {
  static constexpr int kSize = 2;
  static std::uint16_t read(const std::uint8_t *p) { return pmf::load_be<std::uint16_t>(p); }
  static void write(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
  }
};
struct WordLE {
  static constexpr int kSize = 2;
  static std::uint16_t read(const std::uint8_t *p) { return pmf::load_le<std::uint16_t>(p); }
  static void write(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
};

// The working line's samples: 8-bit ones hold the narrowed level.
template <typename Sample>
struct Scale;
template <>
struct Scale<std::uint8_t> {
  static constexpr std::uint8_t kFull = 255;
  static constexpr std::uint8_t kNeutral = 128;
  static std::uint8_t from16(std::uint16_t v) { return narrow(v); }
  static std::uint16_t to16(std::uint8_t s) { return widen(s); }
};
template <>
struct Scale<std::uint16_t> {
  static constexpr std::uint16_t kFull = 65535;
  static constexpr std::uint16_t kNeutral = 32768;
  static std::uint16_t from16(std::uint16_t v) { return v; }
  static std::uint16_t to16(std::uint16_t s) { return s; }
};

template <class Layout, typename Sample>
void getline_gray(ColorspaceConvert *convert, Sample *line, const std::uint8_t *src, int j) {
  const std::uint8_t *s = src_row(convert, src, 0, j);
  for (int i = 0; i < convert->width; ++i) {
    Sample *q = line + 4 * i;
    q[0] = Scale<Sample>::kFull;
    q[1] = Scale<Sample>::from16(Layout::read(s + i * Layout::kSize));
    q[2] = Scale<Sample>::kNeutral;
    q[3] = Scale<Sample>::kNeutral;
  }
}

template <class Layout, typename Sample>
void putline_gray(ColorspaceConvert *convert, std::uint8_t *dest, const Sample *line, int j) {
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  for (int i = 0; i < convert->width; ++i)
    Layout::write(d + i * Layout::kSize, Scale<Sample>::to16(line[4 * i + 1]));
}

}  // namespace

namespace pmf::colorspace {

const LineRoutines kGrayLines[3] = {
    {PMF_VIDEO_FORMAT_GRAY8, getline_gray<Byte, std::uint8_t>, putline_gray<Byte, std::uint8_t>,
     getline_gray<Byte, std::uint16_t>, putline_gray<Byte, std::uint16_t>},
    {PMF_VIDEO_FORMAT_GRAY16_BE, getline_gray<WordBE, std::uint8_t>,
     putline_gray<WordBE, std::uint8_t>, getline_gray<WordBE, std::uint16_t>,
     putline_gray<WordBE, std::uint16_t>},
    {PMF_VIDEO_FORMAT_GRAY16_LE, getline_gray<WordLE, std::uint8_t>,
     putline_gray<WordLE, std::uint8_t>, getline_gray<WordLE, std::uint16_t>,
     putline_gray<WordLE, std::uint16_t>},
};

}  // namespace pmf::colorspace
