// Scaling samples per format: rounding to the nearest integer, clipping at both ends of the
// range, sign extension of 8- and 24-bit samples, and floats multiplied; formats the element
// does not take have no function.
#include "plugins-vellam/pmf/volume/volume_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pmf::volume::test {
namespace {

template <typename T>
std::vector<T> scaled(PmfBufferFormat format, std::vector<T> samples, double factor) {
  ScaleFunc scale = scale_func_for(format);
  EXPECT_NE(scale, nullptr);
  if (scale)
    scale(reinterpret_cast<std::uint8_t *>(samples.data()), samples.size(), factor);
  return samples;
}

TEST(VolumeScale, IntegersRoundAndClip) {
  EXPECT_EQ(scaled<gint16>(PMF_S16_LE, {1000, -1000, 3, -3, 32767, -32768}, 0.5),
            (std::vector<gint16>{500, -500, 2, -2, 16384, -16384}));
  EXPECT_EQ(scaled<gint16>(PMF_S16_LE, {4000, -4000, 20000, -20000}, 10.0),
            (std::vector<gint16>{32767, -32768, 32767, -32768}));
  EXPECT_EQ(scaled<gint8>(PMF_S8, {100, -100, 10}, 2.0), (std::vector<gint8>{127, -128, 20}));
  EXPECT_EQ(scaled<gint32>(PMF_S32_LE, {G_MAXINT32, G_MININT32, 7}, 3.0),
            (std::vector<gint32>{G_MAXINT32, G_MININT32, 21}));
}

// Three-byte samples: the sign comes from the top byte of each, and the neighbours are left
// alone.
TEST(VolumeScale, ThreeByteSamples) {
  std::vector<guint8> bytes = {0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x10, 0x00, 0x00};
  scale_func_for(PMF_S24_3LE)(bytes.data(), 3, 0.5);
  // -8388608 / 2, 8388607 / 2 (rounded to even), 16 / 2.
  EXPECT_EQ(bytes, (std::vector<guint8>{0x00, 0x00, 0xc0, 0x00, 0x00, 0x40, 0x08, 0x00, 0x00}));
}

TEST(VolumeScale, FloatsMultiply) {
  EXPECT_EQ(scaled<float>(PMF_FLOAT32_LE, {0.5f, -1.0f, 2.0f}, 3.0),
            (std::vector<float>{1.5f, -3.0f, 6.0f}));
  EXPECT_EQ(scaled<double>(PMF_FLOAT64_LE, {0.25, -0.5}, 0.5), (std::vector<double>{0.125, -0.25}));
}

TEST(VolumeScale, OtherFormatsHaveNone) {
  for (PmfBufferFormat format : {PMF_U8, PMF_U16_LE, PMF_S16_BE, PMF_S24_LE, PMF_MU_LAW}) {
    EXPECT_EQ(scale_func_for(format), nullptr) << format;
  }
}

}  // namespace
}  // namespace pmf::volume::test
