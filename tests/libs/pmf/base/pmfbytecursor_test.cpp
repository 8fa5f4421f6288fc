// The checked byte cursor: every getter over every truncation, round trips through the byte
// writer, the error shared by carve-outs, and lengths that would overflow a sum.

#include <pmf/base/pmfbytecursor.h>
#include <pmf/base/pmfbytewriter.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using pmf::ByteCursor;

const std::uint8_t kBytes[] = {0x81, 0xfe, 0x03, 0x74, 0xc5, 0x06, 0x97, 0x08, 0xe9, 0x0a};

struct GetterCase {
  const char *name;
  std::size_t width;
  std::uint64_t (*get)(ByteCursor &);
  bool big_endian;
  bool is_signed;
};

template <auto Getter>
std::uint64_t call(ByteCursor &c) {
  return static_cast<std::uint64_t>((c.*Getter)());
}

const GetterCase kGetters[] = {
    {"u8", 1, call<&ByteCursor::u8>, true, false},
    {"u16_be", 2, call<&ByteCursor::u16_be>, true, false},
    {"u16_le", 2, call<&ByteCursor::u16_le>, false, false},
    {"u24_be", 3, call<&ByteCursor::u24_be>, true, false},
    {"u24_le", 3, call<&ByteCursor::u24_le>, false, false},
    {"u32_be", 4, call<&ByteCursor::u32_be>, true, false},
    {"u32_le", 4, call<&ByteCursor::u32_le>, false, false},
    {"u40_be", 5, call<&ByteCursor::u40_be>, true, false},
    {"u48_be", 6, call<&ByteCursor::u48_be>, true, false},
    {"u64_be", 8, call<&ByteCursor::u64_be>, true, false},
    {"u64_le", 8, call<&ByteCursor::u64_le>, false, false},
    {"i8", 1, call<&ByteCursor::i8>, true, true},
    {"i16_be", 2, call<&ByteCursor::i16_be>, true, true},
    {"i16_le", 2, call<&ByteCursor::i16_le>, false, true},
    {"i32_be", 4, call<&ByteCursor::i32_be>, true, true},
    {"i32_le", 4, call<&ByteCursor::i32_le>, false, true},
    {"i64_be", 8, call<&ByteCursor::i64_be>, true, true},
    {"i64_le", 8, call<&ByteCursor::i64_le>, false, true},
};

// The value of |width| bytes at |p| computed byte by byte, sign-extended for signed getters.
std::uint64_t reference(const GetterCase &c, const std::uint8_t *p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < c.width; ++i) {
    std::uint8_t b = c.big_endian ? p[i] : p[c.width - 1 - i];
    v = (v << 8) | b;
  }
  if (c.is_signed && c.width < 8 && (v >> (8 * c.width - 1)) != 0)
    v |= ~std::uint64_t{0} << (8 * c.width);
  return v;
}

class ByteCursorGetter : public testing::TestWithParam<GetterCase> {};

// For every size up to one past the width and every start: a read that fits gives the
// reference value and moves on by the width; one that does not yields 0, leaves nothing to
// read and sets the error.
TEST_P(ByteCursorGetter, ReadsOnlyWhatIsThere) {
  const GetterCase &c = GetParam();
  for (std::size_t size = 0; size <= c.width + 1; ++size) {
    for (std::size_t pos = 0; pos <= size; ++pos) {
      SCOPED_TRACE(testing::Message() << "size " << size << " position " << pos);
      ByteCursor cursor(kBytes, size);
      cursor.skip(pos);
      ASSERT_TRUE(cursor.ok());
      bool fits = size - pos >= c.width;
      std::uint64_t value = c.get(cursor);
      if (fits) {
        EXPECT_EQ(value, reference(c, kBytes + pos));
        EXPECT_EQ(cursor.position(), pos + c.width);
        EXPECT_TRUE(cursor.ok());
      } else {
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(cursor.remaining(), 0u);
        EXPECT_FALSE(cursor.ok());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllWidths, ByteCursorGetter, testing::ValuesIn(kGetters),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// Values written by the byte writer read back the same, in order, with nothing left over.
TEST(ByteCursor, ReadsBackWhatTheByteWriterWrote) {
  PmfByteWriter *writer = pmf_byte_writer_new_with_size(64, FALSE);
  ASSERT_TRUE(pmf_byte_writer_put_uint8(writer, 0xa5));
  ASSERT_TRUE(pmf_byte_writer_put_uint16_be(writer, 0x1234));
  ASSERT_TRUE(pmf_byte_writer_put_uint16_le(writer, 0xbeef));
  ASSERT_TRUE(pmf_byte_writer_put_uint24_be(writer, 0xabcdef));
  ASSERT_TRUE(pmf_byte_writer_put_uint24_le(writer, 0x010203));
  ASSERT_TRUE(pmf_byte_writer_put_uint32_be(writer, 0xdeadbeef));
  ASSERT_TRUE(pmf_byte_writer_put_uint32_le(writer, 0x80000001));
  ASSERT_TRUE(pmf_byte_writer_put_int16_be(writer, -2));
  ASSERT_TRUE(pmf_byte_writer_put_int32_le(writer, -123456));
  ASSERT_TRUE(pmf_byte_writer_put_uint64_be(writer, 0x0102030405060708ull));
  ASSERT_TRUE(pmf_byte_writer_put_uint64_le(writer, 0xf1f2f3f4f5f6f7f8ull));
  ASSERT_TRUE(pmf_byte_writer_put_int64_be(writer, std::numeric_limits<std::int64_t>::min()));
  guint size = pmf_byte_writer_get_pos(writer);
  guint8 *data = pmf_byte_writer_free_and_get_data(writer);

  ByteCursor c(data, size);
  EXPECT_EQ(c.u8(), 0xa5);
  EXPECT_EQ(c.u16_be(), 0x1234);
  EXPECT_EQ(c.u16_le(), 0xbeef);
  EXPECT_EQ(c.u24_be(), 0xabcdefu);
  EXPECT_EQ(c.u24_le(), 0x010203u);
  EXPECT_EQ(c.u32_be(), 0xdeadbeefu);
  EXPECT_EQ(c.u32_le(), 0x80000001u);
  EXPECT_EQ(c.i16_be(), -2);
  EXPECT_EQ(c.i32_le(), -123456);
  EXPECT_EQ(c.u64_be(), 0x0102030405060708ull);
  EXPECT_EQ(c.u64_le(), 0xf1f2f3f4f5f6f7f8ull);
  EXPECT_EQ(c.i64_be(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.remaining(), 0u);
  g_free(data);
}

// A carve-out reads only its own bytes; a short read in it marks the whole structure, the
// parent included, and a parent's short read is seen by its carve-outs.
TEST(ByteCursor, CarveOutsShareOneStickyError) {
  const std::uint8_t box[] = {0x00, 0x03, 0xaa, 0xbb, 0xcc, 0x11, 0x22};
  ByteCursor c(box, sizeof box);
  ByteCursor body = c.sub(c.u16_be());
  EXPECT_EQ(body.size(), 3u);
  EXPECT_EQ(c.position(), 5u);  // the parent moved past the carve-out
  EXPECT_EQ(body.u16_be(), 0xaabbu);
  ByteCursor inner = body.sub(1);
  EXPECT_EQ(inner.u8(), 0xcc);
  EXPECT_TRUE(c.ok() && body.ok() && inner.ok());

  EXPECT_EQ(inner.u8(), 0u);  // past the end of the innermost carve-out
  EXPECT_FALSE(inner.ok());
  EXPECT_FALSE(body.ok());
  EXPECT_FALSE(c.ok());
  // The parent's own bytes are still there, but the structure is marked broken.
  EXPECT_EQ(c.u16_be(), 0x1122u);
  EXPECT_FALSE(c.ok());

  ByteCursor d(box, sizeof box);
  ByteCursor part = d.sub(2);
  d.skip(100);
  EXPECT_FALSE(part.ok());
}

// A carve-out longer than what remains is empty and marks the error; the parent stops at
// its end.
TEST(ByteCursor, CarveOutPastTheEndIsEmpty) {
  const std::uint8_t bytes[] = {1, 2, 3};
  ByteCursor c(bytes, sizeof bytes);
  c.skip(1);
  ByteCursor part = c.sub(3);
  EXPECT_EQ(part.size(), 0u);
  EXPECT_EQ(part.u8(), 0u);
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.remaining(), 0u);
}

// Copies of a cursor that owns its error are independent; a copy of a carve-out still
// reports to the parent.
TEST(ByteCursor, CopiesOfARootAreIndependent) {
  const std::uint8_t bytes[] = {1, 2};
  ByteCursor a(bytes, sizeof bytes);
  ByteCursor b = a;
  b.skip(3);
  EXPECT_FALSE(b.ok());
  EXPECT_TRUE(a.ok());
  EXPECT_EQ(a.u16_be(), 0x0102);

  ByteCursor root(bytes, sizeof bytes);
  ByteCursor part = root.sub(1);
  ByteCursor copy = part;
  copy.skip(2);
  EXPECT_FALSE(root.ok());
}

// Lengths near the size type's limit fail cleanly instead of wrapping around the end.
TEST(ByteCursor, HugeLengthsFailWithoutWrapping) {
  constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  for (std::size_t n : {kHuge, kHuge - 1, kHuge - 3, std::size_t{5}}) {
    SCOPED_TRACE(n);
    ByteCursor skip(bytes, sizeof bytes);
    skip.u8();
    skip.skip(n);
    EXPECT_FALSE(skip.ok());
    EXPECT_EQ(skip.remaining(), 0u);

    ByteCursor take(bytes, sizeof bytes);
    take.u8();
    EXPECT_TRUE(take.bytes(n).empty());
    EXPECT_FALSE(take.ok());

    ByteCursor carve(bytes, sizeof bytes);
    carve.u8();
    EXPECT_EQ(carve.sub(n).size(), 0u);
    EXPECT_FALSE(carve.ok());
    EXPECT_FALSE(carve.has(n));
  }
}

// Peeks read without moving and never mark the error; bytes() and rest() point into the
// input.
TEST(ByteCursor, PeeksAndBlocks) {
  ByteCursor c(kBytes, 4);
  EXPECT_EQ(c.peek_u32_be(), 0x81fe0374u);
  EXPECT_EQ(c.peek_u24_be(), 0x81fe03u);
  EXPECT_EQ(c.peek_u16_be(), 0x81feu);
  EXPECT_EQ(c.peek_u8(), 0x81u);
  EXPECT_EQ(c.position(), 0u);
  std::span<const std::uint8_t> block = c.bytes(3);
  ASSERT_EQ(block.size(), 3u);
  EXPECT_EQ(block.data(), kBytes);
  EXPECT_EQ(c.peek_u16_be(), 0u);  // one byte left: the peek does not fit
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.rest().size(), 1u);
  EXPECT_EQ(c.rest()[0], 0x74);
  c.fail();
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.remaining(), 0u);
}

// The plain loads agree with the cursor for every width and byte order.
TEST(ByteCursor, PlainLoadsOfOddWidths) {
  EXPECT_EQ((pmf::load_be<std::uint32_t, 3>(kBytes)), 0x81fe03u);
  EXPECT_EQ((pmf::load_le<std::uint32_t, 3>(kBytes)), 0x03fe81u);
  EXPECT_EQ((pmf::load_be<std::uint64_t, 5>(kBytes)), 0x81fe0374c5ull);
  EXPECT_EQ(pmf::load_be<std::uint16_t>(kBytes + 1), 0xfe03u);
  EXPECT_EQ(pmf::load_le<std::uint16_t>(kBytes + 1), 0x03feu);
  EXPECT_EQ(pmf::load_be<std::uint32_t>(kBytes), 0x81fe0374u);
  EXPECT_EQ(pmf::load_le<std::uint32_t>(kBytes), 0x7403fe81u);
  EXPECT_EQ(pmf::load_be<std::uint64_t>(kBytes), 0x81fe0374c5069708ull);
  EXPECT_EQ(pmf::load_le<std::int16_t>(kBytes), static_cast<std::int16_t>(0xfe81));
}

}  // namespace
