// The weight of the shape wipe at hand-worked points of its ramp and of its step.
#include <gtest/gtest.h>

#include "plugins-oskel/pmf/shapewipe/wipe.h"

namespace pmf::shapewipe::test {
namespace {

TEST(ShapeWipeWeight, FollowsTheRampAndTheStep) {
  struct Case {
    double m, position, border, weight;
  };
  const Case kCases[] = {
      // border 0.5, position 0.5: (m - 0.25) * 2, clamped
      {0.0, 0.5, 0.5, 0.0},
      {0.25, 0.5, 0.5, 0.0},
      {0.5, 0.5, 0.5, 0.5},
      {0.625, 0.5, 0.5, 0.75},
      {0.75, 0.5, 0.5, 1.0},
      {1.0, 0.5, 0.5, 1.0},
      // position 0 shows everything, position 1 nothing
      {0.0, 0.0, 0.2, 1.0},
      {1.0, 1.0, 0.2, 0.0},
      // no border: a step at the position
      {0.49, 0.5, 0.0, 0.0},
      {0.51, 0.5, 0.0, 1.0},
      {0.5, 0.5, 0.0, 0.5},
      {0.0, 0.0, 0.0, 1.0},
  };
  for (const Case &c : kCases)
    EXPECT_NEAR(weight(c.m, c.position, c.border), c.weight, 1e-12)
        << c.m << " at " << c.position << " border " << c.border;
}

}  // namespace
}  // namespace pmf::shapewipe::test
