// The byte reader: every width and byte order over truncated inputs, known values, strings,
// blocks and the start-code scan.

#include "tests/support/pmf_byte_reader_cases.h"
#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/base/pmfbytereader.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using pmf::test::CaseName;
using pmf::test::kValueCases;
using pmf::test::reference_value;
using pmf::test::ValueCase;

// Checks that a byte reader decodes each width and byte order correctly, and above all that a read
// which does not fit fails and leaves the position where it was. Numbers, strings and masked scans
// run through parameterised tests, one table row per case, while plain tests cover known values,
// skipping, blocks, readers over buffers and refused scan ranges. The readers work in place on the
// bytes they are given, so the array or buffer has to outlive the reader. Positions and lengths
// are unsigned, which is why several cases use G_MAXUINT to reach sums that would wrap.
class ByteReaderValueTest : public testing::TestWithParam<ValueCase> {};

// For every data size up to one past the value's width and every start position: a read
// succeeds exactly when enough bytes remain, gives the reference value, and moves the
// position by the width (get) or not at all (peek, and any failure).
TEST_P(ByteReaderValueTest, ReadsOnlyWhatIsThere) {
  const ValueCase &c = GetParam();
  // The size runs to width + 1, so an 8-byte value uses nine of these ten bytes. Several bytes
  // have the top bit set, so signed reads meet negative values at different starts.
  const guint8 bytes[] = {0x81, 0xfe, 0x03, 0x74, 0xc5, 0x06, 0x97, 0x08, 0xe9, 0x0a};
  for (guint size = 0; size <= c.width + 1; size++) {
    for (guint pos = 0; pos <= size; pos++) {
      SCOPED_TRACE(testing::Message() << "size " << size << " position " << pos);
      PmfByteReader reader = PMF_BYTE_READER_INIT(bytes, size);
      ASSERT_TRUE(pmf_byte_reader_set_pos(&reader, pos));
      // The inner loop keeps pos at or below size, so the subtraction cannot wrap. With width 4
      // and size 5, positions 0 and 1 fit, while position 2 leaves three bytes and does not.
      bool fits = size - pos >= c.width;

      // The peek comes first on the same reader: the unchanged position shows that it did not
      // move, and the get that follows must then return the same value.
      guint64 peeked = 0;
      EXPECT_EQ(c.peek(&reader, &peeked), fits);
      EXPECT_EQ(pmf_byte_reader_get_pos(&reader), pos);

      guint64 got = 0;
      EXPECT_EQ(c.get(&reader, &got), fits);
      if (!fits) {
        EXPECT_EQ(pmf_byte_reader_get_pos(&reader), pos);
        // What follows needs a read that fits, because the unchecked getter returns the bare value
        // and has no way to report a short read.
        continue;
      }
      EXPECT_EQ(pmf_byte_reader_get_pos(&reader), pos + c.width);
      EXPECT_EQ(got, reference_value(c, bytes + pos));
      EXPECT_EQ(peeked, got);

      // A fresh reader is needed because the first one has already moved past the value.
      PmfByteReader unchecked = PMF_BYTE_READER_INIT(bytes, size);
      pmf_byte_reader_skip_unchecked(&unchecked, pos);
      EXPECT_EQ(c.get_unchecked(&unchecked), got);
      EXPECT_EQ(unchecked.byte, pos + c.width);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllWidths, ByteReaderValueTest, testing::ValuesIn(kValueCases),
                         CaseName());

// Known values, so that a byte-order mistake shared with the reference cannot hide.
TEST(ByteReaderTest, DecodesKnownValues) {
  // The first three bytes are 0xfffffe in big-endian order, which is -2 once the sign is extended
  // from 24 bits. The last four are 0x3f800000, the bit pattern of 1.0f.
  const guint8 bytes[] = {0xff, 0xff, 0xfe, 0x3f, 0x80, 0x00, 0x00};
  PmfByteReader reader = PMF_BYTE_READER_INIT(bytes, sizeof bytes);
  gint32 i24 = 0;
  ASSERT_TRUE(pmf_byte_reader_get_int24_be(&reader, &i24));
  EXPECT_EQ(i24, -2);
  gfloat f = 0;
  // A peek, so that the next read decodes the same four bytes in the other order: 3f 80 00 00 is
  // 0x0000803f when read as little-endian.
  ASSERT_TRUE(pmf_byte_reader_peek_float32_be(&reader, &f));
  EXPECT_EQ(f, 1.0f);
  guint32 u32 = 0;
  ASSERT_TRUE(pmf_byte_reader_get_uint32_le(&reader, &u32));
  EXPECT_EQ(u32, 0x0000803fu);

  const guint8 le64[] = {0, 0, 0, 0, 0, 0, 0xf0, 0x3f};  // 1.0 as a little-endian double
  PmfByteReader doubles = PMF_BYTE_READER_INIT(le64, sizeof le64);
  gdouble d = 0;
  ASSERT_TRUE(pmf_byte_reader_get_float64_le(&doubles, &d));
  EXPECT_EQ(d, 1.0);
}

TEST(ByteReaderTest, PositionAndSkipStayWithinTheData) {
  const guint8 bytes[4] = {};
  PmfByteReader reader = PMF_BYTE_READER_INIT(bytes, sizeof bytes);
  // The end itself is a valid position with nothing left to read; the first position refused is
  // size + 1.
  EXPECT_FALSE(pmf_byte_reader_set_pos(&reader, 5));
  EXPECT_TRUE(pmf_byte_reader_set_pos(&reader, 4));
  EXPECT_EQ(pmf_byte_reader_get_remaining(&reader), 0u);
  EXPECT_TRUE(pmf_byte_reader_set_pos(&reader, 1));
  EXPECT_FALSE(pmf_byte_reader_skip(&reader, 4));
  // Position 1 plus G_MAXUINT wraps to 0, so a bounds check made on the sum would let this skip
  // through.
  EXPECT_FALSE(pmf_byte_reader_skip(&reader, G_MAXUINT));
  EXPECT_EQ(pmf_byte_reader_get_pos(&reader), 1u);
  EXPECT_TRUE(pmf_byte_reader_skip(&reader, 3));
  EXPECT_EQ(pmf_byte_reader_get_remaining(&reader), 0u);
  EXPECT_EQ(pmf_byte_reader_get_size(&reader), 4u);

  // A position set past the end by hand counts as nothing left.
  reader.byte = 9;
  guint8 value;
  // In plain unsigned arithmetic 4 - 9 would wrap to a huge count, and the getter below would then
  // read outside the array.
  EXPECT_EQ(pmf_byte_reader_get_remaining(&reader), 0u);
  EXPECT_FALSE(pmf_byte_reader_get_uint8(&reader, &value));
}

TEST(ByteReaderTest, BlocksAreCheckedAgainstWhatRemains) {
  const guint8 bytes[] = {1, 2, 3, 4, 5};
  PmfByteReader reader = PMF_BYTE_READER_INIT(bytes, sizeof bytes);
  ASSERT_TRUE(pmf_byte_reader_skip(&reader, 1));

  const guint8 *data = nullptr;
  // Five is the size of the whole array but only four bytes remain, so this fails only if the
  // check uses what remains and not the total size.
  EXPECT_FALSE(pmf_byte_reader_peek_data(&reader, 5, &data));
  EXPECT_FALSE(pmf_byte_reader_get_data(&reader, G_MAXUINT, &data));
  guint8 *copy = nullptr;
  EXPECT_FALSE(pmf_byte_reader_dup_data(&reader, 5, &copy));
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(pmf_byte_reader_get_pos(&reader), 1u);

  ASSERT_TRUE(pmf_byte_reader_peek_data(&reader, 4, &data));
  // The block is a pointer into the array and not a copy, and it starts at the current position.
  EXPECT_EQ(data, bytes + 1);
  // The duplicate is a separate allocation that the caller frees with g_free. It also moves the
  // reader by 2, so the next block starts at bytes + 3.
  ASSERT_TRUE(pmf_byte_reader_dup_data(&reader, 2, &copy));
  EXPECT_EQ(copy[0], 2);
  EXPECT_EQ(copy[1], 3);
  g_free(copy);
  ASSERT_TRUE(pmf_byte_reader_get_data(&reader, 2, &data));
  EXPECT_EQ(data, bytes + 3);
  EXPECT_EQ(pmf_byte_reader_get_remaining(&reader), 0u);
  // An empty block succeeds even at the very end, since zero bytes always fit.
  EXPECT_TRUE(pmf_byte_reader_get_data(&reader, 0, &data));
}

TEST(ByteReaderTest, ReadsAReaderOverABuffer) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(3);
  std::memcpy(buffer->data, "\x01\x02\x03", 3);
  PmfByteReader *reader = pmf_byte_reader_new_from_buffer(buffer);
  guint32 value = 0;
  ASSERT_TRUE(pmf_byte_reader_get_uint24_be(reader, &value));
  EXPECT_EQ(value, 0x010203u);
  // Freeing the reader leaves the buffer usable, which the stack reader below depends on. The test
  // drops its own reference last.
  pmf_byte_reader_free(reader);

  PmfByteReader on_stack = PMF_BYTE_READER_INIT_FROM_BUFFER(buffer);
  EXPECT_EQ(pmf_byte_reader_get_size(&on_stack), 3u);
  pmf_buffer_unref(buffer);
}

struct StringCase {
  const char *name;
  std::string bytes;  // the reader's data, from position 0
  bool found;
  std::string text;  // the string read when found
};

class ByteReaderStringTest : public testing::TestWithParam<StringCase> {};

// get, peek, dup and skip agree: all succeed or all fail, and a failure moves nothing.
TEST_P(ByteReaderStringTest, NeedsTheTerminator) {
  const StringCase &c = GetParam();
  auto *data = reinterpret_cast<const guint8 *>(c.bytes.data());
  guint size = c.bytes.size();
  // A successful read also consumes the terminator: "abc" ends at 3 + 1 = 4. A failed one stays at
  // 0.
  guint end = c.found ? c.text.size() + 1 : 0;

  PmfByteReader reader = PMF_BYTE_READER_INIT(data, size);
  const gchar *str = nullptr;
  EXPECT_EQ(pmf_byte_reader_peek_string_utf8(&reader, &str), c.found);
  EXPECT_EQ(pmf_byte_reader_get_pos(&reader), 0u);
  if (c.found) {
    // Comparing with a std::string compares the characters, not the pointers.
    EXPECT_EQ(str, c.text);
  }

  EXPECT_EQ(pmf_byte_reader_get_string_utf8(&reader, &str), c.found);
  EXPECT_EQ(pmf_byte_reader_get_pos(&reader), end);
  if (c.found) {
    EXPECT_EQ(str, c.text);
  }

  PmfByteReader dup_reader = PMF_BYTE_READER_INIT(data, size);
  gchar *copy = nullptr;
  EXPECT_EQ(pmf_byte_reader_dup_string_utf8(&dup_reader, &copy), c.found);
  EXPECT_EQ(pmf_byte_reader_get_pos(&dup_reader), end);
  if (c.found) {
    EXPECT_EQ(copy, c.text);
  }
  // The pointer starts out null, and g_free accepts null, so the failing rows need no branch here.
  g_free(copy);

  PmfByteReader skip_reader = PMF_BYTE_READER_INIT(data, size);
  EXPECT_EQ(pmf_byte_reader_skip_string_utf8(&skip_reader), c.found);
  EXPECT_EQ(pmf_byte_reader_get_pos(&skip_reader), end);
}

// Rows containing a NUL pass an explicit length, because a std::string made from the bare literal
// would stop at the first NUL: "abc\0def" with length 7 keeps the four bytes after "abc".
INSTANTIATE_TEST_SUITE_P(
    Strings, ByteReaderStringTest,
    testing::Values(StringCase{"Plain", std::string("abc\0def", 7), true, "abc"},
                    StringCase{"Empty", std::string("\0x", 2), true, ""},
                    StringCase{"LastByte", std::string("xyz\0", 4), true, "xyz"},
                    StringCase{"Unterminated", "abcdef", false, ""},
                    StringCase{"NoData", "", false, ""}),
    CaseName());

TEST(ByteReaderTest, StringSearchStopsAtTheEndOfTheReader) {
  // The NUL lies just past the reader's range: it must not be found.
  const char bytes[] = "abc";
  // The array holds four bytes including its terminator, but the reader is told of three.
  PmfByteReader reader = PMF_BYTE_READER_INIT(bytes, 3);
  EXPECT_FALSE(pmf_byte_reader_skip_string_utf8(&reader));
  // Now the reader stands exactly on the NUL with nothing remaining, so looking at even one byte
  // without a check would find it.
  ASSERT_TRUE(pmf_byte_reader_skip(&reader, 3));
  EXPECT_FALSE(pmf_byte_reader_skip_string_utf8(&reader));
}

// A match is a place where four bytes, taken as a big-endian word and masked, equal the pattern:
// 00 00 01 b3 matches 0x000001b3 under a full mask. The offset counts from the reader's position,
// and size is the length of the range from there.
struct ScanCase {
  const char *name;
  std::vector<guint8> bytes;
  guint skip;  // position of the reader before the scan
  guint32 mask, pattern;
  guint offset, size;
  // Counted from the reader's position, not from the start of the data or from offset; G_MAXUINT
  // stands for no match. With skip 2, the code at index 5 is reported as 3.
  guint expected;
};

class ByteReaderScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ByteReaderScanTest, FindsTheFirstMatchInRange) {
  const ScanCase &c = GetParam();
  PmfByteReader reader = PMF_BYTE_READER_INIT(c.bytes.data(), c.bytes.size());
  ASSERT_TRUE(pmf_byte_reader_skip(&reader, c.skip));
  EXPECT_EQ(pmf_byte_reader_masked_scan_uint32(&reader, c.mask, c.pattern, c.offset, c.size),
            c.expected);
  EXPECT_EQ(pmf_byte_reader_get_pos(&reader), c.skip);
}

// Complete codes start at index 0 (00 00 01 b3) and index 5 (00 00 01 00). The two zeros at the
// end begin a third that is never completed.
const std::vector<guint8> kStartCodes = {0x00, 0x00, 0x01, 0xb3, 0x12, 0x00,
                                         0x00, 0x01, 0x00, 0x42, 0x00, 0x00};

// The whole word must lie in the range: the code at index 5 covers bytes 5 to 8, so a range of 8
// misses it and one of 9 finds it. AnyCode starts at offset 1, which passes over the code at 0,
// and still reports 5 and not 4. PartialAtEnd starts at 6, one byte into the second code, so no
// full match is left.
INSTANTIATE_TEST_SUITE_P(
    StartCodes, ByteReaderScanTest,
    testing::Values(
        ScanCase{"AtStart", kStartCodes, 0, 0xffffffff, 0x000001b3, 0, 12, 0},
        ScanCase{"AnyCode", kStartCodes, 0, 0xffffff00, 0x00000100, 1, 11, 5},
        ScanCase{"ExactCode", kStartCodes, 0, 0xffffffff, 0x00000100, 0, 12, 5},
        ScanCase{"RelativeToPosition", kStartCodes, 2, 0xffffff00, 0x00000100, 0, 10, 3},
        ScanCase{"WordMustFitInRange", kStartCodes, 0, 0xffffffff, 0x00000100, 0, 8, G_MAXUINT},
        ScanCase{"WordEndingOnLastByte", kStartCodes, 0, 0xffffffff, 0x00000100, 0, 9, 5},
        ScanCase{"TooShort", kStartCodes, 0, 0xffffffff, 0x000001b3, 0, 3, G_MAXUINT},
        ScanCase{"Absent", kStartCodes, 0, 0xffffffff, 0x000001b8, 0, 12, G_MAXUINT},
        ScanCase{"PartialAtEnd", kStartCodes, 0, 0xffffff00, 0x00000100, 6, 6, G_MAXUINT},
        ScanCase{"Empty", {}, 0, 0xffffffff, 0, 0, 0, G_MAXUINT}),
    CaseName());

TEST(ByteReaderTest, ScanRefusesARangeBeyondTheData) {
  const guint8 bytes[8] = {};
  PmfByteReader reader = PMF_BYTE_READER_INIT(bytes, sizeof bytes);
  // Six bytes remain after this, so offset 4 with size 3 ends one byte too far.
  ASSERT_TRUE(pmf_byte_reader_skip(&reader, 2));
  guint found = 0;
  PMF_EXPECT_CRITICAL(found = pmf_byte_reader_masked_scan_uint32(&reader, 0xff, 0, 4, 3));
  EXPECT_EQ(found, G_MAXUINT);
  // The offset alone is past the end here, so it is refused even with an empty range.
  PMF_EXPECT_CRITICAL(found = pmf_byte_reader_masked_scan_uint32(&reader, 0xff, 0, 7, 0));
  EXPECT_EQ(found, G_MAXUINT);
  // The sum 1 + G_MAXUINT wraps to 0 and would look like a range that fits.
  PMF_EXPECT_CRITICAL(found = pmf_byte_reader_masked_scan_uint32(&reader, 0xff, 0, 1, G_MAXUINT));
  EXPECT_EQ(found, G_MAXUINT);
  // A pattern with bits outside the mask could never match.
  PMF_EXPECT_CRITICAL(found = pmf_byte_reader_masked_scan_uint32(&reader, 0xff, 0x100, 0, 6));
  EXPECT_EQ(found, G_MAXUINT);
}

}  // namespace
