// Fast transform lengths.

#include "tests/support/pmf_test_log.h"

#include <pmf/fft/pmffft.h>

#include <gtest/gtest.h>

namespace {

TEST(FftFastLength, IsTwiceTheNextNumberOfFactorsTwoThreeAndFive) {
  struct Case {
    gint n;
    gint length;
  };
  const Case cases[] = {{1, 2},
                        {2, 2},
                        {3, 4},
                        {7, 8},
                        {13, 16},
                        {100, 100},
                        {101, 108},
                        {1023, 1024},
                        {4097, 4320},
                        {1000000, 1000000},
                        {2000000000, 2000000000}};
  for (const Case &c : cases) {
    EXPECT_EQ(pmf_fft_next_fast_length(c.n), c.length) << "n = " << c.n;
  }
}

TEST(FftFastLength, LengthsWithoutAnAnswerAreRefused) {
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_fft_next_fast_length(0), 0));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_fft_next_fast_length(-5), 0));
  // The next fast size of half of this is 2^30, twice of which does not fit.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_fft_next_fast_length(G_MAXINT), 0));
}

}  // namespace
