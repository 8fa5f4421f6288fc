// The FLIC header and frame chunks decoded into an indexed picture.

#include "plugins-oskel/pmf/flx/flx_decoder.h"

#include <pmf/cxx/bytecursor.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace pmf::flx {

namespace {

constexpr guint16 kFliMagic = 0xAF11;
constexpr guint16 kFlcMagic = 0xAF12;
constexpr guint16 kFlxMagic = 0xAF44;
constexpr guint32 kDefaultSpeed = 5;
constexpr guint64 kSecond = 1000000000;

// Sub-chunk types of a frame chunk.
enum : guint16 {
  kColor256 = 4,
  kSs2 = 7,
  kColor64 = 11,
  kLc = 12,
  kBlack = 13,
  kBrun = 15,
  kCopy = 16,
  kPstamp = 18,
};

// The frame chunk's own header after its size and type: the sub-chunk count and 8 reserved
// bytes.
constexpr std::size_t kFrameHeaderRest = 10;

guint16 le16(const guint8 *p) {
  return guint16(p[0] | p[1] << 8);
}

// One line of the picture, written only within its width.
class Line {
 public:
  Line(guint8 *start, std::size_t width) : start_(start), width_(width) {}
  void put(std::size_t x, guint8 value) {
    if (x < width_)
      start_[x] = value;
  }

 private:
  guint8 *start_;
  std::size_t width_;
};

}  // namespace

guint64 FileHeader::frame_duration() const {
  const guint64 units = speed ? speed : kDefaultSpeed;
  return kind == FileKind::kFli ? units * kSecond / 70 : units * kSecond / 1000;
}

void FileHeader::frame_rate(gint *num, gint *denom) const {
  const guint32 units = speed ? speed : kDefaultSpeed;
  const guint32 rate = kind == FileKind::kFli ? 70 : 1000;
  const guint32 common = std::gcd(rate, units);
  const guint32 n = rate / common, d = units / common;
  *num = gint(n);
  *denom = gint(std::min<guint32>(d, G_MAXINT));
}

std::optional<FileHeader> parse_file_header(const guint8 *data, std::size_t size) {
  pmf::ByteCursor c(data, size);
  c.skip(4);  // the file size, which streams may not know
  const guint16 magic = c.u16_le();
  FileHeader h{};
  h.frames = c.u16_le();
  h.width = c.u16_le();
  h.height = c.u16_le();
  h.depth = c.u16_le();
  c.skip(2);  // flags
  if (magic == kFliMagic) {
    h.kind = FileKind::kFli;
    h.speed = c.u16_le();
  } else {
    h.kind = magic == kFlcMagic ? FileKind::kFlc : FileKind::kFlx;
    h.speed = c.u32_le();
  }
  if (c.failed() || size < kFileHeaderSize ||
      (magic != kFliMagic && magic != kFlcMagic && magic != kFlxMagic))
    return std::nullopt;
  if (h.width == 0 || h.height == 0 || (h.depth != 8 && h.depth != 0))
    return std::nullopt;
  return h;
}

guint32 chunk_size(const guint8 *data) {
  return guint32(data[0]) | guint32(data[1]) << 8 | guint32(data[2]) << 16 | guint32(data[3]) << 24;
}

FrameDecoder::FrameDecoder(const FileHeader &header)
    : width_(header.width),
      height_(header.height),
      pixels_(width_ * height_, 0),
      converter_(flx_colorspace_converter_new(header.width, header.height)) {}

FrameDecoder::~FrameDecoder() {
  flx_colorspace_converter_destroy(converter_);
}

void FrameDecoder::render(guint8 *dest) const {
  flx_colorspace_convert(converter_, pixels_.data(), dest);
}

FrameDecoder::Result FrameDecoder::decode_chunk(const guint8 *data, std::size_t size) {
  if (size < kChunkHeaderSize + kFrameHeaderRest || le16(data + 4) != kFrameChunk)
    return Result::kSkipped;
  const guint16 count = le16(data + kChunkHeaderSize);
  std::size_t pos = kChunkHeaderSize + kFrameHeaderRest;
  for (guint16 i = 0; i < count; ++i) {
    if (size - pos < kChunkHeaderSize)
      return Result::kCorrupt;
    const std::size_t sub_size = chunk_size(data + pos);
    if (sub_size < kChunkHeaderSize || sub_size > size - pos)
      return Result::kCorrupt;
    const guint8 *body = data + pos + kChunkHeaderSize;
    const std::size_t body_size = sub_size - kChunkHeaderSize;
    bool ok = true;
    switch (le16(data + pos + 4)) {
      case kColor256:
        ok = decode_palette(body, body_size, 0);
        break;
      case kColor64:
        ok = decode_palette(body, body_size, 2);
        break;
      case kBlack:
        std::fill(pixels_.begin(), pixels_.end(), 0);
        break;
      case kBrun:
        ok = decode_brun(body, body_size);
        break;
      case kCopy:
        ok = decode_copy(body, body_size);
        break;
      case kLc:
        ok = decode_lc(body, body_size);
        break;
      case kSs2:
        ok = decode_ss2(body, body_size);
        break;
      case kPstamp:
      default:
        break;
    }
    if (!ok)
      return Result::kCorrupt;
    pos += sub_size;
  }
  return Result::kFrame;
}

// Packets of a skip count, a colour count (0 meaning 256) and that many red, green, blue
// triples; indices past 255 wrap to 0.
bool FrameDecoder::decode_palette(const guint8 *data, std::size_t size, gint scale) {
  pmf::ByteCursor c(data, size);
  const guint16 packets = c.u16_le();
  guint index = 0;
  for (guint16 p = 0; p < packets && c.ok(); ++p) {
    index += c.u8();
    guint colours = c.u8();
    if (colours == 0)
      colours = 256;
    for (guint i = 0; i < colours; ++i) {
      const auto rgb = c.bytes(3);
      if (rgb.empty())
        break;
      flx_set_color(converter_, index & 0xFF, rgb[0], rgb[1], rgb[2], scale);
      index = (index & 0xFF) + 1;
    }
  }
  return c.ok();
}

// Every line: a packet count (not trusted: lines end when they are full), then packets of a
// signed count, a run of one byte when positive, that many literal bytes when negative.
bool FrameDecoder::decode_brun(const guint8 *data, std::size_t size) {
  pmf::ByteCursor c(data, size);
  for (std::size_t y = 0; y < height_ && c.ok(); ++y) {
    Line line(pixels_.data() + y * width_, width_);
    c.skip(1);
    for (std::size_t x = 0; x < width_ && c.ok();) {
      const gint count = c.i8();
      if (count > 0) {
        const guint8 value = c.u8();
        for (gint i = 0; i < count; ++i)
          line.put(x++, value);
      } else {
        for (const guint8 value : c.bytes(std::size_t(-count)))
          line.put(x++, value);
      }
      if (count == 0)
        break;  // a packet that fills nothing would never end the line
    }
  }
  return c.ok();
}

bool FrameDecoder::decode_copy(const guint8 *data, std::size_t size) {
  const std::size_t n = std::min(size, pixels_.size());
  std::memcpy(pixels_.data(), data, n);
  return size >= pixels_.size();
}

// The first line, the number of lines, then on each line a packet count and packets of a
// column skip and a signed count: that many literal bytes when positive, a run of one byte
// when negative.
bool FrameDecoder::decode_lc(const guint8 *data, std::size_t size) {
  pmf::ByteCursor c(data, size);
  std::size_t y = c.u16_le();
  const guint16 lines = c.u16_le();
  for (guint16 l = 0; l < lines && c.ok() && y < height_; ++l, ++y) {
    Line line(pixels_.data() + y * width_, width_);
    const guint8 packets = c.u8();
    std::size_t x = 0;
    for (guint8 p = 0; p < packets && c.ok(); ++p) {
      x += c.u8();
      const gint count = c.i8();
      if (count > 0) {
        for (const guint8 value : c.bytes(std::size_t(count)))
          line.put(x++, value);
      } else {
        const guint8 value = c.u8();
        for (gint i = 0; i < -count; ++i)
          line.put(x++, value);
      }
    }
  }
  return c.ok();
}

// The number of lines with packets, then for each line words: a negative line skip (top bits
// 11), the last pixel of the line (top bits 10), and a packet count (top bits 00) whose packets
// of a column skip and a signed count hold that many literal pixel pairs when positive, a run
// of one pair when negative.
bool FrameDecoder::decode_ss2(const guint8 *data, std::size_t size) {
  pmf::ByteCursor c(data, size);
  guint lines = c.u16_le();
  std::size_t y = 0;
  while (lines > 0 && c.ok() && y < height_) {
    const guint16 word = c.u16_le();
    switch (word & 0xC000) {
      case 0xC000:
        y += std::size_t(-gint16(word));
        continue;
      case 0x8000:
        pixels_[y * width_ + width_ - 1] = guint8(word & 0xFF);
        continue;
      case 0x4000:
        return false;
      default:
        break;
    }
    Line line(pixels_.data() + y * width_, width_);
    std::size_t x = 0;
    for (guint16 p = 0; p < word && c.ok(); ++p) {
      x += c.u8();
      const gint count = c.i8();
      if (count > 0) {
        for (const guint8 value : c.bytes(std::size_t(count) * 2))
          line.put(x++, value);
      } else {
        const guint8 low = c.u8(), high = c.u8();
        for (gint i = 0; i < -count; ++i) {
          line.put(x++, low);
          line.put(x++, high);
        }
      }
    }
    --lines;
    ++y;
  }
  return c.ok();
}

}  // namespace pmf::flx
