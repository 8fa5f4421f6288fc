// The converter's record and the routines it is assembled from: line unpack and pack
// routines, colour matrices, dithering and whole-frame fast paths. Private to the converter
// and its tests.
#pragma once

#include <pmf/colorspace/colorspace.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pmf::colorspace {

// Line routines. An unpack routine turns line |j| of the frame at |src| into the working line
// |line|; a pack routine writes |line| into line |j| of the frame at |dest|.
using GetLine = void (*)(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src,
                         int j);
using PutLine = void (*)(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line,
                         int j);
using GetLine16 = void (*)(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                           int j);
using PutLine16 = void (*)(ColorspaceConvert *convert, std::uint8_t *dest,
                           const std::uint16_t *line, int j);
// Converts the working line (8-bit or 16-bit, as the routine's chain) in place.
using Matrix = void (*)(ColorspaceConvert *convert);
using Dither = void (*)(ColorspaceConvert *convert, int j);
// Converts a whole frame.
using FrameConvert = void (*)(ColorspaceConvert *convert, std::uint8_t *dest,
                              const std::uint8_t *src);

// Pixels of spare room at the end of the working lines, for routines that work in whole
// groups of pixels.
inline constexpr int kLineSpare = 8;

}  // namespace pmf::colorspace

struct _ColorspaceConvert {
  int width = 0;
  int height = 0;
  bool interlaced = false;
  bool use_16bit = false;

  PmfVideoFormat from_format = PMF_VIDEO_FORMAT_UNKNOWN;
  PmfVideoFormat to_format = PMF_VIDEO_FORMAT_UNKNOWN;
  ColorSpaceColorSpec from_spec = COLOR_SPEC_NONE;
  ColorSpaceColorSpec to_spec = COLOR_SPEC_NONE;

  // The fixed palette of an RGB8_PALETTED destination, or the source palette set last.
  std::unique_ptr<std::array<std::uint32_t, 256>> palette;

  // Working lines of (width + kLineSpare) pixels, 4 samples each in the order A, C1, C2, C3,
  // and the error carried from line to line by the vertical dither (4 x width samples).
  std::vector<std::uint8_t> tmpline;
  std::vector<std::uint16_t> tmpline16;
  std::vector<std::uint16_t> errline;
  // Room of the 8-bit matrices: the three converted components of a line, one line each, and
  // the working line they assemble, which then changes places with `tmpline`.
  std::vector<std::uint8_t> matrixrows;
  std::vector<std::uint8_t> matrixline;

  // Byte offset of each component's first sample in a frame (0 for component 0) and its
  // row stride.
  std::array<int, 4> dest_offset{};
  std::array<int, 4> dest_stride{};
  std::array<int, 4> src_offset{};
  std::array<int, 4> src_stride{};

  pmf::colorspace::FrameConvert convert = nullptr;
  pmf::colorspace::GetLine getline = nullptr;
  pmf::colorspace::PutLine putline = nullptr;
  pmf::colorspace::GetLine16 getline16 = nullptr;
  pmf::colorspace::PutLine16 putline16 = nullptr;
  pmf::colorspace::Matrix matrix = nullptr;
  pmf::colorspace::Matrix matrix16 = nullptr;
  pmf::colorspace::Dither dither16 = nullptr;
};

namespace pmf::colorspace {

// Row |row| of component |component| of the source or destination frame.
inline const std::uint8_t *src_row(const ColorspaceConvert *convert, const std::uint8_t *src,
                                   int component, int row) {
  return src + convert->src_offset[component] +
         static_cast<std::ptrdiff_t>(row) * convert->src_stride[component];
}
inline std::uint8_t *dest_row(const ColorspaceConvert *convert, std::uint8_t *dest, int component,
                              int row) {
  return dest + convert->dest_offset[component] +
         static_cast<std::ptrdiff_t>(row) * convert->dest_stride[component];
}

// --- line routines (colorspace_lines.cpp) ---------------------------------------------------

// One row of the line table: a format and its unpack and pack routines (any may be null).
struct LineRoutines {
  PmfVideoFormat format;
  GetLine getline;
  PutLine putline;
  GetLine16 getline16;
  PutLine16 putline16;
};

// The first row of the line table for |format|, or nullptr.
const LineRoutines *find_line_routines(PmfVideoFormat format);

// The 16-bit chain's stand-ins for an empty 16-bit slot: the 8-bit routine, with every
// sample widened (s << 8) after unpacking or narrowed (s >> 8) before packing.
void getline16_convert(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                       int j);
void putline16_convert(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                       int j);

// --- colour matrices (colorspace_matrix.cpp) ------------------------------------------------

struct MatrixPair {
  Matrix matrix;
  Matrix matrix16;
};

// The matrices from |from| to |to| (the identity for equal specs), or two nulls when no
// matrix joins them.
MatrixPair find_matrix(ColorSpaceColorSpec from, ColorSpaceColorSpec to);

// --- dithering (colorspace_dither.cpp) ------------------------------------------------------

// The dither routine of method |type| (1 vertical error propagation, 2 half-tone, else none).
Dither find_dither(int type);

// --- the generic chain and the fast paths (colorspace.cpp, colorspace_fastpath.cpp) ---------

}  // namespace pmf::colorspace

// The generic chain: every line unpacked, through the matrix and packed. The converter's
// routine where no fast path serves its pair; tests hold the fast paths against it.
void colorspace_convert_generic(ColorspaceConvert *convert, std::uint8_t *dest,
                                const std::uint8_t *src);

namespace pmf::colorspace {

// The whole-frame routine for the converter's pair of formats and specs, or nullptr.
FrameConvert lookup_fastpath(const ColorspaceConvert *convert);

}  // namespace pmf::colorspace
