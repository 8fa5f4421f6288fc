// "stereo" between test pads: the widening of each frame around its truncated mean, with
// clipping, the switch "active", the property's scale, and a controller changing the width
// from one buffer to the next.
#include "tests/support/pmf_test_harness.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::stereo::test {
namespace {

using pmf::test::CheckedElement;
using Frames = std::vector<gint16>;

// Samples are flat lists of 16-bit values, left and right in turn, pushed through a stereo element
// and read back with frames_of. The expected values follow mean + (sample - mean) * 10 * stereo,
// with the mean cut towards zero and the result clamped to 16 bits. The caps belong to the caller,
// who unrefs them after the last push.
PmfCaps *stereo_caps() {
  return pmf_caps_from_string(("audio/x-raw-int, rate=(int)8000, channels=(int)2, width=(int)16, "
                               "depth=(int)16, signed=(boolean)true, endianness=(int)" +
                               std::to_string(G_BYTE_ORDER))
                                  .c_str());
}

// The buffer's size is in bytes, so half of it is the number of samples; the result is a copy that
// stays valid without the buffer.
Frames frames_of(PmfBuffer *buffer) {
  const auto *data = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(buffer));
  return Frames(data, data + PMF_BUFFER_SIZE(buffer) / 2);
}

TEST(Stereo, WidensAroundTheTruncatedMean) {
  // At 1.0 the pair 100, 0 has mean 50 and becomes 50 + 500 = 550 and 50 - 500 = -450, while 32000
  // would reach 320000 and clips to 32767. At 0.0 the pair -7, 2 has mean -2.5, cut to -2 and not
  // floored to -3. At 0.1 the factor is 1 and the samples come back unchanged.
  const struct {
    float stereo;
    gboolean active;
    Frames in, out;
  } cases[] = {
      {0.1f,
       TRUE,
       {1000, -1000, 3, 0, -7, 20000, 32767, -32768},
       {1000, -1000, 3, 0, -7, 20000, 32767, -32768}},
      // Mono: both channels the truncated mean.
      {0.0f, TRUE, {1000, -1000, 3, 0, -7, 2, 101, 200}, {0, 0, 1, 1, -2, -2, 150, 150}},
      {1.0f, TRUE, {1000, -1000, 32000, -32000, 100, 0}, {10000, -10000, 32767, -32768, 550, -450}},
      {1.0f, FALSE, {1000, -1000, 32000, -32000}, {1000, -1000, 32000, -32000}},
  };
  PmfCaps *caps = stereo_caps();
  for (const auto &c : cases) {
    CheckedElement element("stereo");
    g_object_set(element.element(), "stereo", c.stereo, "active", c.active, nullptr);
    ASSERT_EQ(element.push(reinterpret_cast<const guint8 *>(c.in.data()), c.in.size() * 2, caps),
              PMF_FLOW_OK);
    const std::vector<PmfBuffer *> out = element.output();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(frames_of(out[0]), c.out) << "stereo " << c.stereo << " active " << c.active;
  }
  pmf_caps_unref(caps);
}

TEST(Stereo, ReadsBackTheScaleAndFollowsAController) {
  CheckedElement element("stereo");
  gfloat stereo = 0;
  g_object_get(element.element(), "stereo", &stereo, nullptr);
  EXPECT_FLOAT_EQ(stereo, 0.1f);

  pmf::ObjectRef<PmfController> controller(
      pmf::kAdopt, pmf_controller_new(G_OBJECT(element.element()), "stereo", nullptr));
  ASSERT_TRUE(controller);
  pmf::ObjectRef<PmfInterpolationControlSource> source(pmf::kAdopt,
                                                       pmf_interpolation_control_source_new());
  ASSERT_TRUE(pmf_controller_set_control_source(controller.get(), "stereo",
                                                PMF_CONTROL_SOURCE(source.get())));
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_FLOAT);
  g_value_set_float(&value, 0.0f);
  // The control points sit at 0 s and 1 s, the very times of the two buffers pushed below, so the
  // expected widths do not depend on how the source interpolates between points.
  ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(), 0, &value));
  g_value_set_float(&value, 0.3f);
  ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(), PMF_SECOND, &value));
  g_value_unset(&value);

  PmfCaps *caps = stereo_caps();
  const Frames in = {100, -100};
  for (PmfClockTime at : {PmfClockTime{0}, PmfClockTime{PMF_SECOND}})
    ASSERT_EQ(element.push(reinterpret_cast<const guint8 *>(in.data()), 4, caps, at), PMF_FLOW_OK);
  pmf_caps_unref(caps);
  const std::vector<PmfBuffer *> out = element.output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(frames_of(out[0]), (Frames{0, 0}));
  // A width of 0.3 gives a factor of 3 around a mean of 0.
  EXPECT_EQ(frames_of(out[1]), (Frames{300, -300}));
}

}  // namespace
}  // namespace pmf::stereo::test
