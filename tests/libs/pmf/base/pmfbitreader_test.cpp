// The bit reader: every field width at every position of short inputs, positioning, skips,
// and refused widths.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/base/pmfbitreader.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Ten bytes, so that a 64-bit field can also start off a byte boundary: from position 7 it covers
// bits 7 to 70 and touches nine bytes.
const guint8 kBytes[] = {0xa5, 0x3c, 0xff, 0x00, 0x81, 0x7e, 0x96, 0x69, 0xc3, 0x18};

// Bit |index| of |data|, counted from the most significant bit of the first byte.
guint bit_at(const guint8 *data, guint index) {
  // Bit 0 is reached by a shift of 7. Bit 2 of 0xa5, for example, is (0xa5 >> 5) & 1 = 1.
  return (data[index / 8] >> (7 - index % 8)) & 1;
}

// Shifts by one bit at a time, so even a width of 64 never needs a shift by the whole type, which
// C++ leaves undefined. It has no bounds check; the caller must know that the bits exist.
guint64 reference_bits(const guint8 *data, guint pos, guint nbits) {
  guint64 value = 0;
  for (guint i = 0; i < nbits; i++)
    value = (value << 1) | bit_at(data, pos + i);
  return value;
}

// Gives the readers for the four integer types one signature with a 64-bit value, so that a single
// test body covers them all.
struct WidthCase {
  const char *name;
  guint width;
  bool (*get)(PmfBitReader *, guint64 *, guint);
  bool (*peek)(const PmfBitReader *, guint64 *, guint);
};

// The reader function is a template argument, so each instantiation is a plain function whose
// address fits WidthCase::get. On failure the caller's value is left untouched.
template <typename T, gboolean (*Get)(PmfBitReader *, T *, guint)>
bool call_get(PmfBitReader *reader, guint64 *value, guint nbits) {
  T v = 0;
  if (!Get(reader, &v, nbits))
    return false;
  *value = v;
  return true;
}

template <typename T, gboolean (*Peek)(const PmfBitReader *, T *, guint)>
bool call_peek(const PmfBitReader *reader, guint64 *value, guint nbits) {
  T v = 0;
  if (!Peek(reader, &v, nbits))
    return false;
  *value = v;
  return true;
}

#define WIDTH_CASE(width)                                                               \
  WidthCase {                                                                           \
    "uint" #width, width, &call_get<guint##width, pmf_bit_reader_get_bits_uint##width>, \
        &call_peek<guint##width, pmf_bit_reader_peek_bits_uint##width>                  \
  }

class BitReaderWidthTest : public testing::TestWithParam<WidthCase> {};

// For every input size up to 10 bytes, every start position and every field width the type
// holds: the read succeeds exactly when the bits are there, matches a bit-by-bit reference,
// and moves by the width (get) or not at all (peek, and any failure).
TEST_P(BitReaderWidthTest, ReadsOnlyWhatIsThere) {
  const WidthCase &c = GetParam();
  // Stops the innermost loop after five reports; a reader broken in general would otherwise fail
  // for thousands of combinations.
  int failures = 0;
  for (guint size = 0; size <= sizeof kBytes; size++) {
    for (guint pos = 0; pos <= size * 8; pos++) {
      for (guint nbits = 0; nbits <= c.width && failures < 5; nbits++) {
        // A fresh reader for each combination, so that an earlier read cannot affect the next.
        PmfBitReader reader = PMF_BIT_READER_INIT(kBytes, size);
        ASSERT_TRUE(pmf_bit_reader_set_pos(&reader, pos));
        // The position never exceeds the size, so the subtraction cannot wrap. The reference is
        // asked only when the field fits, since it would otherwise read past the input.
        bool fits = size * 8 - pos >= nbits;
        guint64 expected = fits ? reference_bits(kBytes, pos, nbits) : 0;

        // Starting from all ones keeps a call that stored nothing from passing as a read of 0.
        guint64 peeked = ~guint64{0};
        guint64 got = ~guint64{0};
        bool peek_ok = c.peek(&reader, &peeked, nbits);
        guint after_peek = pmf_bit_reader_get_pos(&reader);
        bool get_ok = c.get(&reader, &got, nbits);
        guint after_get = pmf_bit_reader_get_pos(&reader);
        if (peek_ok != fits || get_ok != fits || after_peek != pos ||
            after_get != (fits ? pos + nbits : pos) ||
            (fits && (peeked != expected || got != expected))) {
          ADD_FAILURE() << "size " << size << " position " << pos << " bits " << nbits << ": fits "
                        << fits << " peek " << peek_ok << " get " << get_ok << " value " << got
                        << " expected " << expected << " position after " << after_get;
          failures++;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllWidths, BitReaderWidthTest,
                         testing::Values(WIDTH_CASE(8), WIDTH_CASE(16), WIDTH_CASE(32),
                                         WIDTH_CASE(64)),
                         pmf::test::CaseName());

// The widths 3, 13, 32 and 32 add up to the 80 bits of the input, so the last read ends exactly at
// its end.
TEST(BitReaderTest, KnownFieldsAcrossByteBoundaries) {
  PmfBitReader reader = PMF_BIT_READER_INIT(kBytes, sizeof kBytes);
  guint8 u8 = 0;
  guint16 u16 = 0;
  guint32 u32 = 0;
  guint64 u64 = 0;
  ASSERT_TRUE(pmf_bit_reader_get_bits_uint8(&reader, &u8, 3));  // 101
  EXPECT_EQ(u8, 5);
  ASSERT_TRUE(pmf_bit_reader_get_bits_uint16(&reader, &u16, 13));  // 0 0101 0011 1100
  EXPECT_EQ(u16, 0x053c);
  ASSERT_TRUE(pmf_bit_reader_get_bits_uint32(&reader, &u32, 32));
  EXPECT_EQ(u32, 0xff00817eu);
  ASSERT_TRUE(pmf_bit_reader_get_bits_uint64(&reader, &u64, 32));
  EXPECT_EQ(u64, G_GUINT64_CONSTANT(0x9669c318));
  EXPECT_EQ(pmf_bit_reader_get_remaining(&reader), 0u);
  // At the end even one bit is refused, while a field of no bits still succeeds.
  EXPECT_FALSE(pmf_bit_reader_get_bits_uint8(&reader, &u8, 1));
  EXPECT_TRUE(pmf_bit_reader_get_bits_uint8(&reader, &u8, 0));
}

// Reading a start code, then stepping back so that it is read again.
TEST(BitReaderTest, MovesBackToReadAgain) {
  const guint8 bytes[] = {0x00, 0x00, 0x01, 0x20, 0x88};
  PmfBitReader reader = PMF_BIT_READER_INIT(bytes, sizeof bytes);
  guint32 code = 0;
  ASSERT_TRUE(pmf_bit_reader_get_bits_uint32(&reader, &code, 32));
  EXPECT_EQ(code, 0x120u);
  ASSERT_TRUE(pmf_bit_reader_set_pos(&reader, pmf_bit_reader_get_pos(&reader) - 32));
  ASSERT_TRUE(pmf_bit_reader_peek_bits_uint32(&reader, &code, 32));
  EXPECT_EQ(code, 0x120u);
  // The data has 40 bits: position 40, just behind the last one, is allowed and 41 is not. The
  // refusal leaves the reader at 0, where the peek did not move it.
  EXPECT_FALSE(pmf_bit_reader_set_pos(&reader, 41));
  EXPECT_EQ(pmf_bit_reader_get_pos(&reader), 0u);
  EXPECT_TRUE(pmf_bit_reader_set_pos(&reader, 40));
  EXPECT_EQ(pmf_bit_reader_get_size(&reader), 40u);
}

TEST(BitReaderTest, SkipsStayWithinTheData) {
  const guint8 bytes[2] = {0xf0, 0x0f};
  PmfBitReader reader = PMF_BIT_READER_INIT(bytes, sizeof bytes);
  EXPECT_TRUE(pmf_bit_reader_skip_to_byte(&reader));  // already on a boundary
  EXPECT_EQ(pmf_bit_reader_get_pos(&reader), 0u);
  ASSERT_TRUE(pmf_bit_reader_skip(&reader, 3));
  // After 3 of 16 bits, 13 are left, so 14 is one too many. With G_MAXUINT the sum of position and
  // count would wrap round to 2, so a check made on that sum would let it through.
  EXPECT_FALSE(pmf_bit_reader_skip(&reader, 14));
  EXPECT_FALSE(pmf_bit_reader_skip(&reader, G_MAXUINT));
  EXPECT_EQ(pmf_bit_reader_get_pos(&reader), 3u);
  ASSERT_TRUE(pmf_bit_reader_skip_to_byte(&reader));
  EXPECT_EQ(pmf_bit_reader_get_pos(&reader), 8u);
  ASSERT_TRUE(pmf_bit_reader_skip(&reader, 1));
  // Goes from bit 9 to 16, the end of the data, which counts as a byte boundary.
  ASSERT_TRUE(pmf_bit_reader_skip_to_byte(&reader));
  EXPECT_EQ(pmf_bit_reader_get_remaining(&reader), 0u);
  EXPECT_TRUE(pmf_bit_reader_skip_to_byte(&reader));
  EXPECT_FALSE(pmf_bit_reader_skip(&reader, 1));
  EXPECT_TRUE(pmf_bit_reader_skip(&reader, 0));
}

TEST(BitReaderTest, ReadsAReaderOverABuffer) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(2);
  buffer->data[0] = 0x12;
  buffer->data[1] = 0x34;
  PmfBitReader *reader = pmf_bit_reader_new_from_buffer(buffer);
  guint16 value = 0;
  ASSERT_TRUE(pmf_bit_reader_get_bits_uint16(reader, &value, 12));
  EXPECT_EQ(value, 0x123);
  pmf_bit_reader_free(reader);
  // The buffer is still usable after the first reader is freed. It must be released only after the
  // last use of this one, which reads its data.
  PmfBitReader on_stack = PMF_BIT_READER_INIT_FROM_BUFFER(buffer);
  EXPECT_EQ(pmf_bit_reader_get_size(&on_stack), 16u);
  pmf_buffer_unref(buffer);
}

TEST(BitReaderTest, RefusesFieldsWiderThanTheValue) {
  PmfBitReader reader = PMF_BIT_READER_INIT(kBytes, sizeof kBytes);
  guint8 u8 = 0;
  guint64 u64 = 0;
  // Starts as TRUE so that the FALSE checked below must come from the call itself.
  gboolean ok = TRUE;
  PMF_EXPECT_CRITICAL(ok = pmf_bit_reader_get_bits_uint8(&reader, &u8, 9));
  EXPECT_FALSE(ok);
  // The input has 80 bits, so 65 would be there to read; the refusal is about the width of the
  // value alone.
  PMF_EXPECT_CRITICAL(ok = pmf_bit_reader_peek_bits_uint64(&reader, &u64, 65));
  EXPECT_FALSE(ok);
  EXPECT_EQ(pmf_bit_reader_get_pos(&reader), 0u);
}

}  // namespace
