// "audiopanorama" in real pipelines on sox tones: mono and stereo input at positions from
// left to right give what sox's remix gives with the same gains, in 16-bit integers and
// floats; the property's range and its control flag.
#include "tests/plugins-oskel/pmf/audiofx/sox_reference.h"
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pmf::audiofx::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::kSampleFormats;
using pmf::test::SampleFormat;
using pmf::test::TempDir;

struct PanCase {
  const char *name;
  int channels;
  double position;
};

const PanCase kPanCases[] = {
    {"MonoLeft", 1, -1.0},    {"MonoLeftish", 1, -0.3}, {"MonoCentre", 1, 0.0},
    {"MonoRight", 1, 1.0},    {"StereoLeft", 2, -1.0},  {"StereoLeftish", 2, -0.3},
    {"StereoCentre", 2, 0.0}, {"StereoRight", 2, 1.0},  {"StereoRightish", 2, 0.6},
};

std::string gain(double value) {
  return "v" + std::to_string(value);
}

// sox's remix of the panning: output channel specifications for |channels| at |p|.
std::vector<std::string> remix_for(int channels, double p) {
  if (channels == 1)
    return {"remix", "1" + gain((1 - p) / 2), "1" + gain((1 + p) / 2)};
  if (p > 0)
    return {"remix", "1" + gain(1 - p), "1" + gain(p) + ",2"};
  return {"remix", "1,2" + gain(-p), "2" + gain(1 + p)};
}

// The samples of the buffers |pipeline| captured.
template <typename Sample>
std::vector<Sample> captured(const CapturePipeline &pipeline) {
  std::vector<Sample> samples;
  for (const auto &buffer : pipeline.buffers()) {
    const auto *data = reinterpret_cast<const Sample *>(PMF_BUFFER_DATA(buffer.get()));
    samples.insert(samples.end(), data, data + PMF_BUFFER_SIZE(buffer.get()) / sizeof(Sample));
  }
  return samples;
}

// Pans a sox tone of |channels| in |format| (S16 or F32) at |position| and through sox's
// remix; the two outputs. The two channels at |level| each: near full scale, integers
// saturate where the stereo channels add up.
template <typename Sample>
std::pair<std::vector<Sample>, std::vector<Sample>> pan_both_ways(const SampleFormat &format,
                                                                  int channels, double position,
                                                                  const char *level) {
  TempDir dir;
  const std::string in = dir.path("in.raw");
  const std::string want = dir.path("want.raw");
  const std::string encoding = format.is_float ? "floating-point" : "signed";
  const int bits = format.bytes * 8;
  std::vector<std::string> make{"-n"};
  for (const std::string &arg : raw_format(encoding, bits, 8000, channels))
    make.push_back(arg);
  make.insert(make.end(), {in, "synth", "0.25", "sine", "440", "sine", "660", "vol", level});
  std::vector<std::string> remix = raw_format(encoding, bits, 8000, channels);
  remix.push_back(in);
  for (const std::string &arg : raw_format(encoding, bits, 8000, 2))
    remix.push_back(arg);
  remix.push_back(want);
  for (const std::string &arg : remix_for(channels, position))
    remix.push_back(arg);
  if (!run_sox(make) || !run_sox(remix))
    return {};

  CapturePipeline pipeline("filesrc location=" + in + " blocksize=1000 ! " +
                           pmf::test::sample_caps_string(format, 8000, channels) +
                           " ! audiopanorama panorama=" + std::to_string(position));
  EXPECT_EQ(pipeline.play_to_end(), "");
  return {captured<Sample>(pipeline), read_raw<Sample>(want)};
}

class PanoramaCase : public testing::TestWithParam<PanCase> {};

TEST_P(PanoramaCase, S16MatchesSoxRemix) {
  const PanCase &c = GetParam();
  const auto [got, want] = pan_both_ways<gint16>(kSampleFormats[0], c.channels, c.position, "0.9");
  ASSERT_EQ(got.size(), 2000u * 2);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_LE(std::abs(got[i] - want[i]), 1) << i;
}

// Floats are not clipped: the levels stay below full scale for sox.
TEST_P(PanoramaCase, F32MatchesSoxRemix) {
  const PanCase &c = GetParam();
  const auto [got, want] = pan_both_ways<float>(kSampleFormats[2], c.channels, c.position, "0.45");
  ASSERT_EQ(got.size(), 2000u * 2);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], 1e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(Positions, PanoramaCase, testing::ValuesIn(kPanCases),
                         [](const testing::TestParamInfo<PanCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// A controller moves "panorama" along a line from left to right over a second: each 100 ms
// buffer is panned at the position of its start.
TEST(Panorama, FollowsItsController) {
  const std::string upstream = "audiotestsrc num-buffers=10 samplesperbuffer=800 volume=0.8 ! " +
                               pmf::test::sample_caps_string(kSampleFormats[0], 8000, 1);
  CapturePipeline plain(upstream);
  ASSERT_EQ(plain.play_to_end(), "");
  const std::vector<gint16> in = captured<gint16>(plain);
  ASSERT_EQ(in.size(), 8000u);

  CapturePipeline driven(upstream + " ! audiopanorama name=pan");
  ObjectRef<PmfController> controller(
      kAdopt, pmf_controller_new(G_OBJECT(driven.element("pan")), "panorama", nullptr));
  ASSERT_TRUE(controller);
  ObjectRef<PmfInterpolationControlSource> source(kAdopt, pmf_interpolation_control_source_new());
  ASSERT_TRUE(pmf_interpolation_control_source_set_interpolation_mode(source.get(),
                                                                      PMF_INTERPOLATE_LINEAR));
  ASSERT_TRUE(pmf_controller_set_control_source(controller.get(), "panorama",
                                                PMF_CONTROL_SOURCE(source.get())));
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_FLOAT);
  g_value_set_float(&value, -1.0f);
  ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(), 0, &value));
  g_value_set_float(&value, 1.0f);
  ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(), PMF_SECOND, &value));
  ASSERT_EQ(driven.play_to_end(), "");
  const std::vector<gint16> out = captured<gint16>(driven);
  ASSERT_EQ(out.size(), 2 * in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double p = -1.0 + 2.0 * static_cast<double>(i / 800) / 10.0;
    ASSERT_NEAR(out[2 * i], in[i] * (1 - p) / 2, 1.0) << i;
    ASSERT_NEAR(out[2 * i + 1], in[i] * (1 + p) / 2, 1.0) << i;
  }
}

TEST(Panorama, PropertyRangeAndControl) {
  ObjectRef<PmfElement> panorama(kAdopt, pmf_element_factory_make("audiopanorama", nullptr));
  ASSERT_TRUE(panorama);
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(panorama.get()), "panorama");
  ASSERT_NE(pspec, nullptr);
  EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(pspec)->minimum, -1.0f);
  EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(pspec)->maximum, 1.0f);
  EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(pspec)->default_value, 0.0f);
  EXPECT_TRUE(pspec->flags & PMF_PARAM_CONTROLLABLE);
}

}  // namespace
}  // namespace pmf::audiofx::test
