// The byte records of the registry's cache and of the scanner exchange: what the reader
// refuses.

#include <pmf/pmfrecord_private.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using pmf::detail::RecordReader;
using pmf::detail::RecordWriter;

// Passes the size along with the data, so zero bytes inside a record do not end it.
RecordReader reader_of(const std::string &bytes) {
  return RecordReader(bytes.data(), bytes.size());
}

// Fields are read in the order they were written. The null string needs get_nullable_string, as
// get_string refuses an absent one. The null that ends strv is not counted, so three strings come
// back, the empty one included. Both readers must end up finished, with no bytes left over.
TEST(RecordTest, ReadsBackWhatWasWritten) {
  RecordWriter inner;
  inner.put_string("inner");
  RecordWriter out;
  const gchar *strv[] = {"a", "", "ü", nullptr};
  out.put_u8(7);
  out.put_u32(0xdeadbeef);
  out.put_u64(G_GUINT64_CONSTANT(0x0102030405060708));
  out.put_string("text");
  out.put_string(nullptr);
  out.put_strv(strv);
  out.put_record(inner);

  RecordReader in = reader_of(out.bytes());
  EXPECT_EQ(in.get_u8(), 7);
  EXPECT_EQ(in.get_u32(), 0xdeadbeefu);
  EXPECT_EQ(in.get_u64(), G_GUINT64_CONSTANT(0x0102030405060708));
  EXPECT_STREQ(in.get_string().get(), "text");
  EXPECT_EQ(in.get_nullable_string(), nullptr);
  pmf::StrvPtr back = in.get_strv();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(g_strv_length(back.get()), 3u);
  EXPECT_STREQ(back.get()[2], "ü");
  RecordReader nested = in.get_record();
  EXPECT_STREQ(nested.get_string().get(), "inner");
  EXPECT_TRUE(nested.finished());
  EXPECT_TRUE(in.finished());
}

TEST(RecordTest, RefusesWhatDoesNotFitOrIsNoText) {
  // Builds the number that stands before a string, vector or nested record, so a case can announce
  // more than follows: u32(10) + "abc" promises ten bytes and holds three. 0xffffffff marks an
  // absent string, so 0xfffffffe is the largest real length; added to an offset of 4 in 32 bits it
  // would wrap to 2 and seem to fit.
  auto u32 = [](guint32 v) {
    RecordWriter w;
    w.put_u32(v);
    return w.bytes();
  };
  const struct {
    const char *label;
    std::string bytes;
    void (*read)(RecordReader &);
  } cases[] = {
      {"short number", std::string("\x01\x02", 2), [](RecordReader &in) { in.get_u32(); }},
      {"string longer than the record", u32(10) + "abc", [](RecordReader &in) { in.get_string(); }},
      {"string length near the top", u32(0xfffffffe) + "abc",
       [](RecordReader &in) { in.get_string(); }},
      {"absent string where one is needed", u32(0xffffffff),
       [](RecordReader &in) { in.get_string(); }},
      {"NUL inside a string", u32(3) + std::string("a\0b", 3),
       [](RecordReader &in) { in.get_string(); }},
      {"broken UTF-8", u32(2) + "\xc3\x28", [](RecordReader &in) { in.get_string(); }},
      {"vector count no record can hold", u32(1000000) + u32(0),
       [](RecordReader &in) { in.get_strv(); }},
      {"nested record longer than its parent", u32(100) + "xy",
       [](RecordReader &in) { in.get_record(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    RecordReader in = reader_of(c.bytes);
    // Each case makes a single read, so the failure comes from that read alone.
    c.read(in);
    EXPECT_FALSE(in.ok());
    // The error sticks: later reads give nothing.
    EXPECT_EQ(in.get_u32(), 0u);
    EXPECT_FALSE(in.ok());
  }
}

}  // namespace
