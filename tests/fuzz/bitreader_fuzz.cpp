// Fuzz target: the bit reader over hostile data, copied into memory of exactly its size.
// A script of field reads of every width, skips, byte alignment and positioning; each must
// succeed exactly when its bits are there and move the position only on success.

#include "fuzz/fuzz_support.h"

#include <pmf/base/pmfbitreader.h>


namespace {

constexpr int kMaxOperations = 256;

// The bit at |index| of the reader's data, most significant first.
guint bit_at(const PmfBitReader &reader, guint64 index) {
  return (reader.data[index / 8] >> (7 - index % 8)) & 1;
}

// Reads |nbits| as a field of |width| bits, checking get against peek and the bits.
void read_field(PmfBitReader *reader, guint width, guint nbits) {
  guint pos = pmf_bit_reader_get_pos(reader);
  bool fits = pmf_bit_reader_get_remaining(reader) >= nbits;
  guint64 peeked = 0, got = 0;
  bool peek_ok = false, get_ok = false;
  switch (width) {
    case 8: {
      guint8 p = 0, g = 0;
      peek_ok = pmf_bit_reader_peek_bits_uint8(reader, &p, nbits);
      get_ok = pmf_bit_reader_get_bits_uint8(reader, &g, nbits);
      peeked = p, got = g;
      break;
    }
    case 16: {
      guint16 p = 0, g = 0;
      peek_ok = pmf_bit_reader_peek_bits_uint16(reader, &p, nbits);
      get_ok = pmf_bit_reader_get_bits_uint16(reader, &g, nbits);
      peeked = p, got = g;
      break;
    }
    case 32: {
      guint32 p = 0, g = 0;
      peek_ok = pmf_bit_reader_peek_bits_uint32(reader, &p, nbits);
      get_ok = pmf_bit_reader_get_bits_uint32(reader, &g, nbits);
      peeked = p, got = g;
      break;
    }
    default:
      peek_ok = pmf_bit_reader_peek_bits_uint64(reader, &peeked, nbits);
      get_ok = pmf_bit_reader_get_bits_uint64(reader, &got, nbits);
      break;
  }
  PMF_FUZZ_CHECK(peek_ok == fits && get_ok == fits);
  PMF_FUZZ_CHECK(pmf_bit_reader_get_pos(reader) == (fits ? pos + nbits : pos));
  if (!fits)
    return;
  guint64 expected = 0;
  for (guint i = 0; i < nbits; i++)
    expected = (expected << 1) | bit_at(*reader, guint64{pos} + i);
  PMF_FUZZ_CHECK(got == expected && peeked == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  std::size_t got = 0;
  const std::uint8_t *bytes = input.bytes(input.u8() % 64, &got);
  auto *copy = static_cast<guint8 *>(g_memdup2(bytes, got));
  PmfBitReader reader = PMF_BIT_READER_INIT(copy, got);
  const guint widths[] = {8, 16, 32, 64};

  for (int op = 0; op < kMaxOperations && !input.empty(); op++) {
    guint total = pmf_bit_reader_get_size(&reader);
    guint pos = pmf_bit_reader_get_pos(&reader);
    switch (input.u8() % 4) {
      case 0: {
        guint width = widths[input.below(4)];
        read_field(&reader, width, input.below(width + 1));
        break;
      }
      case 1: {
        guint n = input.below(total + 16);
        bool fits = n <= total - pos;
        PMF_FUZZ_CHECK(pmf_bit_reader_skip(&reader, n) == fits);
        PMF_FUZZ_CHECK(pmf_bit_reader_get_pos(&reader) == (fits ? pos + n : pos));
        break;
      }
      case 2:
        PMF_FUZZ_CHECK(pmf_bit_reader_skip_to_byte(&reader));
        PMF_FUZZ_CHECK(pmf_bit_reader_get_pos(&reader) == (pos + 7) / 8 * 8);
        break;
      case 3: {
        guint target = input.below(total + 16);
        PMF_FUZZ_CHECK(pmf_bit_reader_set_pos(&reader, target) == (target <= total));
        PMF_FUZZ_CHECK(pmf_bit_reader_get_pos(&reader) == (target <= total ? target : pos));
        break;
      }
    }
    PMF_FUZZ_CHECK(pmf_bit_reader_get_pos(&reader) + pmf_bit_reader_get_remaining(&reader) ==
               total);
  }
  g_free(copy);
  return 0;
}
