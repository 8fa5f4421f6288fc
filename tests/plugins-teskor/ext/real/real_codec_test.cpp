// The RealPlayer codec records: custom message data, the input buffer layout, the search lists.
#include <gtest/gtest.h>

#include "plugins-teskor/ext/real/real_codec.h"

namespace pmf::real {
namespace {

// Calls the parsing helpers directly on fixed bytes and strings, with no state shared between
// tests. Custom message data is compared word by word, the input layout by its verdict and payload
// size, and lists by their entries. Short, empty or null input is tried beside well-formed input.
TEST(RealCodec, CustomMessageDataHoldsSizeThenBytesTimesFour) {
  const guint8 codec_data[] = {0, 1, 2, 3, 4, 5, 6, 7, 0x10, 0xff};
  // The first eight bytes add no words of their own; then 0x10 * 4 = 0x40 and 0xff * 4 = 0x3fc.
  EXPECT_EQ(custom_message_data(352, 288, codec_data, 10),
            (std::vector<guint32>{352, 288, 0x40, 0x3fc}));
  // Eight bytes: width and height only, in two words.
  EXPECT_EQ(custom_message_data(16, 16, codec_data, 8), (std::vector<guint32>{16, 16}));
  EXPECT_TRUE(custom_message_data(16, 16, codec_data, 7).empty());
  EXPECT_EQ(custom_message_value(0), 1u);
  EXPECT_EQ(custom_message_value(0x20000), 3u);
  EXPECT_EQ(custom_message_value(0x10003000), 1u);
}

// A first byte of n means n + 1 descriptors of eight bytes, so the payload starts at 1 + 8 * (n +
// 1): 12 zero bytes leave 12 - 9 = 3.
TEST(RealCodec, InputLayoutNeedsTheWholeFragmentTable) {
  struct Case {
    std::vector<guint8> input;
    bool ok;
    std::size_t data_size;
  } cases[] = {
      {{}, false, 0},
      {{0}, false, 0},
      {std::vector<guint8>(9, 0), true, 0},
      {std::vector<guint8>(12, 0), true, 3},
      {[] {
         std::vector<guint8> v(17, 0);
         v[0] = 2;  // three descriptors need 25 bytes
         return v;
       }(),
       false, 0},
      {[] {
         // The largest count a byte can give: 2049 bytes up to the end of the table, then one
         // payload byte.
         std::vector<guint8> v(1 + 8 * 256 + 1, 0);
         v[0] = 255;
         return v;
       }(),
       true, 1},
  };
  for (const Case &c : cases) {
    RVInputLayout layout{};
    EXPECT_EQ(rv_input_layout(c.input.data(), c.input.size(), &layout), c.ok) << c.input.size();
    if (c.ok)
      EXPECT_EQ(layout.data_size, c.data_size) << c.input.size();
  }
}

TEST(RealCodec, ListsSplitAtColonsWithoutEmptyEntries) {
  EXPECT_EQ(split_list("/a::/b:"), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(split_list(nullptr).empty());
  EXPECT_TRUE(split_list("").empty());
}

}  // namespace
}  // namespace pmf::real
