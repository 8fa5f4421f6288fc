// A stream's times in nanoseconds are av_rescale_q's to the last nanosecond: ordinary time
// bases, halves (rounded away from zero), negative times, products past 64 bits (and the values
// on either side of where they leave them) and time bases libavformat would reject; and, for
// the division by the stream's reciprocal, every small value and values spread over the whole
// range that is scaled without the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "pmf-ffmpeg/pmf-libs/pmf/avdemux/nsscale.h"

namespace pmf::avdemux {
namespace {

TEST(NsScaleTest, EqualsAvRescaleQ) {
  const AVRational bases[] = {{1, 90000}, {1, 44100},      {1, 1000},    {1001, 30000},
                              {3, 7},     {1, 2000000000}, {1, INT_MAX}, {INT_MAX, 1},
                              {1, 1},     {7, 1000000000}, {0, 1},       {1, 0},
                              {-1, 25}};
  const int64_t values[] = {0,
                            1,
                            2,
                            3,
                            12345,
                            -1,
                            -90000,
                            int64_t(INT_MAX),
                            int64_t(INT_MAX) + 1,
                            INT64_MAX / 1000000000,
                            INT64_MAX / 1000000000 + 1,
                            INT64_MAX / 2,
                            INT64_MAX - 1,
                            INT64_MAX,
                            INT64_MIN + 1};
  for (const AVRational base : bases) {
    const NsScale scale(base);
    for (const int64_t value : values) {
      SCOPED_TRACE(testing::Message() << base.num << "/" << base.den << " of " << value);
      EXPECT_EQ(scale(value), av_rescale_q(value, base, AVRational{1, 1000000000}));
    }
    // Around the largest value whose time in nanoseconds still fits in 64 bits, where the
    // scaling hands over to the library.
    if (base.num <= 0 || base.den <= 0)
      continue;
    const __int128 largest = __int128(INT64_MAX) * base.den / (__int128(base.num) * 1000000000);
    for (__int128 value = largest - 3; value <= largest + 3; value++) {
      if (value < 0 || value > INT64_MAX)
        continue;
      SCOPED_TRACE(testing::Message() << base.num << "/" << base.den << " of " << int64_t(value));
      EXPECT_EQ(scale(int64_t(value)),
                av_rescale_q(int64_t(value), base, AVRational{1, 1000000000}));
    }
    // Every value up to some thousands of divisors, then values up to the largest that
    // fits, drawn by a fixed 64-bit linear congruential sequence.
    int failures = 0;
    for (int64_t value = 0; value < 100000 && failures < 5; value++) {
      if (scale(value) != av_rescale_q(value, base, AVRational{1, 1000000000})) {
        ADD_FAILURE() << base.num << "/" << base.den << " of " << value;
        failures++;
      }
    }
    const uint64_t top = uint64_t(std::min<__int128>(largest, INT64_MAX)) + 1;
    uint64_t state = 0x9e3779b97f4a7c15;
    for (int i = 0; i < 100000 && failures < 5; i++) {
      state = state * 6364136223846793005 + 1442695040888963407;
      const auto value = int64_t(state % top);
      if (scale(value) != av_rescale_q(value, base, AVRational{1, 1000000000})) {
        ADD_FAILURE() << base.num << "/" << base.den << " of " << value;
        failures++;
      }
    }
  }
}

}  // namespace
}  // namespace pmf::avdemux
