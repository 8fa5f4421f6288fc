// Fuzz target: the bit reader over hostile data, copied into memory of exactly its size.
// A script of field reads of every width, skips, byte alignment and positioning; each must
// succeed exactly when its bits are there and move the position only on success.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/base/pmfbitreader.h>

#include <iterator>

namespace {

constexpr int kMaxOperations = 256;

// The bit at |index| of the reader's data, most significant first.
guint bit_at(const PmfBitReader &reader, guint64 index) {
  return (reader.data[index / 8] >> (7 - index % 8)) & 1;
}

// Peeks and gets |nbits| as a field of type T; false unless both succeed.
template <typename T, gboolean (*Peek)(const PmfBitReader *, T *, guint),
          gboolean (*Get)(PmfBitReader *, T *, guint)>
bool peek_and_get(PmfBitReader *reader, guint nbits, guint64 *peeked, guint64 *got) {
  T p = 0, g = 0;
  bool peek_ok = Peek(reader, &p, nbits);
  bool get_ok = Get(reader, &g, nbits);
  PMF_FUZZ_CHECK(peek_ok == get_ok);
  *peeked = p;
  *got = g;
  return get_ok;
}

using FieldReader = bool (*)(PmfBitReader *, guint, guint64 *, guint64 *);

struct Field {
  guint width;
  FieldReader read;
};

const Field kFields[] = {
    {8, peek_and_get<guint8, pmf_bit_reader_peek_bits_uint8, pmf_bit_reader_get_bits_uint8>},
    {16, peek_and_get<guint16, pmf_bit_reader_peek_bits_uint16, pmf_bit_reader_get_bits_uint16>},
    {32, peek_and_get<guint32, pmf_bit_reader_peek_bits_uint32, pmf_bit_reader_get_bits_uint32>},
    {64, peek_and_get<guint64, pmf_bit_reader_peek_bits_uint64, pmf_bit_reader_get_bits_uint64>},
};

// Reads a field of up to the width of |field|, checking it against the bits themselves.
void read_field(PmfBitReader *reader, const Field &field, guint nbits) {
  guint pos = pmf_bit_reader_get_pos(reader);
  bool fits = pmf_bit_reader_get_remaining(reader) >= nbits;
  guint64 peeked = 0, got = 0;
  PMF_FUZZ_CHECK(field.read(reader, nbits, &peeked, &got) == fits);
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
  guint8 *copy = input.copy(input.u8() % 64, &got);
  PmfBitReader reader = PMF_BIT_READER_INIT(copy, got);

  for (int op = 0; op < kMaxOperations && !input.empty(); op++) {
    guint total = pmf_bit_reader_get_size(&reader);
    guint pos = pmf_bit_reader_get_pos(&reader);
    switch (input.u8() % 4) {
      case 0: {
        const Field &field = kFields[input.below(std::size(kFields))];
        read_field(&reader, field, input.below(field.width + 1));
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
