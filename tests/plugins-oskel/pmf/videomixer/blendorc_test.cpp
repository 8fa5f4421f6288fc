// The mixer's Orc blend, compiled or run through its backup, against the rounded quotient for
// every pair of samples at alphas across the range.
#include <gtest/gtest.h>

#include "plugins-oskel/pmf/videomixer/blendorc.h"

#include <vector>

namespace pmf::videomixer::test {
namespace {

TEST(BlendOrc, EveryPairOfSamplesMixesToTheRoundedQuotient) {
  std::vector<guint8> src, dst;
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d) {
      src.push_back(guint8(s));
      dst.push_back(guint8(d));
    }
  for (const int alpha : {0, 1, 77, 128, 200, 254, 255}) {
    std::vector<guint8> out = dst;
    orc_blend_u8(out.data(), src.data(), alpha, int(out.size()));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const int v = src[i] * alpha + dst[i] * (255 - alpha);
      ASSERT_EQ(out[i], (2 * v + 255) / 510)
          << "alpha " << alpha << " src " << int(src[i]) << " dst " << int(dst[i]);
    }
  }
}

}  // namespace
}  // namespace pmf::videomixer::test
