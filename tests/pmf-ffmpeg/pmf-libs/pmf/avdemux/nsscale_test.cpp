// A stream's times in nanoseconds, and times in its time base from nanoseconds, are
// av_rescale_q's to the last tick: ordinary time
// bases, halves (rounded away from zero), negative times, products past 64 bits (and the values
// on either side of where they leave them) and time bases libavformat would reject; and, for
// the division by the stream's reciprocal, every small value and values spread over the whole
// range that is scaled without the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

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
  constexpr AVRational kNs = {1, 1000000000};
  // Each time base both ways: to nanoseconds (a demuxer's) and from them (a muxer's).
  for (const AVRational base : bases) {
    for (const auto &way : {std::pair{base, kNs}, std::pair{kNs, base}}) {
      const AVRational from = way.first;
      const AVRational to = way.second;
      const NsScale scale(from, to);
      const auto trace = [&](int64_t value) {
        return testing::Message() << from.num << "/" << from.den << " to " << to.num << "/"
                                  << to.den << " of " << value;
      };
      for (const int64_t value : values) {
        SCOPED_TRACE(trace(value));
        EXPECT_EQ(scale(value), av_rescale_q(value, from, to));
      }
      // Around the largest value whose scaled time still fits in 64 bits, where the scaling
      // hands over to the library.
      if (base.num <= 0 || base.den <= 0)
        continue;
      const __int128 largest =
          __int128(INT64_MAX) * from.den * to.num / (__int128(from.num) * to.den);
      for (__int128 value = largest - 3; value <= largest + 3; value++) {
        if (value < 0 || value > INT64_MAX)
          continue;
        SCOPED_TRACE(trace(int64_t(value)));
        EXPECT_EQ(scale(int64_t(value)), av_rescale_q(int64_t(value), from, to));
      }
      // Every value up to some thousands of divisors, then values up to the largest that
      // fits, drawn by a fixed 64-bit linear congruential sequence.
      int failures = 0;
      for (int64_t value = 0; value < 100000 && failures < 5; value++) {
        if (scale(value) != av_rescale_q(value, from, to)) {
          ADD_FAILURE() << trace(value);
          failures++;
        }
      }
      const uint64_t top = uint64_t(std::min<__int128>(largest, INT64_MAX)) + 1;
      uint64_t state = 0x9e3779b97f4a7c15;
      for (int i = 0; i < 100000 && failures < 5; i++) {
        state = state * 6364136223846793005 + 1442695040888963407;
        const auto value = int64_t(state % top);
        if (scale(value) != av_rescale_q(value, from, to)) {
          ADD_FAILURE() << trace(value);
          failures++;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pmf::avdemux
