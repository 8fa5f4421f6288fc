// "audioiirfilter": the one-pole low-pass that its "rate-changed" handler sets up, on sox
// noise, equals sox's biquad with the same coefficients, in doubles and floats, with one
// "rate-changed" per run; coefficients changed mid-stream go on from the filter's state.
#include "tests/plugins-oskel/pmf/audiofx/filter_fixture.h"
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_harness.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pmf::audiofx::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::CheckedElement;
using pmf::test::TempDir;

// The pole of a one-pole low-pass with a 4000 Hz corner at |rate| (none at or below 8 kHz).
double pole_for(int rate) {
  return rate / 2 > 4000 ? std::exp(-2.0 * G_PI * 4000 / rate) : 0.0;
}

struct IirCase {
  const char *name;
  int rate;
  int bits;  // 64: doubles, 32: floats
  double tolerance;
};

const IirCase kIirCases[] = {
    {"F64At44100", 44100, 64, 1e-6},
    {"F64At8000", 8000, 64, 1e-6},
    {"F32At48000", 48000, 32, 1e-5},
};

class IirAgainstSox : public testing::TestWithParam<IirCase> {};

TEST_P(IirAgainstSox, OnePoleLowPassEqualsBiquad) {
  const IirCase &c = GetParam();
  TempDir dir;
  const std::string noise = dir.path("noise.raw");
  const std::string want_path = dir.path("want.raw");
  ASSERT_TRUE(make_noise(noise, c.rate, 2));
  const double x = pole_for(c.rate);
  std::vector<std::string> biquad = raw_format("floating-point", 64, c.rate, 2);
  biquad.push_back(noise);
  for (const std::string &arg : raw_format("floating-point", c.bits, c.rate, 2))
    biquad.push_back(arg);
  biquad.insert(biquad.end(), {want_path, "biquad", std::to_string(1 - x), "0", "0", "1",
                               std::to_string(-x), "0"});
  ASSERT_TRUE(run_sox(biquad));

  const pmf::test::SampleFormat &format = pmf::test::kSampleFormats[c.bits == 64 ? 3 : 2];
  CapturePipeline pipeline("filesrc location=" + noise + " blocksize=4096 ! " +
                           pmf::test::sample_caps_string(pmf::test::kSampleFormats[3], c.rate, 2) +
                           " ! audioconvert ! " + pmf::test::sample_caps_string(format, c.rate, 2) +
                           " ! audioiirfilter name=filter");
  RateWatch watch;
  watch.on_rate = [](PmfElement *filter, int rate) {
    const double pole = pole_for(rate);
    set_coefficients(filter, "a", {1 - pole});
    set_coefficients(filter, "b", {pole});
  };
  watch.connect(pipeline.element("filter"));
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(watch.rates, std::vector<int>{c.rate});

  const std::vector<double> got =
      c.bits == 64 ? captured_samples<double>(pipeline) : captured_samples<float>(pipeline);
  std::vector<double> want;
  if (c.bits == 64) {
    want = read_raw<double>(want_path);
  } else {
    const std::vector<float> floats = read_raw<float>(want_path);
    want.assign(floats.begin(), floats.end());
  }
  ASSERT_EQ(got.size(), static_cast<std::size_t>(c.rate));  // half a second of two channels
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], c.tolerance) << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, IirAgainstSox, testing::ValuesIn(kIirCases),
                         [](const testing::TestParamInfo<IirCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// The recursion over |input| with |a| and |b| for the first |switch_at| samples and |a2|,
// |b2| after, state carried over.
std::vector<double> recursion(const std::vector<double> &input, std::size_t switch_at,
                              const std::vector<double> &a, const std::vector<double> &b,
                              const std::vector<double> &a2, const std::vector<double> &b2) {
  std::vector<double> output;
  for (std::size_t n = 0; n < input.size(); ++n) {
    const auto &an = n < switch_at ? a : a2;
    const auto &bn = n < switch_at ? b : b2;
    double y = 0;
    for (std::size_t i = 0; i < an.size() && i <= n; ++i)
      y += an[i] * input[n - i];
    for (std::size_t j = 0; j < bn.size() && j < n; ++j)
      y += bn[j] * output[n - 1 - j];
    output.push_back(y);
  }
  return output;
}

// The state carries over: the first output after the change weighs the last input and
// output before it.
TEST(IirFilter, CoefficientsChangedMidStreamKeepTheState) {
  CheckedElement filter("audioiirfilter");
  set_coefficients(filter.element(), "a", {0.5, 0.25});
  set_coefficients(filter.element(), "b", {0.4});
  std::vector<double> input(400);
  for (std::size_t n = 0; n < input.size(); ++n)
    input[n] = std::sin(0.05 * static_cast<double>(n)) + (n % 7 == 0 ? 0.3 : 0.0);
  CapsRef caps(kAdopt, pmf_caps_from_string(mono_f64_caps(8000).c_str()));
  const auto *bytes = reinterpret_cast<const guint8 *>(input.data());
  ASSERT_EQ(filter.push(bytes, 200 * sizeof(double), caps.get()), PMF_FLOW_OK);
  set_coefficients(filter.element(), "a", {0.3});
  set_coefficients(filter.element(), "b", {-0.6});
  ASSERT_EQ(filter.push(bytes + 200 * sizeof(double), 200 * sizeof(double), caps.get()),
            PMF_FLOW_OK);
  EXPECT_EQ(get_coefficients(filter.element(), "b"), (std::vector<double>{-0.6}));

  const std::vector<double> got = doubles_of(filter.output());
  const std::vector<double> want = recursion(input, 200, {0.5, 0.25}, {0.4}, {0.3}, {-0.6});
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], 1e-12) << i;
}

// Without coefficients the signal passes as it is.
TEST(IirFilter, DefaultsLeaveTheSignal) {
  CheckedElement filter("audioiirfilter");
  const std::vector<double> input{0.5, -0.25, 0.125, 1.0};
  CapsRef caps(kAdopt, pmf_caps_from_string(mono_f64_caps(8000).c_str()));
  ASSERT_EQ(filter.push(reinterpret_cast<const guint8 *>(input.data()),
                        input.size() * sizeof(double), caps.get()),
            PMF_FLOW_OK);
  EXPECT_EQ(doubles_of(filter.output()), input);
}

}  // namespace
}  // namespace pmf::audiofx::test
