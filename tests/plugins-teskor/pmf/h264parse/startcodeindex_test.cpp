#include "plugins-teskor/pmf/h264parse/startcodeindex.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmf::h264parse::test {
namespace {

using Bytes = std::vector<guint8>;

// Every 00 00 01 of |data|, by looking at every byte.
std::vector<gssize> reference(const Bytes &data) {
  std::vector<gssize> out;
  for (std::size_t i = 0; i + 3 <= data.size(); i++)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
      out.push_back(gssize(i));
  return out;
}

// The codes the index gives for |data| fed in pieces of |piece| bytes, walking on from each.
std::vector<gssize> indexed(const Bytes &data, std::size_t piece) {
  StartCodeIndex index;
  for (std::size_t at = 0; at < data.size(); at += piece)
    index.feed(data.data() + at, std::min(piece, data.size() - at));
  std::vector<gssize> out;
  for (gssize code = index.find(0, false); code >= 0; code = index.find(guint64(code) + 1, false))
    out.push_back(code);
  return out;
}

TEST(StartCodeIndex, FindsEveryCodeWhateverThePieces) {
  // Codes at the very start, back to back, across every piece edge, 4-byte ones, at the very
  // end, and near misses (00 01, 00 00 02).
  const Bytes data{0, 0, 1, 0x67, 0,    0, 0, 1, 0x68, 0, 1,    0, 0, 2, 0, 0,
                   1, 0, 0, 1,    0x41, 0, 0, 0, 0,    1, 0x65, 1, 1, 0, 0, 1};
  for (std::size_t piece : {1, 2, 3, 4, 5, 7, 64}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(indexed(data, piece), reference(data));
  }
}

TEST(StartCodeIndex, CountsFromTheQueueHeadAndWantsTheHeaderByte) {
  StartCodeIndex index;
  const Bytes first{0, 0, 0, 1, 0x67, 0xaa, 0, 0};
  index.feed(first.data(), first.size());
  EXPECT_EQ(index.find(0, true), 1);
  EXPECT_EQ(index.find(2, true), -1);
  const Bytes second{1};
  index.feed(second.data(), second.size());
  // 00 00 01 at 6 now, but its header byte has not come yet.
  EXPECT_EQ(index.find(2, false), 6);
  EXPECT_EQ(index.find(2, true), -1);
  const Bytes third{0x68};
  index.feed(third.data(), third.size());
  EXPECT_EQ(index.find(2, true), 6);
  // Taking the first unit moves the head: the second code is now at 1.
  index.advance(5);
  EXPECT_EQ(index.find(0, true), 1);
  index.clear();
  EXPECT_EQ(index.find(0, false), -1);
  // After a clear, the bytes fed before cannot end a code.
  const Bytes after{1, 0x41};
  index.feed(after.data(), after.size());
  EXPECT_EQ(index.find(0, false), -1);
}

}  // namespace
}  // namespace pmf::h264parse::test
