// Rows of colours into frames: whole-byte samples through the layout of the raw-video library,
// and the formats whose samples are bit fields packed by hand.

#include "plugins-vellam/pmf/videotestsrc/videoframewriter.h"

#include "plugins-vellam/pmf/videotestsrc/videotestsrcorc.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pmf::videotestsrc {
namespace {

constexpr int kComponents = 4;
constexpr int kCubeLevels = 6;
constexpr int kCubeStep = 51;  // 255 / (kCubeLevels - 1)

// An 8-bit sample on a scale of |bits| bits, the top bits repeated into the bottom ones so
// that 255 stays the top of the scale.
std::uint32_t widen(std::uint8_t value, int bits) {
  if (bits <= 8)
    return value >> (8 - bits);
  return (std::uint32_t{value} << (bits - 8)) | (value >> (16 - bits));
}

void store_le32(std::uint8_t *dst, std::uint32_t word) {
  for (int i = 0; i < 4; ++i)
    dst[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

int cube_level(std::uint8_t value) {
  return (value + kCubeStep / 2) / kCubeStep;
}

// How many pixels one sample of |component| covers across (|height| false) or down: the
// library gives the sample count for a size that every subsampling divides.
int subsampling(PmfVideoFormat format, int component, bool down) {
  constexpr int kSize = 64;
  const int samples = down ? pmf_video_format_get_component_height(format, component, kSize)
                           : pmf_video_format_get_component_width(format, component, kSize);
  return samples > 0 ? kSize / samples : 1;
}

}  // namespace

std::optional<FrameWriter> FrameWriter::for_caps(const PmfCaps *caps) {
  FrameWriter writer;
  if (!pmf_video_format_parse_caps(caps, &writer.format_, &writer.width_, &writer.height_))
    return std::nullopt;
  const PmfVideoFormat format = writer.format_;
  const int width = writer.width_;
  const int height = writer.height_;
  writer.size_ = static_cast<guint>(pmf_video_format_get_size(format, width, height));
  writer.row_stride_ = pmf_video_format_get_row_stride(format, 0, width);

  const bool paletted = format == PMF_VIDEO_FORMAT_RGB8_PALETTED;
  const bool yuv = pmf_video_format_is_yuv(format);
  const bool rgb = pmf_video_format_is_rgb(format);
  constexpr std::array<Source, kComponents> kYuv{Source::Y, Source::U, Source::V, Source::Alpha};
  constexpr std::array<Source, kComponents> kRgb{Source::R, Source::G, Source::B, Source::Alpha};
  for (int c = 0; c < kComponents; ++c) {
    const int depth = pmf_video_format_get_component_depth(format, c);
    if (depth == 0)
      continue;
    const Source source = paletted ? Source::Index : yuv ? kYuv[c] : rgb ? kRgb[c] : Source::Gray;
    const int pixel_stride = pmf_video_format_get_pixel_stride(format, c);
    if (pixel_stride == 0) {
      // Samples at irregular byte positions: v210 and UYVP pack every component, IYU1 its
      // luma.
      writer.packing_ = format == PMF_VIDEO_FORMAT_v210   ? Packing::V210
                        : format == PMF_VIDEO_FORMAT_UYVP ? Packing::Uyvp
                                                          : Packing::Iyu1Luma;
      continue;
    }
    if (depth % 8 != 0) {
      // Bit fields of one word per pixel (16-bit RGB, r210); their place comes with the masks
      // of the caps below.
      writer.packing_ = Packing::Words;
      writer.word_bytes_ = pixel_stride;
      continue;
    }
    writer.byte_components_.push_back(
        {source, pmf_video_format_get_component_offset(format, c, width, height),
         pmf_video_format_get_row_stride(format, c, width), pixel_stride,
         subsampling(format, c, false), subsampling(format, c, true), depth / 8});
  }

  if (writer.packing_ == Packing::Words) {
    const PmfStructure *s = pmf_caps_get_structure(caps, 0);
    const std::array<std::pair<const char *, Source>, 3> kMasks{
        {{"red_mask", Source::R}, {"green_mask", Source::G}, {"blue_mask", Source::B}}};
    for (std::size_t i = 0; i < kMasks.size(); ++i) {
      gint mask = 0;
      if (!pmf_structure_get_int(s, kMasks[i].first, &mask) || mask == 0)
        return std::nullopt;
      const auto bits = static_cast<std::uint32_t>(mask);
      writer.fields_[i] = {kMasks[i].second, std::countr_zero(bits), std::popcount(bits)};
    }
    gint endianness = G_BYTE_ORDER;
    pmf_structure_get_int(s, "endianness", &endianness);
    writer.word_big_endian_ = endianness == G_BIG_ENDIAN;
  }
  return writer;
}

std::uint8_t FrameWriter::sample(const Color &color, Source source) {
  switch (source) {
    case Source::Y:
      return color.y;
    case Source::U:
      return color.u;
    case Source::V:
      return color.v;
    case Source::R:
      return color.r;
    case Source::G:
      return color.g;
    case Source::B:
      return color.b;
    case Source::Alpha:
      return color.a;
    case Source::Gray:
      return color.gray();
    case Source::Index:
      return static_cast<std::uint8_t>(cube_level(color.r) * kCubeLevels * kCubeLevels +
                                       cube_level(color.g) * kCubeLevels + cube_level(color.b));
  }
  return 0;
}

void FrameWriter::write_row(std::uint8_t *frame, int y, std::span<const Color> line) const {
  for (const ByteComponent &c : byte_components_) {
    if (y % c.vsub != 0)
      continue;
    std::uint8_t *dst = frame + c.offset + static_cast<gsize>(y / c.vsub) * c.row_stride;
    for (std::size_t x = 0; x < line.size(); x += c.hsub, dst += c.pixel_stride) {
      const std::uint8_t value = sample(line[x], c.source);
      // A 16-bit sample of an 8-bit value has that value in both bytes, whatever the order.
      for (int i = 0; i < c.bytes; ++i)
        dst[i] = value;
    }
  }
  std::uint8_t *row = frame + static_cast<gsize>(y) * row_stride_;
  switch (packing_) {
    case Packing::None:
      break;
    case Packing::Words:
      write_words(row, line);
      break;
    case Packing::V210:
      write_v210(row, line);
      break;
    case Packing::Uyvp:
      write_uyvp(row, line);
      break;
    case Packing::Iyu1Luma:
      write_iyu1_luma(row, line);
      break;
  }
}

bool FrameWriter::fill_solid(std::uint8_t *frame, const Color &color) const {
  if (packing_ != Packing::None || byte_components_.empty())
    return false;
  return fill_planes(frame, color) || fill_packed(frame, color);
}

// Every component alone in a plane of its own, one or two bytes a sample.
bool FrameWriter::fill_planes(std::uint8_t *frame, const Color &color) const {
  for (const ByteComponent &c : byte_components_) {
    if (c.pixel_stride != c.bytes || c.bytes > 2)
      return false;
    if (c.bytes == 2 && (c.offset % 2 != 0 || c.row_stride % 2 != 0 ||
                         reinterpret_cast<std::uintptr_t>(frame) % 2 != 0))
      return false;
  }
  for (const ByteComponent &c : byte_components_) {
    const std::uint8_t value = sample(color, c.source);
    const int rows = (height_ + c.vsub - 1) / c.vsub;
    const int samples = (width_ + c.hsub - 1) / c.hsub;
    for (int y = 0; y < rows; ++y) {
      std::uint8_t *dst = frame + c.offset + static_cast<gsize>(y) * c.row_stride;
      if (c.bytes == 1)
        pmf_orc_splat_u8(dst, value, samples);
      else
        pmf_orc_splat_u16(reinterpret_cast<guint16 *>(dst), value << 8 | value, samples);
    }
  }
  return true;
}

// Every component in one plane of 32-bit words, each word holding one pixel (AYUV, the 32-bit
// RGB orders) or two (YUY2, UYVY, YVYU).
bool FrameWriter::fill_packed(std::uint8_t *frame, const Color &color) const {
  constexpr int kWord = 4;
  int pixels = 1;  // per word
  for (const ByteComponent &c : byte_components_)
    pixels = std::max(pixels, c.hsub);
  if (width_ % pixels != 0 || row_stride_ % kWord != 0 ||
      reinterpret_cast<std::uintptr_t>(frame) % kWord != 0)
    return false;
  std::array<std::uint8_t, kWord> pattern{};
  for (const ByteComponent &c : byte_components_) {
    if (c.bytes != 1 || c.vsub != 1 || c.row_stride != row_stride_ || pixels % c.hsub != 0 ||
        c.offset < 0 || c.offset + c.pixel_stride * (pixels / c.hsub - 1) >= kWord ||
        c.pixel_stride * (pixels / c.hsub) != kWord)
      return false;
    for (int k = 0; k < pixels / c.hsub; ++k)
      pattern[c.offset + k * c.pixel_stride] = sample(color, c.source);
  }
  guint32 word;
  std::memcpy(&word, pattern.data(), kWord);
  for (int y = 0; y < height_; ++y)
    pmf_orc_splat_u32(reinterpret_cast<guint32 *>(frame + static_cast<gsize>(y) * row_stride_),
                      static_cast<int>(word), width_ / pixels);
  return true;
}

void FrameWriter::write_words(std::uint8_t *row, std::span<const Color> line) const {
  for (const Color &color : line) {
    std::uint32_t word = 0;
    for (const Field &field : fields_)
      word |= widen(sample(color, field.source), field.bits) << field.shift;
    for (int i = 0; i < word_bytes_; ++i) {
      const int byte = word_big_endian_ ? word_bytes_ - 1 - i : i;
      row[i] = static_cast<std::uint8_t>(word >> (8 * byte));
    }
    row += word_bytes_;
  }
}

// v210: six pixels in four little-endian words of three 10-bit samples each, in the order
// U0 Y0 V0, Y1 U2 Y2, V2 Y3 U4, Y4 V4 Y5. Pixels past the width repeat the last one.
void FrameWriter::write_v210(std::uint8_t *row, std::span<const Color> line) const {
  const std::size_t last = line.size() - 1;
  auto at = [&](std::size_t x, Source source) {
    return widen(sample(line[std::min(x, last)], source), 10);
  };
  for (std::size_t x = 0; x < line.size(); x += 6, row += 16) {
    const std::array<std::array<std::uint32_t, 3>, 4> words{{
        {at(x, Source::U), at(x, Source::Y), at(x, Source::V)},
        {at(x + 1, Source::Y), at(x + 2, Source::U), at(x + 2, Source::Y)},
        {at(x + 2, Source::V), at(x + 3, Source::Y), at(x + 4, Source::U)},
        {at(x + 4, Source::Y), at(x + 4, Source::V), at(x + 5, Source::Y)},
    }};
    for (std::size_t w = 0; w < words.size(); ++w)
      store_le32(row + 4 * w, words[w][0] | words[w][1] << 10 | words[w][2] << 20);
  }
}

// UYVP: two pixels in five bytes, the 10-bit samples U0 Y0 V0 Y1 most significant bit first.
void FrameWriter::write_uyvp(std::uint8_t *row, std::span<const Color> line) const {
  const std::size_t last = line.size() - 1;
  for (std::size_t x = 0; x < line.size(); x += 2, row += 5) {
    const Color &first = line[x];
    const std::uint64_t bits =
        std::uint64_t{widen(first.u, 10)} << 30 | std::uint64_t{widen(first.y, 10)} << 20 |
        std::uint64_t{widen(first.v, 10)} << 10 | widen(line[std::min(x + 1, last)].y, 10);
    for (int i = 0; i < 5; ++i)
      row[i] = static_cast<std::uint8_t>(bits >> (8 * (4 - i)));
  }
}

// IYU1: groups of four pixels in six bytes U Y0 Y1 V Y2 Y3; the chroma bytes are written as
// regular samples.
void FrameWriter::write_iyu1_luma(std::uint8_t *row, std::span<const Color> line) const {
  constexpr std::array<int, 4> kLumaBytes{1, 2, 4, 5};
  for (std::size_t x = 0; x < line.size(); ++x)
    row[(x / 4) * 6 + kLumaBytes[x % 4]] = line[x].y;
}

PmfBuffer *new_palette_buffer() {
  constexpr int kEntries = 256;
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(kEntries * sizeof(guint32));
  auto *entries = reinterpret_cast<guint32 *>(PMF_BUFFER_DATA(buffer));
  for (int i = 0; i < kEntries; ++i) {
    if (i >= kCubeLevels * kCubeLevels * kCubeLevels) {
      entries[i] = 0xff000000u;
      continue;
    }
    const guint32 r = (i / (kCubeLevels * kCubeLevels)) * kCubeStep;
    const guint32 g = (i / kCubeLevels % kCubeLevels) * kCubeStep;
    const guint32 b = (i % kCubeLevels) * kCubeStep;
    entries[i] = 0xff000000u | r << 16 | g << 8 | b;
  }
  return buffer;
}

}  // namespace pmf::videotestsrc
