// fisheye's mapping at its fixed points, and whole frames through it behind videotestsrc:
// every output pixel is the input pixel its mapped position falls in.

#include "plugins-teskor/pmf/geometrictransform/pmffisheye.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pmf::geometrictransform::test {
namespace {

struct Mapped {
  double x, y;
};

Mapped map_at(int width, int height, int x, int y) {
  pmf::ObjectRef<PmfElement> fisheye(
      pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_FISHEYE, nullptr))));
  auto *gt = PMF_GEOMETRIC_TRANSFORM(fisheye.get());
  gt->width = width;
  gt->height = height;
  Mapped m{};
  EXPECT_TRUE(PMF_GEOMETRIC_TRANSFORM_GET_CLASS(gt)->map_func(gt, x, y, &m.x, &m.y));
  return m;
}

TEST(Fisheye, MapKeepsCentreAndCornersAndMagnifiesTheMiddle) {
  struct Case {
    int x, y;
    double in_x, in_y;
  };
  const Case cases[] = {
      {320, 240, 320.0, 240.0},         // the centre maps to the centre
      {0, 0, 0.0, 0.0},                 // r = 1, f = 1: the corner stays
      {0, 240, 0.274375 * 640, 240.0},  // r = sqrt(0.5), f = 0.45125
      // r = sqrt(1/8): f = 0.57 / 512 + 0.1 / 8 + 0.33, about a third
      {480, 240, 320.0 + (0.57 / 512 + 0.1 / 8 + 0.33) * 160, 240.0},
  };
  for (const Case &c : cases) {
    const Mapped m = map_at(640, 480, c.x, c.y);
    EXPECT_NEAR(m.x, c.in_x, 1e-9) << c.x << "," << c.y;
    EXPECT_NEAR(m.y, c.in_y, 1e-9) << c.x << "," << c.y;
  }
  EXPECT_DOUBLE_EQ(map_at(640, 480, 0, 0).x, 0.0);
}

// The element of the library linked in, as "testfisheye" (the module's "fisheye" would bring a
// second copy of the types).
TEST(Fisheye, FramesTakeTheInputPixelOfEachMappedPosition) {
  ASSERT_TRUE(pmf_element_register(nullptr, "testfisheye", PMF_RANK_NONE, PMF_TYPE_FISHEYE));
  constexpr int kWidth = 40, kHeight = 30;
  const std::string caps =
      "video/x-raw-rgb,bpp=32,depth=24,endianness=4321,red_mask=65280,"
      "green_mask=16711680,blue_mask=-16777216,width=40,height=30";
  pmf::test::CapturePipeline reference("videotestsrc num-buffers=1 pattern=zone-plate ! " + caps);
  ASSERT_EQ(reference.play_to_end(), "");
  pmf::test::CapturePipeline bent("videotestsrc num-buffers=1 pattern=zone-plate ! " + caps +
                                  " ! testfisheye");
  ASSERT_EQ(bent.play_to_end(), "");
  ASSERT_EQ(reference.buffers().size(), 1u);
  ASSERT_EQ(bent.buffers().size(), 1u);
  const guint8 *in = PMF_BUFFER_DATA(reference.buffers()[0].get());
  const guint8 *out = PMF_BUFFER_DATA(bent.buffers()[0].get());
  int differing = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Mapped m = map_at(kWidth, kHeight, x, y);
      const int sx = std::clamp(int(std::floor(m.x)), 0, kWidth - 1);
      const int sy = std::clamp(int(std::floor(m.y)), 0, kHeight - 1);
      if (std::memcmp(out + (y * kWidth + x) * 4, in + (sy * kWidth + sx) * 4, 4) != 0)
        ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_NE(std::memcmp(in, out, kWidth * kHeight * 4), 0) << "the picture is bent";
}

}  // namespace
}  // namespace pmf::geometrictransform::test
