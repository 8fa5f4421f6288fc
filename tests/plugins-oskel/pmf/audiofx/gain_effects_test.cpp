// The sample-by-sample effects: "audioamplify" equals sox's vol for gains 0.5 and 3 on 16-bit
// noise, and each clipping method treats overflows its own way in integers and floats;
// "audioinvert" follows x (1 - 2 degree); "audiodynamic"'s level curve follows its mode and
// knee, the sign kept; a property changed between two buffers applies from the second.
#include "tests/plugins-oskel/pmf/audiofx/filter_fixture.h"
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_harness.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace pmf::audiofx::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::CheckedElement;
using pmf::test::kSampleFormats;
using pmf::test::TempDir;

// Feeds known samples to the gain elements and checks the result against sox, a formula or tables
// of expected levels. The common path is run_mono, which pushes one mono buffer through a
// CheckedElement and returns only what that push produced, so a test can call it again on the same
// element after changing a property or the sample format. The sox comparison instead plays a noise
// file through a whole pipeline.
constexpr int kRate = 8000;

// Pushes |input| as one mono buffer of |Sample|s (S16 or F32) through |element| and returns
// what came out.
template <typename Sample>
std::vector<Sample> run_mono(CheckedElement &element, const std::vector<Sample> &input) {
  // The format is picked by sample size alone: two bytes select S16, anything else F32, so a
  // Sample of another type would be sent under the wrong caps.
  const auto &format = kSampleFormats[sizeof(Sample) == 2 ? 0 : 2];
  CapsRef caps(kAdopt,
               pmf_caps_from_string(pmf::test::sample_caps_string(format, kRate, 1).c_str()));
  // Buffers of earlier calls stay in the output list; counting them first keeps their samples out
  // of this call's result.
  const std::size_t before = element.output().size();
  EXPECT_EQ(element.push(reinterpret_cast<const guint8 *>(input.data()),
                         input.size() * sizeof(Sample), caps.get()),
            PMF_FLOW_OK);
  std::vector<Sample> out;
  const std::vector<PmfBuffer *> buffers = element.output();
  for (std::size_t i = before; i < buffers.size(); ++i) {
    const auto *data = reinterpret_cast<const Sample *>(PMF_BUFFER_DATA(buffers[i]));
    out.insert(out.end(), data, data + PMF_BUFFER_SIZE(buffers[i]) / sizeof(Sample));
  }
  return out;
}

class AmplifyAgainstSox : public testing::TestWithParam<const char *> {};

// Gain 3 overflows the noise, which sox clips as "clip" does.
TEST_P(AmplifyAgainstSox, S16EqualsVol) {
  const std::string gain = GetParam();
  TempDir dir;
  const std::string noise = dir.path("noise.raw");
  const std::string want_path = dir.path("want.raw");
  std::vector<std::string> make{"-n"};
  for (const std::string &arg : raw_format("signed", 16, kRate, 2))
    make.push_back(arg);
  make.insert(make.end(), {noise, "synth", "0.5", "whitenoise", "vol", "0.6"});
  ASSERT_TRUE(run_sox(make));
  // Raw files carry no header, so the format arguments are given twice, once before the input file
  // and once before the output file.
  std::vector<std::string> vol = raw_format("signed", 16, kRate, 2);
  vol.push_back(noise);
  for (const std::string &arg : raw_format("signed", 16, kRate, 2))
    vol.push_back(arg);
  vol.insert(vol.end(), {want_path, "vol", gain});
  ASSERT_TRUE(run_sox(vol));

  // A block of 3000 bytes is 750 whole frames of 4 bytes. The file's 16000 bytes thus arrive as
  // five full blocks and a last one of 1000 bytes.
  CapturePipeline pipeline("filesrc location=" + noise + " blocksize=3000 ! " +
                           pmf::test::sample_caps_string(kSampleFormats[0], kRate, 2) +
                           " ! audioamplify clipping-method=clip amplification=" + gain);
  ASSERT_EQ(pipeline.play_to_end(), "");
  std::vector<gint16> got;
  for (const auto &buffer : pipeline.buffers()) {
    const auto *data = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(buffer.get()));
    got.insert(got.end(), data, data + PMF_BUFFER_SIZE(buffer.get()) / 2);
  }
  const std::vector<gint16> want = read_raw<gint16>(want_path);
  // Half a second at 8000 Hz in two channels is 8000 samples; the fixed count also catches the
  // case where both files are empty.
  ASSERT_EQ(got.size(), 8000u);
  ASSERT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Gains, AmplifyAgainstSox, testing::Values("0.5", "3"),
                         [](const testing::TestParamInfo<const char *> &param_info) {
                           // The gains cannot serve as test names themselves, since googletest
                           // allows no dot in them.
                           return std::string(param_info.param) == "3" ? "Three" : "Half";
                         });

struct ClipCase {
  const char *method;
  std::vector<gint16> s16_out;  // of 20000, -20000, 1000 times 3
  std::vector<float> f32_out;   // of 0.5, -0.5, 0.25 times 3
};

// Three times 20000 is 60000. Clipping stops at 32767; wrap-negative comes back in from the other
// end, 60000 - 65536 = -5536; wrap-positive folds back at the limit, 2 * 32767 - 60000 = 5534, and
// for -60000, -65536 + 60000 = -5536. The floats do the same around 1: 1.5 becomes -0.5 or 0.5.
// With "none" floats may leave the range, but integers still saturate because 60000 does not fit
// in 16 bits.
const ClipCase kClipCases[] = {
    {"clip", {32767, -32768, 3000}, {1.0f, -1.0f, 0.75f}},
    {"wrap-negative", {-5536, 5536, 3000}, {-0.5f, 0.5f, 0.75f}},
    {"wrap-positive", {5534, -5536, 3000}, {0.5f, -0.5f, 0.75f}},
    {"none", {32767, -32768, 3000}, {1.5f, -1.5f, 0.75f}},
};

class AmplifyClipping : public testing::TestWithParam<ClipCase> {};

TEST_P(AmplifyClipping, OverflowsOfThreeTimes) {
  const ClipCase &c = GetParam();
  {
    CheckedElement amplify("audioamplify");
    pmf_util_set_object_arg(G_OBJECT(amplify.element()), "clipping-method", c.method);
    g_object_set(amplify.element(), "amplification", 3.0f, nullptr);
    EXPECT_EQ(run_mono<gint16>(amplify, {20000, -20000, 1000}), c.s16_out);
  }
  CheckedElement amplify("audioamplify");
  pmf_util_set_object_arg(G_OBJECT(amplify.element()), "clipping-method", c.method);
  g_object_set(amplify.element(), "amplification", 3.0f, nullptr);
  const std::vector<float> got = run_mono<float>(amplify, {0.5f, -0.5f, 0.25f});
  ASSERT_EQ(got.size(), c.f32_out.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_FLOAT_EQ(got[i], c.f32_out[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Methods, AmplifyClipping, testing::ValuesIn(kClipCases),
                         [](const testing::TestParamInfo<ClipCase> &param_info) {
                           std::string name = param_info.param.method;
                           // Hyphens are not allowed in googletest names, so "wrap-negative"
                           // becomes "wrapnegative".
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// y = x (1 - 2 degree): integers rounded half up, floats exact in float.
TEST(Invert, FollowsTheFormula) {
  // The small odd values of both signs land on halves at degree 0.25, and the two ends of the
  // range reach the clamp at degree 1.
  const std::vector<gint16> s16{0, 1, -1, 3, -3, 1000, 32767, -32768};
  const std::vector<float> f32{0.0f, 0.1f, -0.7f, 1.0f, -1.0f, 0.333f};
  for (const float degree : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) {
    // Computed from the float the property receives, since 0.8f is not exactly 0.8 and the
    // comparisons below allow no tolerance.
    const double factor = 1.0 - 2.0 * static_cast<double>(degree);
    CheckedElement invert("audioinvert");
    g_object_set(invert.element(), "degree", degree, nullptr);
    std::vector<gint16> want_s16;
    // At degree 0.25 the factor is 0.5: 3 gives 1.5 and rounds to 2, while -3 gives -1.5 and
    // rounds to -1. At degree 1, -32768 turns into 32768, which the clamp brings to 32767.
    for (gint16 x : s16)
      want_s16.push_back(
          static_cast<gint16>(std::clamp(std::floor(x * factor + 0.5), -32768.0, 32767.0)));
    EXPECT_EQ(run_mono<gint16>(invert, s16), want_s16) << degree;
    std::vector<float> want_f32;
    for (float x : f32)
      want_f32.push_back(static_cast<float>(x * factor));
    // The same element has just handled S16, so this also requires it to switch sample format
    // between buffers.
    EXPECT_EQ(run_mono<float>(invert, f32), want_f32) << degree;
  }
}

struct DynamicCase {
  const char *name;
  const char *mode;
  const char *knee;
  float ratio;
  std::vector<float> levels;  // of the input levels below
};

// Threshold 0.5 throughout; input levels 0, 0.2, 0.25, 0.4, 0.5, 0.75, 1.
const float kLevels[] = {0.0f, 0.2f, 0.25f, 0.4f, 0.5f, 0.75f, 1.0f};
// Hard knees apply the ratio to the distance from the threshold: the compressor gives 0.5 + 0.25 *
// 0.5 = 0.625 for 0.75, the expander 0.5 - 0.1 * 2 = 0.3 for 0.4, with results below zero held at
// 0. In the soft rows the slope moves gradually from 1 at the threshold to the ratio at the far
// end: 0.75 - 0.5 * 0.25² = 0.71875 for the compressor, 0.25 - 0.25² = 0.1875 for the expander.
const DynamicCase kDynamicCases[] = {
    {"CompressorHard",
     "compressor",
     "hard-knee",
     0.5f,
     {0.0f, 0.2f, 0.25f, 0.4f, 0.5f, 0.625f, 0.75f}},
    {"CompressorSoft",
     "compressor",
     "soft-knee",
     0.5f,
     {0.0f, 0.2f, 0.25f, 0.4f, 0.5f, 0.71875f, 0.875f}},
    {"ExpanderHard", "expander", "hard-knee", 2.0f, {0.0f, 0.0f, 0.0f, 0.3f, 0.5f, 0.75f, 1.0f}},
    {"ExpanderSoft",
     "expander",
     "soft-knee",
     2.0f,
     {0.0f, 0.11f, 0.1875f, 0.39f, 0.5f, 0.75f, 1.0f}},
};

class DynamicCurve : public testing::TestWithParam<DynamicCase> {};

TEST_P(DynamicCurve, FollowsModeAndKneeWithTheSignKept) {
  const DynamicCase &c = GetParam();
  CheckedElement dynamic("audiodynamic");
  pmf_util_set_object_arg(G_OBJECT(dynamic.element()), "mode", c.mode);
  pmf_util_set_object_arg(G_OBJECT(dynamic.element()), "characteristics", c.knee);
  g_object_set(dynamic.element(), "threshold", 0.5f, "ratio", c.ratio, nullptr);
  // Each level is followed by its negative, so level i comes back at 2 * i and its mirror at 2 * i
  // + 1.
  std::vector<float> ramp;
  for (float level : kLevels) {
    ramp.push_back(level);
    ramp.push_back(-level);
  }
  const std::vector<float> got = run_mono<float>(dynamic, ramp);
  ASSERT_EQ(got.size(), ramp.size());
  // Levels are matched to kLevels by index, so each row of the table needs one entry per input
  // level, in the same order.
  for (std::size_t i = 0; i < c.levels.size(); ++i) {
    EXPECT_NEAR(got[2 * i], c.levels[i], 1e-6) << kLevels[i];
    EXPECT_NEAR(got[2 * i + 1], -c.levels[i], 1e-6) << -kLevels[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, DynamicCurve, testing::ValuesIn(kDynamicCases),
                         [](const testing::TestParamInfo<DynamicCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// Integers go through the same curve at their full scale.
TEST(Dynamic, S16CompressesAtFullScale) {
  CheckedElement dynamic("audiodynamic");
  // Mode and knee stay at their defaults, and the expected values hold only if those are
  // compressor and hard knee. A ratio of 0 makes the curve flat above the threshold: half of 32767
  // is 16383.5, which rounds half up to 16384, and -16383.5 to -16383.
  g_object_set(dynamic.element(), "threshold", 0.5f, "ratio", 0.0f, nullptr);
  EXPECT_EQ(run_mono<gint16>(dynamic, {1000, 30000, -30000}),
            (std::vector<gint16>{1000, 16384, -16383}));
}

// A setting changed between two buffers applies from the second one.
TEST(GainEffects, PropertyChangedWhilePlayingTakesEffectOnTheNextBuffer) {
  CheckedElement amplify("audioamplify");
  g_object_set(amplify.element(), "amplification", 2.0f, nullptr);
  // The samples and gains here are powers of two, so the products are exact in float and can be
  // compared without a tolerance.
  EXPECT_EQ(run_mono<float>(amplify, {0.25f}), std::vector<float>{0.5f});
  g_object_set(amplify.element(), "amplification", 0.5f, nullptr);
  EXPECT_EQ(run_mono<float>(amplify, {0.25f}), std::vector<float>{0.125f});

  CheckedElement invert("audioinvert");
  // No degree has been set yet, so this also pins the default to leaving the signal unchanged.
  EXPECT_EQ(run_mono<float>(invert, {0.25f}), std::vector<float>{0.25f});
  g_object_set(invert.element(), "degree", 1.0f, nullptr);
  EXPECT_EQ(run_mono<float>(invert, {0.25f}), std::vector<float>{-0.25f});
}

}  // namespace
}  // namespace pmf::audiofx::test
