// The byte writer: the bytes of every width and byte order, writes that do not fit a fixed
// writer, growth and its limits, overwriting, and handing the result over.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/base/pmfbytewriter.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pmf::test::CaseName;

using Bytes = std::vector<guint8>;

// Compares the bytes a writer leaves in memory with literal expected bytes, for writers that grow
// and for writers with fixed room. One table row per put function feeds two parameterised tests,
// and plain tests cover growth, refusals, rewriting behind the position and who owns the memory.
// The helper here copies the bytes up to the writer's size, not up to its position or allocation,
// so the copy stays valid after the writer is reset. A writer on the stack ends with a reset and
// one from the heap with a free; either can hand its bytes over at that point.
Bytes written(const PmfByteWriter &writer) {
  return Bytes(writer.parent.data, writer.parent.data + writer.parent.size);
}

struct PutCase {
  const char *name;
  // The put functions take different value types, so each is wrapped with its value in a callable
  // of one common type.
  std::function<gboolean(PmfByteWriter *)> put;
  // Its length also serves as the width of the value in the fixed-writer test.
  Bytes expected;
};

// The name is used twice, as the case name and as the end of the function name, and the expected
// bytes are variadic because they contain commas. PUT_CASE(uint16_le, 0x1234, 0x34, 0x12) gives
// the name "uint16_le", a call of pmf_byte_writer_put_uint16_le(w, 0x1234) and the bytes 34 12.
#define PUT_CASE(name, value, ...)                                                         \
  PutCase {                                                                                \
#name, [](PmfByteWriter * w) { return pmf_byte_writer_put_##name(w, value); }, Bytes { \
      __VA_ARGS__                                                                          \
    }                                                                                      \
  }

// Values such as 0x123456 have a different digit pair in each byte, so a swapped byte shows. In
// two's complement -2 is all ff except for a lowest byte of fe, which shows both the order and the
// sign bytes. The floating-point rows are the IEEE patterns 0x3f800000 for 1.0f and
// 0xc000000000000000 for -2.0.
const PutCase kPutCases[] = {
    PUT_CASE(uint8, 0xa5, 0xa5),
    PUT_CASE(int8, -2, 0xfe),
    PUT_CASE(uint16_le, 0x1234, 0x34, 0x12),
    PUT_CASE(uint16_be, 0x1234, 0x12, 0x34),
    PUT_CASE(int16_le, -2, 0xfe, 0xff),
    PUT_CASE(int16_be, -2, 0xff, 0xfe),
    PUT_CASE(uint24_le, 0x123456, 0x56, 0x34, 0x12),
    PUT_CASE(uint24_be, 0x123456, 0x12, 0x34, 0x56),
    PUT_CASE(int24_le, -2, 0xfe, 0xff, 0xff),
    PUT_CASE(int24_be, -2, 0xff, 0xff, 0xfe),
    PUT_CASE(uint32_le, 0x12345678, 0x78, 0x56, 0x34, 0x12),
    PUT_CASE(uint32_be, 0x12345678, 0x12, 0x34, 0x56, 0x78),
    PUT_CASE(int32_le, -2, 0xfe, 0xff, 0xff, 0xff),
    PUT_CASE(int32_be, -2, 0xff, 0xff, 0xff, 0xfe),
    PUT_CASE(uint64_le, G_GUINT64_CONSTANT(0x0102030405060708), 8, 7, 6, 5, 4, 3, 2, 1),
    PUT_CASE(uint64_be, G_GUINT64_CONSTANT(0x0102030405060708), 1, 2, 3, 4, 5, 6, 7, 8),
    PUT_CASE(int64_le, -2, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff),
    PUT_CASE(int64_be, -2, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe),
    PUT_CASE(float32_le, 1.0f, 0x00, 0x00, 0x80, 0x3f),
    PUT_CASE(float32_be, 1.0f, 0x3f, 0x80, 0x00, 0x00),
    PUT_CASE(float64_le, -2.0, 0, 0, 0, 0, 0, 0, 0x00, 0xc0),
    PUT_CASE(float64_be, -2.0, 0xc0, 0x00, 0, 0, 0, 0, 0, 0),
};

class ByteWriterPutTest : public testing::TestWithParam<PutCase> {};

TEST_P(ByteWriterPutTest, WritesTheExpectedBytes) {
  const PutCase &c = GetParam();
  PmfByteWriter writer;
  pmf_byte_writer_init(&writer);
  // A leading byte puts the value at offset 1, so the test also shows that a put appends and does
  // not depend on an aligned position.
  ASSERT_TRUE(pmf_byte_writer_put_uint8(&writer, 0x55));
  ASSERT_TRUE(c.put(&writer));
  Bytes expected{0x55};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(written(writer), expected);
  EXPECT_EQ(pmf_byte_writer_get_pos(&writer), expected.size());
  pmf_byte_writer_reset(&writer);
}

// A fixed writer with 0 to width - 1 bytes of room refuses the value and changes nothing:
// not the position, not the size, not the memory. With exactly the room it writes.
TEST_P(ByteWriterPutTest, FixedWriterRefusesWhatDoesNotFit) {
  const PutCase &c = GetParam();
  guint width = c.expected.size();
  for (guint room = 0; room <= width; room++) {
    SCOPED_TRACE(testing::Message() << "room " << room);
    // The memory always has space for the whole value, even when the writer is told of less, so a
    // stray write lands on the 0xee filler and is seen instead of running off the vector.
    Bytes memory(2 + width, 0xee);
    PmfByteWriter writer;
    // The writer is told of 2 + room bytes and the two-byte put below uses the first two, leaving
    // exactly room.
    pmf_byte_writer_init_with_data(&writer, memory.data(), 2 + room, FALSE);
    ASSERT_TRUE(pmf_byte_writer_put_uint16_be(&writer, 0x0102));
    EXPECT_EQ(pmf_byte_writer_get_remaining(&writer), room);

    EXPECT_EQ(c.put(&writer), room == width);
    Bytes expected{0x01, 0x02};
    if (room == width)
      expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(pmf_byte_writer_get_pos(&writer), expected.size());
    EXPECT_EQ(pmf_byte_writer_get_size(&writer), expected.size());
    // Padding with the filler lets one comparison cover all of the memory. A four-byte value with
    // room 2 must leave 01 02 ee ee ee ee, with no part of the value written.
    expected.resize(memory.size(), 0xee);
    EXPECT_EQ(memory, expected);
    // The vector owns this memory, so the reset must not free it.
    pmf_byte_writer_reset(&writer);
  }
}

INSTANTIATE_TEST_SUITE_P(AllWidths, ByteWriterPutTest, testing::ValuesIn(kPutCases), CaseName());

// What the writer writes, the reader reads back.
TEST(ByteWriterTest, ReadsBackWhatWasWritten) {
  PmfByteWriter *writer = pmf_byte_writer_new();
  // This is -2^23, the smallest 24-bit signed value. It is stored as 00 00 80, so reading it back
  // depends on extending the sign from bit 23.
  ASSERT_TRUE(pmf_byte_writer_put_int24_le(writer, -8388608));
  ASSERT_TRUE(pmf_byte_writer_put_float64_be(writer, 0.1));
  ASSERT_TRUE(pmf_byte_writer_put_string_utf8(writer, "name"));
  ASSERT_TRUE(pmf_byte_writer_put_uint64_le(writer, G_MAXUINT64 - 1));
  // The size has to be taken first, as the next call frees the writer and returns only a pointer.
  guint size = pmf_byte_writer_get_size(writer);
  guint8 *data = pmf_byte_writer_free_and_get_data(writer);

  PmfByteReader reader = PMF_BYTE_READER_INIT(data, size);
  gint32 i24 = 0;
  gdouble d = 0;
  const gchar *str = nullptr;
  guint64 u64 = 0;
  EXPECT_TRUE(pmf_byte_reader_get_int24_le(&reader, &i24));
  EXPECT_TRUE(pmf_byte_reader_get_float64_be(&reader, &d));
  EXPECT_TRUE(pmf_byte_reader_get_string_utf8(&reader, &str));
  EXPECT_TRUE(pmf_byte_reader_get_uint64_le(&reader, &u64));
  EXPECT_EQ(i24, -8388608);
  EXPECT_EQ(d, 0.1);
  EXPECT_STREQ(str, "name");
  EXPECT_EQ(u64, G_MAXUINT64 - 1);
  EXPECT_EQ(pmf_byte_reader_get_remaining(&reader), 0u);
  // The reader works on this memory in place, so it is freed only after the last check.
  g_free(data);
}

TEST(ByteWriterTest, GrowsOnDemand) {
  PmfByteWriter writer;
  // A small first allocation that may grow, so the fourth byte already needs more memory.
  pmf_byte_writer_init_with_size(&writer, 3, FALSE);
  EXPECT_EQ(writer.alloc_size, 3u);
  Bytes expected;
  for (guint i = 0; i < 1000; i++) {
    ASSERT_TRUE(pmf_byte_writer_put_uint8(&writer, i & 0xff));
    expected.push_back(i & 0xff);
  }
  // Unlike the single bytes above, this needs room for 3000 bytes in one step, far more than one
  // more byte would call for.
  ASSERT_TRUE(pmf_byte_writer_fill(&writer, 0x7f, 3000));
  expected.resize(4000, 0x7f);
  EXPECT_EQ(written(writer), expected);
  // A lower bound only, so the test does not depend on how much spare memory each growth step
  // adds.
  EXPECT_GE(writer.alloc_size, 4000u);
  // For a growable writer, what remains is counted up to the largest position, not up to the end
  // of the current allocation.
  EXPECT_EQ(pmf_byte_writer_get_remaining(&writer), G_MAXUINT - 4000);
  pmf_byte_writer_reset(&writer);
}

TEST(ByteWriterTest, EnsureFreeSpaceFailsCleanly) {
  // A fixed writer of its own memory has exactly that room.
  PmfByteWriter *fixed = pmf_byte_writer_new_with_size(4, TRUE);
  EXPECT_TRUE(pmf_byte_writer_ensure_free_space(fixed, 4));
  EXPECT_FALSE(pmf_byte_writer_ensure_free_space(fixed, 5));
  // Three of the four bytes are now used. The refused writes each need two, "a" included because
  // its terminator counts, while the empty string needs only the terminator and fills the last
  // byte.
  ASSERT_TRUE(pmf_byte_writer_put_uint24_be(fixed, 0xabcdef));
  EXPECT_FALSE(pmf_byte_writer_put_uint16_le(fixed, 1));
  EXPECT_FALSE(pmf_byte_writer_fill(fixed, 0, 2));
  EXPECT_FALSE(pmf_byte_writer_put_string_utf8(fixed, "a"));
  EXPECT_TRUE(pmf_byte_writer_put_string_utf8(fixed, ""));
  EXPECT_EQ(written(*fixed), (Bytes{0xab, 0xcd, 0xef, 0x00}));
  pmf_byte_writer_free(fixed);

  // A growable writer refuses an end past the largest position, without touching anything.
  PmfByteWriter growable;
  pmf_byte_writer_init(&growable);
  ASSERT_TRUE(pmf_byte_writer_put_uint8(&growable, 1));
  // Kept so that the refusals can be shown not to have reallocated.
  guint alloc_size = growable.alloc_size;
  // With one byte written, the end would be 1 + G_MAXUINT, which wraps to 0 and would pass a check
  // made on the sum.
  EXPECT_FALSE(pmf_byte_writer_ensure_free_space(&growable, G_MAXUINT));
  EXPECT_FALSE(pmf_byte_writer_fill(&growable, 0, G_MAXUINT));
  EXPECT_EQ(growable.alloc_size, alloc_size);
  EXPECT_EQ(written(growable), Bytes{1});
  pmf_byte_writer_reset(&growable);

  // A fixed writer without memory has no room, and nothing to hand over.
  PmfByteWriter *empty = pmf_byte_writer_new_with_size(0, TRUE);
  EXPECT_FALSE(pmf_byte_writer_put_uint8(empty, 1));
  // The result is null, so there is nothing to free afterwards.
  EXPECT_EQ(pmf_byte_writer_free_and_get_data(empty), nullptr);
}

// Writing a length field after its contents, as container writers do.
TEST(ByteWriterTest, OverwritesBehindThePosition) {
  PmfByteWriter writer;
  pmf_byte_writer_init(&writer);
  ASSERT_TRUE(pmf_byte_writer_put_uint16_be(&writer, 0xff58));
  guint length_at = pmf_byte_writer_get_pos(&writer);
  // A placeholder that reserves the two bytes of the length field until the end is known.
  ASSERT_TRUE(pmf_byte_writer_put_uint16_be(&writer, 0));
  const guint8 body[] = {7, 8, 9};
  ASSERT_TRUE(pmf_byte_writer_put_data(&writer, body, sizeof body));
  guint end = pmf_byte_writer_get_pos(&writer);

  // The position may go up to the written size but not past it, so a gap of unwritten bytes cannot
  // arise this way.
  EXPECT_FALSE(pmf_byte_writer_set_pos(&writer, end + 1));
  ASSERT_TRUE(pmf_byte_writer_set_pos(&writer, length_at));
  // The length counts its own two bytes: length_at is 2 and end is 2 + 2 + 3 = 7, so 5 is written.
  ASSERT_TRUE(pmf_byte_writer_put_uint16_be(&writer, end - length_at));
  // Overwriting leaves the size alone: the position is now 4, but the size is still 7.
  EXPECT_EQ(pmf_byte_writer_get_size(&writer), end);
  // Without this move the next put would overwrite the first body byte at position 4 instead of
  // appending.
  ASSERT_TRUE(pmf_byte_writer_set_pos(&writer, end));
  ASSERT_TRUE(pmf_byte_writer_put_uint8(&writer, 0xd9));

  PmfBuffer *buffer = pmf_byte_writer_reset_and_get_buffer(&writer);
  EXPECT_EQ(Bytes(buffer->data, buffer->data + buffer->size),
            (Bytes{0xff, 0x58, 0x00, 0x05, 7, 8, 9, 0xd9}));
  pmf_buffer_unref(buffer);
  // The writer is empty and growable again.
  EXPECT_EQ(pmf_byte_writer_get_size(&writer), 0u);
  // No new init call is needed after the bytes were handed over as a buffer.
  EXPECT_TRUE(pmf_byte_writer_put_uint8(&writer, 1));
  pmf_byte_writer_reset(&writer);
}

TEST(ByteWriterTest, WritesIntoTheCallersMemory) {
  guint8 memory[4] = {1, 2, 3, 4};
  // Initialised: the bytes count as written, and may be overwritten from the start.
  PmfByteWriter *writer = pmf_byte_writer_new_with_data(memory, sizeof memory, TRUE);
  EXPECT_EQ(pmf_byte_writer_get_size(writer), 4u);
  // The position goes to the end, where a fixed writer has no room left even though its bytes may
  // still be overwritten further back.
  ASSERT_TRUE(pmf_byte_writer_set_pos(writer, 4));
  EXPECT_FALSE(pmf_byte_writer_put_uint8(writer, 5));
  ASSERT_TRUE(pmf_byte_writer_set_pos(writer, 1));
  ASSERT_TRUE(pmf_byte_writer_put_uint8(writer, 0x20));
  // The caller's memory stays the caller's: the writer hands over a copy.
  guint8 *copy = pmf_byte_writer_free_and_get_data(writer);
  // All four bytes come back although the position is only 2: what is handed over is set by the
  // size, not by the position.
  EXPECT_EQ(Bytes(copy, copy + 4), (Bytes{1, 0x20, 3, 4}));
  EXPECT_NE(copy, memory);
  g_free(copy);

  PmfByteWriter on_stack;
  pmf_byte_writer_init_with_data(&on_stack, memory, sizeof memory, FALSE);
  EXPECT_EQ(pmf_byte_writer_get_size(&on_stack), 0u);
  // Without the initialised flag the size starts at 0, so position 1 is already past what counts
  // as written.
  EXPECT_FALSE(pmf_byte_writer_set_pos(&on_stack, 1));
  // Nothing was written, yet this gives a real buffer of size 0 that has to be unreffed.
  PmfBuffer *empty = pmf_byte_writer_reset_and_get_buffer(&on_stack);
  EXPECT_EQ(empty->size, 0u);
  pmf_buffer_unref(empty);
}

TEST(ByteWriterTest, RefusesBadArguments) {
  PmfByteWriter writer;
  pmf_byte_writer_init(&writer);
  // Starts as TRUE so that the first refusal has to change it.
  gboolean ok = TRUE;
  PMF_EXPECT_CRITICAL(ok = pmf_byte_writer_put_data(&writer, nullptr, 1));
  EXPECT_FALSE(ok);
  PMF_EXPECT_CRITICAL(ok = pmf_byte_writer_put_string_utf8(&writer, nullptr));
  EXPECT_FALSE(ok);
  PMF_EXPECT_CRITICAL(ok = pmf_byte_writer_put_uint8(nullptr, 1));
  EXPECT_FALSE(ok);
  // A null pointer is accepted when the length is 0, as no byte is read from it. The size of 0
  // below also shows that the refused calls wrote nothing.
  EXPECT_TRUE(pmf_byte_writer_put_data(&writer, nullptr, 0));
  EXPECT_EQ(pmf_byte_writer_get_size(&writer), 0u);
  pmf_byte_writer_reset(&writer);
}

}  // namespace
