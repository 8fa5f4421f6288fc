// Writes rows of colours into a raw-video frame of any format the raw-video library knows,
// with the layout the library gives for the format and size.
#pragma once

#include <pmf/video/video.h>

#include "plugins-vellam/pmf/videotestsrc/videocolor.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pmf::videotestsrc {

class FrameWriter {
 public:
  // A writer for frames of the fixed raw-video |caps|, or none when they describe no frame
  // the library knows (transfer none).
  static std::optional<FrameWriter> for_caps(const PmfCaps *caps);

  PmfVideoFormat format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Bytes of one frame.
  guint size() const { return size_; }

  // Writes row |y| of |frame| (size() bytes) from |line| (width() colours). Subsampled
  // chroma takes the colour of the first pixel and the first row of each block.
  void write_row(std::uint8_t *frame, int y, std::span<const Color> line) const;

  // Writes every pixel of |frame| (size() bytes, zeroed) as |color| with the fill kernels
  // (videotestsrcorc.h), the same bytes as writing rows of that colour. False, with nothing
  // written, for the layouts the kernels do not cover (bit fields, 24-bit and 64-bit pixels,
  // interleaved chroma planes, packed rows of an odd number of pixels), which go row by row.
  bool fill_solid(std::uint8_t *frame, const Color &color) const;

 private:
  // What a component's samples hold.
  enum class Source : std::uint8_t { Y, U, V, R, G, B, Alpha, Gray, Index };

  // A component whose samples sit at regular byte positions, one or two bytes each.
  struct ByteComponent {
    Source source;
    int offset;  // of the first sample in the frame
    int row_stride;
    int pixel_stride;
    int hsub;
    int vsub;
    int bytes;
  };

  // A component sharing a word with others, as a bit field.
  struct Field {
    Source source;
    int shift;
    int bits;
  };

  // Packings that are not whole bytes per sample.
  enum class Packing : std::uint8_t { None, Words, V210, Uyvp, Iyu1Luma };

  FrameWriter() = default;
  static std::uint8_t sample(const Color &color, Source source);
  bool fill_planes(std::uint8_t *frame, const Color &color) const;
  bool fill_packed(std::uint8_t *frame, const Color &color) const;
  void write_words(std::uint8_t *row, std::span<const Color> line) const;
  void write_v210(std::uint8_t *row, std::span<const Color> line) const;
  void write_uyvp(std::uint8_t *row, std::span<const Color> line) const;
  void write_iyu1_luma(std::uint8_t *row, std::span<const Color> line) const;

  PmfVideoFormat format_ = PMF_VIDEO_FORMAT_UNKNOWN;
  int width_ = 0;
  int height_ = 0;
  guint size_ = 0;
  int row_stride_ = 0;  // of the first plane, for the packings
  std::vector<ByteComponent> byte_components_;
  Packing packing_ = Packing::None;
  // Words: their size in bytes, byte order and fields.
  int word_bytes_ = 0;
  bool word_big_endian_ = false;
  std::array<Field, 3> fields_{};
};

// The palette of the 8-bit paletted format, as caps carry it ("palette_data"): a 6 x 6 x 6
// colour cube (index 36 r + 6 g + b for levels 0, 51, ..., 255), the other entries black
// (transfer full).
PmfBuffer *new_palette_buffer();

}  // namespace pmf::videotestsrc
