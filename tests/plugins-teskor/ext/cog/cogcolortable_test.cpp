// The colour-correction table: neutral colours kept, the saturated SDTV red moved to the
// display's primaries, built once however many callers ask.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plugins-teskor/ext/cog/cogcolortable.h"

namespace pmf::cog::test {
namespace {

TEST(CogColorTable, NeutralsStayAndRedMoves) {
  std::vector<std::thread> threads;
  std::vector<const guint8 *> tables(3);
  std::vector<int> built(3);
  for (int k = 0; k < 3; k++) {
    threads.emplace_back([&, k] {
      bool b = false;
      tables[k] = get_color_transform_table(&b);
      built[k] = b;
    });
  }
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(built[0] + built[1] + built[2], 1);
  EXPECT_EQ(tables[0], tables[1]);
  EXPECT_EQ(tables[1], tables[2]);
  bool again = true;
  const guint8 *table = get_color_transform_table(&again);
  EXPECT_FALSE(again);

  auto lookup = [table](int y, int cb, int cr) {
    const size_t n = static_cast<size_t>(y) * 65536 + cb * 256 + cr;
    return std::vector<int>{table[n], table[(1u << 24) + n], table[(2u << 24) + n]};
  };
  EXPECT_EQ(lookup(16, 128, 128), (std::vector<int>{16, 128, 128}));
  EXPECT_EQ(lookup(126, 128, 128), (std::vector<int>{126, 128, 128}));
  EXPECT_EQ(lookup(235, 128, 128), (std::vector<int>{235, 128, 128}));
  EXPECT_EQ(lookup(81, 90, 240), (std::vector<int>{88, 94, 205}));
  // Clamped RGB keeps every result within the studio range.
  for (int v : lookup(0, 0, 255)) {
    EXPECT_GE(v, 16);
    EXPECT_LE(v, 240);
  }
}

}  // namespace
}  // namespace pmf::cog::test
