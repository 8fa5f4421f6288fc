// DVD sub-picture units: control sequences and run-length coded fields.

#include "plugins-teskor/pmf/dvdspu/spu_decoder.h"

#include <pmf/cxx/bytecursor.h>

#include <algorithm>

namespace pmf::dvdspu {

namespace {

// Control commands.
enum : guint8 {
  // These are the command bytes as they stand in the packet. A new one needs a case in
  // parse_spu_packet that reads exactly its arguments, because an unknown command rejects the
  // whole packet.
  kForcedStart = 0x00,
  kStart = 0x01,
  kStop = 0x02,
  kSetColour = 0x03,
  kSetContrast = 0x04,
  kSetArea = 0x05,
  kSetOffsets = 0x06,
  kChangeColourContrast = 0x07,
  kEnd = 0xFF,
};

// A packet of at most 64 KiB holds fewer sequences than this; more means a loop.
constexpr int kMostSequences = 1024;

// Four nibbles, the first for pixel value 3 (emphasis 2), the last for value 0 (background).
std::array<guint8, 4> nibbles_by_value(guint16 word) {
  // The result is indexed by pixel value, so the lowest nibble comes first: 0x3210 gives {0, 1, 2,
  // 3}.
  return {guint8(word & 0xF), guint8(word >> 4 & 0xF), guint8(word >> 8 & 0xF),
          guint8(word >> 12 & 0xF)};
}

// Reads the half-bytes of one field's pixels.
class NibbleReader {
 public:
  // start is a byte offset, doubled to count nibbles. Only a reference to data is kept, so the
  // vector must outlive the reader.
  NibbleReader(const std::vector<guint8> &data, std::size_t start)
      : data_(data), nibble_(start * 2) {}
  // The high nibble of a byte comes first. Past the end it yields 0 without moving, which run()
  // decodes as pixel value 0 for the rest of the line, so cut-off data still lets every line
  // finish.
  guint next() {
    const std::size_t byte = nibble_ / 2;
    if (byte >= data_.size())
      return 0;
    const guint value = nibble_ & 1 ? data_[byte] & 0xF : data_[byte] >> 4;
    ++nibble_;
    return value;
  }
  // Rounds up to a whole byte: nibble 5 becomes 6, and 6 stays.
  void align() { nibble_ = (nibble_ + 1) & ~std::size_t(1); }

  // One run: its length (0 for the rest of the line) and pixel value.
  void run(guint *count, guint8 *value) {
    // Codes are 1 to 4 nibbles long, and a small value so far calls for one more. The low two bits
    // are the pixel value, the rest the length: 0xD is 3 pixels of value 1, 0x1 then 0x2 makes
    // 0x12, 4 pixels of value 2. Only four-nibble codes below 4 give length 0.
    guint code = next();
    if (code < 0x4) {
      code = code << 4 | next();
      if (code < 0x10) {
        code = code << 4 | next();
        if (code < 0x40)
          code = code << 4 | next();
      }
    }
    *value = guint8(code & 3);
    *count = code >> 2;
  }

 private:
  const std::vector<guint8> &data_;
  std::size_t nibble_;
};

// Blends one luma pixel and adds its chroma to the accumulators.
void draw_pixel(gint x, guint8 *luma, const YuvColour &colour, guint alpha, SpuState *comp) {
  // alpha runs from 0 to 255, and 255 replaces the luma entirely.
  luma[x] = guint8((luma[x] * (255 - alpha) + colour.y * alpha) / 255);
  // Chroma is weighted by alpha and summed over up to four pixels, at most 4 * 255 * 255 = 260100,
  // too much for 16 bits. The third array holds the summed alpha for the blend.
  comp->comp_bufs[0][x / 2] += alpha * colour.u;
  comp->comp_bufs[1][x / 2] += alpha * colour.v;
  comp->comp_bufs[2][x / 2] += alpha;
}

}  // namespace

std::size_t spu_packet_size(const guint8 *data) {
  return std::size_t(data[0]) << 8 | data[1];
}

std::optional<SpuPacket> parse_spu_packet(std::vector<guint8> data) {
  // The size and the first sequence's offset take 4 bytes.
  if (data.size() < 4)
    return std::nullopt;
  SpuPacket packet;
  packet.data = std::move(data);
  // The smaller of the stated and the actual size bounds all reading below. It is taken from
  // packet.data because data has been moved from.
  const std::size_t size = std::min(spu_packet_size(packet.data.data()), packet.data.size());
  std::size_t offset = std::size_t(packet.data[2]) << 8 | packet.data[3];
  for (int n = 0; n < kMostSequences; ++n) {
    if (offset >= size)
      return std::nullopt;
    pmf::ByteCursor c(packet.data.data() + offset, size - offset);
    ControlSequence sequence;
    // Widened to 64 bits before multiplying: the largest product is about 6.7e16. Dividing last
    // keeps precision, so a delay of 1 gives 11377777 ns.
    sequence.delay_ns = guint64(c.u16_be()) * 1024 * 1000000000 / 90000;
    const std::size_t next = c.u16_be();
    for (bool end = false; !end && c.ok();) {
      switch (c.u8()) {
        case kForcedStart:
          sequence.forced_start = true;
          break;
        case kStart:
          sequence.start = true;
          break;
        case kStop:
          sequence.stop = true;
          break;
        case kSetColour:
          sequence.colours = nibbles_by_value(c.u16_be());
          break;
        case kSetContrast:
          sequence.alphas = nibbles_by_value(c.u16_be());
          break;
        case kSetArea: {
          // Two 12-bit numbers share each 24-bit word, start above end: 0x0002CF is columns 0 to
          // 719.
          const guint32 x = c.u24_be(), y = c.u24_be();
          sequence.area = Rect{gint(x >> 12), gint(y >> 12), gint(x & 0xFFF), gint(y & 0xFFF)};
          break;
        }
        case kSetOffsets: {
          // Separate declarators are evaluated in order, so the top offset is read first.
          const guint16 top = c.u16_be(), bottom = c.u16_be();
          sequence.offsets = std::array<guint16, 2>{top, bottom};
          break;
        }
        case kChangeColourContrast: {
          // Colour changes within the area are not drawn; their size (which counts itself)
          // skips them.
          const guint16 length = c.u16_be();
          c.skip(length >= 2 ? length - 2 : 0);
          break;
        }
        case kEnd:
          end = true;
          break;
        default:
          // The length of an unknown command is unknown too, so there is no way to skip it.
          return std::nullopt;
      }
    }
    if (c.failed())
      return std::nullopt;
    packet.sequences.push_back(sequence);
    // Offsets must rise, so a backward link also ends the list instead of looping. The sequence
    // was stored just before, which keeps the last one.
    if (next <= offset)
      return packet;  // the last sequence points at itself
    offset = next;
  }
  return std::nullopt;
}

// Values a sequence does not mention keep what earlier ones set. A plain start clears forced, and
// stop is handled last, so a sequence with both start and stop ends hidden.
void DisplayState::apply(const ControlSequence &sequence) {
  if (sequence.colours)
    colours.index = *sequence.colours;
  if (sequence.alphas)
    colours.alpha = *sequence.alphas;
  if (sequence.area)
    area = *sequence.area;
  if (sequence.offsets)
    offsets = *sequence.offsets;
  if (sequence.start || sequence.forced_start) {
    visible = true;
    forced = sequence.forced_start;
  }
  if (sequence.stop)
    visible = false;
}

void render_spu(const SpuPacket &packet, const DisplayState &state, const Palette &palette,
                const std::optional<Highlight> &highlight, const Frame &frame, SpuState *comp) {
  const Rect &area = state.area;
  // Also catches the default Rect, whose right and bottom are -1, when no area has been set.
  if (area.right < area.left || area.bottom < area.top || area.left >= frame.width ||
      area.top >= frame.height)
    return;
  const gint last_column = std::min(area.right, frame.width - 1);
  const gint last_line = std::min(area.bottom, frame.height - 1);
  // Widened to whole chroma pairs: columns 5 to 100 become 4 to 101, unless the frame ends sooner.
  comp->comp_left = guint16(area.left & ~1);
  comp->comp_right = guint16(std::min(last_column | 1, frame.width - 1));
  // Each field has its own reader, as their lines alternate on screen but are stored apart.
  NibbleReader fields[2] = {{packet.data, state.offsets[0]}, {packet.data, state.offsets[1]}};
  for (gint y = area.top; y <= last_line; ++y) {
    // Lines y and y + 1 with y even share a chroma row, so sums restart on even lines, and on the
    // first line when that is odd.
    if (y == area.top || (y & 1) == 0)
      pmfspu_clear_comp_buffers(comp);
    // Counted from the area's top, so its first line belongs to the top field even when y is odd.
    NibbleReader &field = fields[(y - area.top) & 1];
    guint8 *luma = frame.planes[0] + gsize(y) * gsize(frame.strides[0]);
    // Runs up to area.right, not last_column: codes for pixels beyond the frame must still be
    // consumed or the next line would start in the wrong place.
    for (gint x = area.left; x <= area.right;) {
      guint count = 0;
      guint8 value = 0;
      field.run(&count, &value);
      // A run never passes the area's right edge, whatever length it states.
      const gint end = count == 0 ? area.right + 1 : std::min(x + gint(count), area.right + 1);
      for (; x < end; ++x) {
        if (x > last_column)
          continue;
        const PixelColours &colours =
            highlight && highlight->area.contains(x, y) ? highlight->colours : state.colours;
        // Scales 0 to 15 onto 0 to 255: 8 gives 136 and 15 gives 255.
        const guint alpha = colours.alpha[value] * 17u;
        if (alpha > 0)
          draw_pixel(x, luma, palette[colours.index[value]], alpha, comp);
      }
    }
    // Each coded line starts on a whole byte.
    field.align();
    if ((y & 1) == 1 || y == last_line) {
      guint8 *rows[3] = {nullptr, frame.planes[1] + gsize(y / 2) * gsize(frame.strides[1]),
                         frame.planes[2] + gsize(y / 2) * gsize(frame.strides[2])};
      pmfspu_blend_comp_buffers(comp, rows);
    }
  }
}

}  // namespace pmf::dvdspu
