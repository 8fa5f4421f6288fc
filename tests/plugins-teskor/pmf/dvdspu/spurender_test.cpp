// The sub-picture chroma routines: which columns clearing and blending touch for a composited
// range, and the blend of covered, half-covered and uncovered chroma samples.
#include "plugins-teskor/pmf/dvdspu/spurender.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmf::dvdspu::test {
namespace {

constexpr guint kColumns = 16;

struct Range {
  guint16 left, right;
  guint first, last_cleared, end_blended;  // columns [first, last_cleared], [first, end)
};

class SpuRangeTest : public ::testing::TestWithParam<Range> {};

TEST_P(SpuRangeTest, ClearAndBlendTouchTheirColumns) {
  const Range &r = GetParam();
  std::vector<guint32> sums[3];
  for (auto &sum : sums)
    sum.assign(kColumns, 7);
  for (guint x = 0; x < kColumns; ++x)
    sums[2][x] = 1020;  // fully covered everywhere
  SpuState state = {{sums[0].data(), sums[1].data(), sums[2].data()}, r.left, r.right};
  pmfspu_clear_comp_buffers(&state);
  for (guint i = 0; i < 3; ++i)
    for (guint x = 0; x < kColumns; ++x) {
      const bool cleared = x >= r.first && x <= r.last_cleared;
      EXPECT_EQ(sums[i][x] == 0, cleared) << "sum " << i << " column " << x;
    }

  // Every column fully covered by sub-picture chroma 16 (U) and 240 (V): blended columns take
  // it, the others keep 200.
  for (auto &sum : sums)
    sum.assign(kColumns, 0);
  for (guint x = 0; x < kColumns; ++x) {
    sums[0][x] = 1020 * 16;
    sums[1][x] = 1020 * 240;
    sums[2][x] = 1020;
  }
  std::vector<guint8> u(kColumns, 200), v(kColumns, 200);
  guint8 *planes[3] = {nullptr, u.data(), v.data()};
  pmfspu_blend_comp_buffers(&state, planes);
  for (guint x = 0; x < kColumns; ++x) {
    const bool blended = x >= r.first && x < r.end_blended;
    EXPECT_EQ(u[x], blended ? 16 : 200) << x;
    EXPECT_EQ(v[x], blended ? 240 : 200) << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, SpuRangeTest,
                         ::testing::Values(Range{10, 21, 5, 10, 11}, Range{10, 20, 5, 10, 10},
                                           Range{0, 0, 0, 0, 0}, Range{0, 1, 0, 0, 1},
                                           Range{3, 3, 1, 1, 2}, Range{0, 31, 0, 15, 16}));

TEST(SpuBlend, WeighsTheFrameAgainstTheSubPicture) {
  const struct {
    guint8 chroma;
    guint32 alpha, weighted;
    guint8 result;
  } cases[] = {
      {128, 510, 510 * 16, 72},    // half covered: (128 x 510 + 8160) / 1020
      {128, 0, 0, 128},            // uncovered: unchanged
      {128, 1020, 1020 * 16, 16},  // opaque: the sub-picture's chroma
      {255, 255, 255 * 0, 191},    // a quarter covered by chroma 0: 255 x 765 / 1020
      {1, 1019, 1019 * 255, 254},  // nearly opaque, truncated toward zero
  };
  for (const auto &c : cases) {
    guint32 sum_u = c.weighted, sum_v = c.weighted, sum_a = c.alpha;
    SpuState state = {{&sum_u, &sum_v, &sum_a}, 0, 1};
    guint8 u = c.chroma, v = c.chroma;
    guint8 *planes[3] = {nullptr, &u, &v};
    pmfspu_blend_comp_buffers(&state, planes);
    EXPECT_EQ(u, c.result) << int(c.chroma) << " " << c.alpha;
    EXPECT_EQ(v, c.result);
  }
}

TEST(SpuBlend, AnEmptyRangeTouchesNothing) {
  guint32 sums[3][4] = {
      {1020, 1020, 1020, 1020}, {1020, 1020, 1020, 1020}, {1020, 1020, 1020, 1020}};
  SpuState state = {{sums[0], sums[1], sums[2]}, 5, 4};
  guint8 u[4] = {9, 9, 9, 9}, v[4] = {9, 9, 9, 9};
  guint8 *planes[3] = {nullptr, u, v};
  pmfspu_blend_comp_buffers(&state, planes);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(u[x], 9);
    EXPECT_EQ(v[x], 9);
  }
}

}  // namespace
}  // namespace pmf::dvdspu::test
