// "dfbvideosink" on DirectFB's dummy system (headless, its surfaces in memory): a frame
// stretched over the application's surface comes close to libswscale's bilinear scaling;
// without a surface the sink shows video on the primary layer.
#include <gtest/gtest.h>
#include <pmf/pmf.h>
#include <pmf/video/pmfvideosink.h>

#include <directfb.h>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_rawvideo.h"

#include <cmath>
#include <string>

namespace pmf::directfb::test {
namespace {

using pmf::test::Bytes;

constexpr int kLayerWidth = 64, kLayerHeight = 48;

// DirectFB on its dummy system for the whole test program.
class DirectFB : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string args = "system=dummy,mode=" + std::to_string(kLayerWidth) + "x" +
                             std::to_string(kLayerHeight) + ",quiet";
    g_setenv("DFBARGS", args.c_str(), TRUE);
    ASSERT_EQ(DirectFBInit(nullptr, nullptr), DFB_OK);
  }
};

double psnr(const Bytes &a, const Bytes &b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 100 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

TEST_F(DirectFB, TheModuleRegistersTheElement) {
  pmf::test::expect_factory_details("dfbvideosink", PMF_RANK_NONE, "dfbvideosink",
                                    "DirectFB video sink", "Sink/Video",
                                    "A DirectFB based videosink");
}

// A 32 x 24 testsrc2 frame onto a 96 x 72 RGB32 surface of the application.
TEST_F(DirectFB, AFrameIsStretchedOverTheApplicationsSurface) {
  if (pmf::test::ffmpeg_program().empty())
    GTEST_SKIP() << "no ffmpeg";
  constexpr int kWidth = 32, kHeight = 24, kOutWidth = 96, kOutHeight = 72;
  pmf::test::TempDir dir;
  // testsrc2 softened, so that where DirectFB's software stretch (nearest neighbour) and
  // swscale's bilinear one sample the picture matters little.
  const Bytes frame =
      pmf::test::ffmpeg_filter(dir, pmf::test::ffmpeg_testsrc2(dir, kWidth, kHeight, 1, "bgr0"),
                               "bgr0", kWidth, kHeight, "gblur=sigma=2");
  const Bytes expected = pmf::test::ffmpeg_filter(
      dir, frame, "bgr0", kWidth, kHeight,
      "scale=" + std::to_string(kOutWidth) + ":" + std::to_string(kOutHeight) + ":flags=bilinear");
  ASSERT_EQ(expected.size(), std::size_t(kOutWidth) * kOutHeight * 4);
  const std::string path = dir.path("frame.raw");
  ASSERT_TRUE(pmf::test::write_bytes(path, frame));

  IDirectFB *dfb = nullptr;
  ASSERT_EQ(DirectFBCreate(&dfb), DFB_OK);
  DFBSurfaceDescription description{};
  description.flags = DFBSurfaceDescriptionFlags(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
  description.width = kOutWidth;
  description.height = kOutHeight;
  description.pixelformat = DSPF_RGB32;
  IDirectFBSurface *surface = nullptr;
  ASSERT_EQ(dfb->CreateSurface(dfb, &description, &surface), DFB_OK);
  {
    pmf::test::LaunchPipeline pipeline(
        "filesrc location=" + path + " ! videoparse format=bgrx width=" + std::to_string(kWidth) +
        " height=" + std::to_string(kHeight) + " ! dfbvideosink name=sink sync=false");
    g_object_set(pipeline.sink(), "surface", surface, nullptr);
    EXPECT_EQ(pipeline.play_to_end(), "");
  }
  void *data = nullptr;
  int pitch = 0;
  ASSERT_EQ(surface->Lock(surface, DSLF_READ, &data, &pitch), DFB_OK);
  Bytes shown, wanted;
  for (int y = 0; y < kOutHeight; ++y)
    for (int x = 0; x < kOutWidth; ++x)
      for (int c = 0; c < 3; ++c) {  // B, G, R: the fourth byte is unused
        shown.push_back(static_cast<const guint8 *>(data)[y * pitch + 4 * x + c]);
        wanted.push_back(expected[(y * kOutWidth + x) * 4 + c]);
      }
  surface->Unlock(surface);
  EXPECT_GE(psnr(shown, wanted), 25.0);
  surface->Release(surface);
  dfb->Release(dfb);
}

TEST_F(DirectFB, WithoutASurfaceThePrimaryLayerShowsTheVideo) {
  pmf::test::LaunchPipeline pipeline(
      "videotestsrc num-buffers=3 ! dfbvideosink name=sink sync=false");
  EXPECT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(PMF_VIDEO_SINK_WIDTH(pipeline.sink()), kLayerWidth);
}

}  // namespace
}  // namespace pmf::directfb::test
