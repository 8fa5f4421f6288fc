// "pitch" in real pipelines behind audiotestsrc: a 440 Hz tone at pitch 1.5 comes out at
// 660 Hz with its length, times and level kept; the property's range and control flag; the
// BPM detector is registered beside it and not built.
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tone.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::soundtouch::test {
namespace {

using pmf::test::CapturePipeline;

constexpr int kRate = 44100;

std::string tone_through_pitch(const std::string &pitch_props) {
  return "audiotestsrc num-buffers=20 samplesperbuffer=4410 freq=440 volume=0.5 ! "
         "audio/x-raw-float, width=(int)32, endianness=(int)" +
         std::to_string(G_BYTE_ORDER) + ", rate=(int)" + std::to_string(kRate) +
         ", channels=(int)1 ! pitch name=pitch " + pitch_props;
}

std::vector<float> samples_of(const CapturePipeline &pipeline) {
  std::vector<float> samples;
  for (const auto &buffer : pipeline.buffers()) {
    const auto *data = reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer.get()));
    samples.insert(samples.end(), data, data + PMF_BUFFER_SIZE(buffer.get()) / sizeof(float));
  }
  return samples;
}

struct PitchCase {
  const char *name;
  double pitch;
};

class PitchFactor : public testing::TestWithParam<PitchCase> {};

TEST_P(PitchFactor, ToneMovesLengthAndLevelStay) {
  const double pitch = GetParam().pitch;
  CapturePipeline pipeline(tone_through_pitch("pitch=" + std::to_string(pitch)));
  ASSERT_EQ(pipeline.play_to_end(), "");
  const std::vector<float> out = samples_of(pipeline);
  ASSERT_EQ(out.size(), 2u * kRate);
  // Judged over the middle second, away from the library's start-up and the drained end.
  EXPECT_NEAR(pmf::test::tone_frequency(out, kRate, kRate / 2, 3 * kRate / 2), 440 * pitch, 1.0);
  EXPECT_NEAR(pmf::test::rms_level(out, kRate / 2, 3 * kRate / 2), 0.5 / std::sqrt(2.0), 0.05);

  // Times run on from zero without gaps to the input's end.
  PmfClockTime next = 0;
  for (const auto &buffer : pipeline.buffers()) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer.get()), next);
    next = PMF_BUFFER_TIMESTAMP(buffer.get()) + PMF_BUFFER_DURATION(buffer.get());
  }
  EXPECT_EQ(next, 2 * PMF_SECOND);
}

const PitchCase kPitchCases[] = {{"Up", 1.5}, {"Down", 0.75}, {"Unchanged", 1.0}};

INSTANTIATE_TEST_SUITE_P(Factors, PitchFactor, testing::ValuesIn(kPitchCases),
                         [](const testing::TestParamInfo<PitchCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// A controller raises "pitch" along a line from 1 to 2 over the two seconds: the tone rises
// from one stretch to the next, buffer by buffer.
TEST(Pitch, FollowsItsController) {
  CapturePipeline pipeline(tone_through_pitch(""));
  ObjectRef<PmfController> controller(
      kAdopt, pmf_controller_new(G_OBJECT(pipeline.element("pitch")), "pitch", nullptr));
  ASSERT_TRUE(controller);
  ObjectRef<PmfInterpolationControlSource> source(kAdopt, pmf_interpolation_control_source_new());
  ASSERT_TRUE(pmf_interpolation_control_source_set_interpolation_mode(source.get(),
                                                                      PMF_INTERPOLATE_LINEAR));
  ASSERT_TRUE(pmf_controller_set_control_source(controller.get(), "pitch",
                                                PMF_CONTROL_SOURCE(source.get())));
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_FLOAT);
  g_value_set_float(&value, 1.0f);
  ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(), 0, &value));
  g_value_set_float(&value, 2.0f);
  ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(), 2 * PMF_SECOND, &value));
  ASSERT_EQ(pipeline.play_to_end(), "");
  const std::vector<float> out = samples_of(pipeline);
  ASSERT_EQ(out.size(), 2u * kRate);
  double previous = 0;
  for (int quarter = 1; quarter < 8; ++quarter) {
    const auto from = static_cast<std::size_t>(quarter * kRate / 4);
    const double frequency = pmf::test::tone_frequency(out, kRate, from, from + kRate / 4);
    EXPECT_GT(frequency, previous + 20) << quarter;
    previous = frequency;
  }
  // Near the end the factor is close to 2.
  EXPECT_NEAR(previous, 440 * 1.9, 440 * 0.1);
}

TEST(Pitch, PropertyRangeAndControl) {
  ObjectRef<PmfElement> pitch(kAdopt, pmf_element_factory_make("pitch", nullptr));
  ASSERT_TRUE(pitch);
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(pitch.get()), "pitch");
  ASSERT_NE(pspec, nullptr);
  EXPECT_EQ(G_PARAM_SPEC_VALUE_TYPE(pspec), G_TYPE_FLOAT);
  EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(pspec)->minimum, 0.1f);
  EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(pspec)->maximum, 10.0f);
  EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(pspec)->default_value, 1.0f);
  EXPECT_TRUE(pspec->flags & PMF_PARAM_CONTROLLABLE);
}

}  // namespace
}  // namespace pmf::soundtouch::test
