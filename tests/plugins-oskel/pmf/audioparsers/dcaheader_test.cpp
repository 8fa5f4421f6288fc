// DTS core headers in the four stream forms: one header written as 16-bit words, then packed
// 14 bits a word, in both byte orders, decodes to the same values; the 14-bit forms' frames
// are longer by 16/14.
#include "plugins-oskel/pmf/audioparsers/dcaheader.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmf::audioparsers {
namespace {

// The bits of |fields| (value, width), most significant first, from the sync word on.
std::vector<bool> header_bits(guint fsize) {
  const std::pair<guint32, guint> fields[] = {
      {0x7FFE8001, 32}, {1, 1},  {31, 5}, {0, 1}, {15, 7},  // sync, normal frame, 512 samples
      {fsize, 14},      {2, 6},  {13, 4},                   // stereo, 48 kHz
      {24, 5},          {0, 10}, {1, 2}};                   // bitrate, flags, LFE
  std::vector<bool> bits;
  for (const auto &[value, width] : fields)
    for (guint i = width; i-- > 0;)
      bits.push_back((value >> i) & 1);
  return bits;
}

// The bits in words of |depth| bits, each word in 16 bits of |order|; 14-bit words are
// sign-extended, as in the streams.
std::vector<guint8> pack(const std::vector<bool> &bits, guint depth, gint order) {
  std::vector<guint8> out;
  for (std::size_t at = 0; out.size() < 16; at += depth) {
    guint word = 0;
    for (guint i = 0; i < depth; ++i)
      word = (word << 1) | (at + i < bits.size() && bits[at + i] ? 1 : 0);
    if (depth == 14 && (word & 0x2000))
      word |= 0xC000;
    const guint8 hi = guint8(word >> 8), lo = guint8(word);
    out.push_back(order == G_BIG_ENDIAN ? hi : lo);
    out.push_back(order == G_BIG_ENDIAN ? lo : hi);
  }
  return out;
}

TEST(DcaHeader, FourFormsDecodeAlike) {
  // 2009 bytes as 16-bit words: 2296 bytes of 14-bit words.
  const std::vector<bool> bits = header_bits(2008);
  const struct {
    guint depth;
    gint order;
    guint frame_size;
  } forms[] = {{16, G_BIG_ENDIAN, 2009},
               {16, G_LITTLE_ENDIAN, 2009},
               {14, G_BIG_ENDIAN, 2296},
               {14, G_LITTLE_ENDIAN, 2296}};
  for (const auto &form : forms) {
    const std::vector<guint8> bytes = pack(bits, form.depth, form.order);
    DcaHeader header;
    ASSERT_TRUE(dca_header_parse(bytes.data(), guint(bytes.size()), &header))
        << form.depth << " " << form.order;
    EXPECT_EQ(header.depth, gint(form.depth));
    EXPECT_EQ(header.endianness, form.order);
    EXPECT_EQ(header.frame_size, form.frame_size);
    EXPECT_EQ(header.samples, 512u);
    EXPECT_EQ(header.rate, 48000);
    EXPECT_EQ(header.channels, 3);
  }
}

}  // namespace
}  // namespace pmf::audioparsers
