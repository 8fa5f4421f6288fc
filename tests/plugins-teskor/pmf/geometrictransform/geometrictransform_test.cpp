// The geometric transform base through a test subclass that shifts the picture: positions
// off the edge painted black, clamped or wrapped, the precalculated map built once.

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace pmf::geometrictransform::test {
namespace {

// Output (x, y) samples the input position (x + 3.25, y - 1.25), in the cell (x + 3, y - 2).
gboolean shift_map(PmfGeometricTransform *, gint x, gint y, gdouble *in_x, gdouble *in_y) noexcept {
  *in_x = x + 3.25;
  *in_y = y - 2 + 0.75;
  // TRUE for each position, even one outside the picture: what happens off the edge is left to the
  // base class and its off_edge_pixels.
  return TRUE;
}

// Counts the prepare calls of all the shift types together, so a test that reads it must set it to
// zero first.
int prepared = 0;
gboolean count_prepare(PmfGeometricTransform *) noexcept {
  ++prepared;
  return TRUE;
}

// Registers one GType and one element for an off-edge mode: 0 paints black, 1 clamps, 2 wraps. The
// mode must be a single digit, since the instance reads it back from the last character of its
// type name. A type name can be registered once per process, so each mode may be passed once.
void register_shift(const char *name, int mode) {
  GTypeInfo info = {};
  info.class_size = sizeof(PmfGeometricTransformClass);
  info.instance_size = sizeof(PmfGeometricTransform);
  info.class_init = [](gpointer klass, gpointer) {
    PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->map_func = shift_map;
    PMF_GEOMETRIC_TRANSFORM_CLASS(klass)->prepare_func = count_prepare;
    pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Shift",
                                         "Transform/Effect/Video", "Test", "Plumora developers");
  };
  // GTypeInfo takes plain function pointers, so this lambda cannot capture the mode. The type name
  // carries it instead: "PmfTestShift2" ends in '2', and '2' - '0' is 2.
  info.instance_init = [](GTypeInstance *instance, gpointer) {
    const char *type = g_type_name(G_TYPE_FROM_INSTANCE(instance));
    PMF_GEOMETRIC_TRANSFORM(instance)->off_edge_pixels = type[std::strlen(type) - 1] - '0';
  };
  const std::string type_name = "PmfTestShift" + std::to_string(mode);
  GType type =
      g_type_register_static(PMF_TYPE_GEOMETRIC_TRANSFORM, type_name.c_str(), &info, GTypeFlags(0));
  ASSERT_TRUE(pmf_element_register(nullptr, name, PMF_RANK_NONE, type));
}

class GeometricTransformTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, which suits types that stay registered until the
  // process ends.
  static void SetUpTestSuite() {
    register_shift("testshift0", 0);
    register_shift("testshift1", 1);
    register_shift("testshift2", 2);
  }

  // One AYUV frame of |width| x |height| through |element|: input and output.
  static std::pair<std::vector<guint8>, std::vector<guint8>> run(const std::string &element,
                                                                 int width, int height) {
    const std::string caps =
        "videotestsrc num-buffers=1 pattern=zone-plate ! "
        "video/x-raw-yuv,format=(fourcc)AYUV,width=" +
        std::to_string(width) + ",height=" + std::to_string(height);
    // Both pipelines start from the same single test frame, so the plain one gives the input that
    // the other one transformed.
    pmf::test::CapturePipeline plain(caps);
    pmf::test::CapturePipeline out(caps + " ! " + element);
    EXPECT_EQ(plain.play_to_end(), "");
    EXPECT_EQ(out.play_to_end(), "");
    auto bytes = [](const pmf::test::CapturePipeline &p) {
      const auto buffers = p.buffers();
      // Without a buffer there is no first element to read; the caller gets an empty vector.
      if (buffers.empty())
        return std::vector<guint8>();
      const PmfBuffer *b = buffers[0].get();
      return std::vector<guint8>(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
    };
    return {bytes(plain), bytes(out)};
  }
};

TEST_F(GeometricTransformTest, OffEdgeModesPaintBlackClampOrWrap) {
  constexpr int kWidth = 16, kHeight = 8;
  // Opaque black in the byte order A, Y, U, V: luma 16 is black in video range and 128 is neutral
  // chroma.
  const guint8 black[4] = {255, 16, 128, 128};
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    const auto [in, out] = run("testshift" + std::to_string(mode), kWidth, kHeight);
    ASSERT_EQ(out.size(), in.size());
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The cell comes from rounding down, not towards zero. For y = 1 the position is -0.25,
        // which lies in row -1 and is off the edge; truncation would call it row 0.
        int sx = x + 3, sy = y - 2;  // the cells of x + 3.25 and y - 1.25
        const bool off = sx >= kWidth || sy < 0;
        if (mode == 1) {
          sx = std::min(sx, kWidth - 1);
          sy = std::max(sy, 0);
        } else if (mode == 2) {
          // x = 15 gives 18, which wraps to column 2. C++ keeps the sign of the dividend in a
          // remainder, so the height is added first: row -2 becomes 6.
          sx %= kWidth;
          sy = (sy + kHeight) % kHeight;
        }
        // The input is indexed only when black is not chosen. Mode 0 can leave sx and sy outside
        // the picture, while the other modes have already brought them back in.
        const guint8 *expected = mode == 0 && off ? black : &in[(sy * kWidth + sx) * 4];
        ASSERT_EQ(std::memcmp(&out[(y * kWidth + x) * 4], expected, 4), 0) << x << "," << y;
      }
    }
  }
}

TEST_F(GeometricTransformTest, MapIsBuiltOncePerPictureSize) {
  // The frames of the other test count too when it runs in the same process, so the counter starts
  // afresh here.
  prepared = 0;
  pmf::test::CapturePipeline p(
      "videotestsrc num-buffers=3 ! "
      "video/x-raw-yuv,format=(fourcc)AYUV,width=8,height=8 ! "
      "testshift1");
  EXPECT_EQ(p.play_to_end(), "");
  EXPECT_EQ(p.buffers().size(), 3u);
  // Three frames of one size need one prepare call; a count of 3 would mean that the map is
  // rebuilt for each frame.
  EXPECT_EQ(prepared, 1);
}

}  // namespace
}  // namespace pmf::geometrictransform::test
