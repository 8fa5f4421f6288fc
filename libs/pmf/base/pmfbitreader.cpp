// Checked bit reads. Positions are worked out in 64 bits, so that no size or skip can wrap
// around; a read that does not fit leaves the position alone.

#include <pmf/base/pmfbitreader.h>

namespace {

// A bit field of 8 or more, set by a caller, still counts in full: byte 1, bit 9 gives 17, which
// peek and move_to split into byte 2, bit 1.
guint64 position(const PmfBitReader *reader) noexcept {
  // Widened before the multiplication: in guint, byte 0x20000000 times 8 would already wrap to 0.
  return guint64{reader->byte} * 8 + reader->bit;
}

guint64 total(const PmfBitReader *reader) noexcept {
  return guint64{reader->size} * 8;
}

// Bits after the position; 0 when a caller has set the fields past the end.
guint64 remaining(const PmfBitReader *reader) noexcept {
  guint64 pos = position(reader);
  // Compared before subtracting, because an unsigned difference below zero would wrap to a huge
  // count and let reads run past the end.
  return pos < total(reader) ? total(reader) - pos : 0;
}

// For |pos| up to total(), pos / 8 is at most size, so the casts lose nothing. The end itself
// becomes byte == size, bit 0.
void move_to(PmfBitReader *reader, guint64 pos) noexcept {
  reader->byte = static_cast<guint>(pos / 8);
  reader->bit = static_cast<guint>(pos % 8);
}

// The |nbits| (at most 64) bits at the position, which the caller has checked are there.
guint64 peek(const PmfBitReader *reader, guint nbits) noexcept {
  guint64 value = 0;
  guint64 pos = position(reader);
  guint64 byte = pos / 8;
  guint bit = static_cast<guint>(pos % 8);
  // Takes what the current byte still offers, then goes on in the next. Five bits from bit 6 of 03
  // A0 (hex): first take 2, shift 0, giving 3; then take 3, shift 5, giving 5; the value is 3 << 3
  // | 5 = 29. With |nbits| 0 the loop never touches data, which may then be NULL.
  while (nbits > 0) {
    guint take = MIN(8 - bit, nbits);
    guint shift = 8 - bit - take;
    guint bits = (reader->data[byte] >> shift) & ((1u << take) - 1);
    // |take| is at most 8, so no shift reaches the width of the value. A 64-bit read that starts
    // inside a byte spans nine bytes and still fits exactly.
    value = (value << take) | bits;
    nbits -= take;
    bit += take;
    if (bit == 8) {
      bit = 0;
      byte++;
    }
  }
  return value;
}

}  // namespace

PmfBitReader *pmf_bit_reader_new(const guint8 *data, guint size) {
  g_return_val_if_fail(data != nullptr || size == 0, nullptr);
  auto *reader = g_new0(PmfBitReader, 1);
  pmf_bit_reader_init(reader, data, size);
  return reader;
}

PmfBitReader *pmf_bit_reader_new_from_buffer(const PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_BUFFER(buffer), nullptr);
  return pmf_bit_reader_new(buffer->data, buffer->size);
}

// Frees the reader alone, never the bytes it borrowed; NULL is accepted, as g_free ignores it.
void pmf_bit_reader_free(PmfBitReader *reader) {
  g_free(reader);
}

void pmf_bit_reader_init(PmfBitReader *reader, const guint8 *data, guint size) {
  g_return_if_fail(reader != nullptr);
  g_return_if_fail(data != nullptr || size == 0);
  *reader = PmfBitReader{data, size, 0, 0};
}

// A NULL |reader| is caught by pmf_bit_reader_init.
void pmf_bit_reader_init_from_buffer(PmfBitReader *reader, const PmfBuffer *buffer) {
  g_return_if_fail(PMF_IS_BUFFER(buffer));
  pmf_bit_reader_init(reader, buffer->data, buffer->size);
}

gboolean pmf_bit_reader_set_pos(PmfBitReader *reader, guint pos) {
  g_return_val_if_fail(reader != nullptr, FALSE);
  // The end itself is a valid position: with 2 bytes, 16 is accepted and 17 refused.
  if (pos > total(reader))
    return FALSE;
  move_to(reader, pos);
  return TRUE;
}

guint pmf_bit_reader_get_pos(const PmfBitReader *reader) {
  g_return_val_if_fail(reader != nullptr, 0);
  // Clamped rather than truncated: from 0x20000000 bytes on, the position in bits no longer fits a
  // guint, and G_MAXUINT then means "at least this many".
  return static_cast<guint>(MIN(position(reader), guint64{G_MAXUINT}));
}

guint pmf_bit_reader_get_remaining(const PmfBitReader *reader) {
  g_return_val_if_fail(reader != nullptr, 0);
  return static_cast<guint>(MIN(remaining(reader), guint64{G_MAXUINT}));
}

guint pmf_bit_reader_get_size(const PmfBitReader *reader) {
  g_return_val_if_fail(reader != nullptr, 0);
  return static_cast<guint>(MIN(total(reader), guint64{G_MAXUINT}));
}

gboolean pmf_bit_reader_skip(PmfBitReader *reader, guint nbits) {
  g_return_val_if_fail(reader != nullptr, FALSE);
  // Compared with what is left, so no sum can overflow; the unclamped count is used, not the one
  // callers get.
  if (remaining(reader) < nbits)
    return FALSE;
  move_to(reader, position(reader) + nbits);
  return TRUE;
}

gboolean pmf_bit_reader_skip_to_byte(PmfBitReader *reader) {
  g_return_val_if_fail(reader != nullptr, FALSE);
  // On a boundary there is nothing to skip, so this succeeds at the end of the data too.
  if (reader->bit == 0)
    return TRUE;
  // A bit inside a byte means that byte exists, so the next boundary is at most the end.
  if (reader->byte >= reader->size)
    return FALSE;
  reader->bit = 0;
  reader->byte++;
  return TRUE;
}

// Defines the peek and get functions for one width. The limit on |nbits| makes the narrowing cast
// lossless. On failure *val is left untouched; with |nbits| 0 it is set to 0. The get form reads
// before it moves, since peek starts at the current position.
#define PMF_BIT_READER_DEFINE_BITS(width)                                                      \
  gboolean pmf_bit_reader_peek_bits_uint##width(const PmfBitReader *reader, guint##width *val, \
                                                guint nbits) {                                 \
    g_return_val_if_fail(reader != nullptr, FALSE);                                            \
    g_return_val_if_fail(val != nullptr, FALSE);                                               \
    g_return_val_if_fail(nbits <= (width), FALSE);                                             \
    if (remaining(reader) < nbits)                                                             \
      return FALSE;                                                                            \
    *val = static_cast<guint##width>(peek(reader, nbits));                                     \
    return TRUE;                                                                               \
  }                                                                                            \
  gboolean pmf_bit_reader_get_bits_uint##width(PmfBitReader *reader, guint##width *val,        \
                                               guint nbits) {                                  \
    g_return_val_if_fail(reader != nullptr, FALSE);                                            \
    g_return_val_if_fail(val != nullptr, FALSE);                                               \
    g_return_val_if_fail(nbits <= (width), FALSE);                                             \
    if (remaining(reader) < nbits)                                                             \
      return FALSE;                                                                            \
    *val = static_cast<guint##width>(peek(reader, nbits));                                     \
    move_to(reader, position(reader) + nbits);                                                 \
    return TRUE;                                                                               \
  }

// These take their C linkage from the declarations in the header, so a further width needs its
// declarations there too; peek limits widths to 64.
PMF_BIT_READER_DEFINE_BITS(8)
PMF_BIT_READER_DEFINE_BITS(16)
PMF_BIT_READER_DEFINE_BITS(32)
PMF_BIT_READER_DEFINE_BITS(64)

#undef PMF_BIT_READER_DEFINE_BITS
