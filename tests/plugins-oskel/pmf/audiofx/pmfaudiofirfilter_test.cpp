// "audiofirfilter": a 32-tap kernel set by its "rate-changed" handler with a latency of half
// its length, on sox noise, equals plain convolution moved by the latency, output as long as
// the input; times and offsets follow the input's through the dropped start and the drained
// tail; a kernel changed mid-stream convolves the history with the new kernel.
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

// A 32-tap band-pass (windowed sinc difference) centred on its middle.
std::vector<double> band_pass_kernel(int rate) {
  std::vector<double> kernel(32);
  const double low = 1000.0 / rate, high = 3000.0 / rate;
  for (int i = 0; i < 32; ++i) {
    const double t = i - 16;
    const double sinc_high = t == 0 ? 2 * high : std::sin(2 * G_PI * high * t) / (G_PI * t);
    const double sinc_low = t == 0 ? 2 * low : std::sin(2 * G_PI * low * t) / (G_PI * t);
    kernel[i] = (sinc_high - sinc_low) * (0.54 - 0.46 * std::cos(2 * G_PI * i / 32));
  }
  return kernel;
}

// Plain convolution of channel |c| of |channels| interleaved in |input| with |kernel|, as
// long as the input plus the kernel's tail.
std::vector<double> convolve(const std::vector<double> &input, int channels, int c,
                             const std::vector<double> &kernel) {
  const std::size_t frames = input.size() / channels;
  std::vector<double> output(frames + kernel.size() - 1, 0.0);
  for (std::size_t n = 0; n < output.size(); ++n)
    for (std::size_t k = 0; k < kernel.size(); ++k)
      if (n >= k && n - k < frames)
        output[n] += kernel[k] * input[(n - k) * channels + c];
  return output;
}

struct FirCase {
  const char *name;
  int bits;  // 64: doubles, 32: floats
  double tolerance;
};

const FirCase kFirCases[] = {{"F64", 64, 1e-9}, {"F32", 32, 1e-5}};

class FirAgainstConvolution : public testing::TestWithParam<FirCase> {};

TEST_P(FirAgainstConvolution, KernelFromRateChangedWithLatency) {
  const FirCase &c = GetParam();
  TempDir dir;
  const std::string noise = dir.path("noise.raw");
  ASSERT_TRUE(make_noise(noise, 44100, 2));
  const pmf::test::SampleFormat &format = pmf::test::kSampleFormats[c.bits == 64 ? 3 : 2];
  CapturePipeline pipeline("filesrc location=" + noise + " blocksize=4000 ! " +
                           pmf::test::sample_caps_string(pmf::test::kSampleFormats[3], 44100, 2) +
                           " ! audioconvert ! " + pmf::test::sample_caps_string(format, 44100, 2) +
                           " ! audiofirfilter name=filter");
  RateWatch watch;
  watch.on_rate = [](PmfElement *filter, int rate) {
    set_coefficients(filter, "kernel", band_pass_kernel(rate));
    g_object_set(filter, "latency", gint64{16}, nullptr);
  };
  watch.connect(pipeline.element("filter"));
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(watch.rates, std::vector<int>{44100});

  std::vector<double> input = read_raw<double>(noise);
  if (c.bits == 32)
    for (double &sample : input)
      sample = static_cast<float>(sample);
  const std::vector<double> got =
      c.bits == 64 ? captured_samples<double>(pipeline) : captured_samples<float>(pipeline);
  ASSERT_EQ(got.size(), input.size());
  const std::vector<double> kernel = band_pass_kernel(44100);
  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<double> want = convolve(input, 2, channel, kernel);
    for (std::size_t n = 0; n < got.size() / 2; ++n)
      ASSERT_NEAR(got[n * 2 + channel], want[n + 16], c.tolerance) << channel << " " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FirAgainstConvolution, testing::ValuesIn(kFirCases),
                         [](const testing::TestParamInfo<FirCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// Four buffers from one second on at 8 kHz through a latency of 100 samples: the output starts
// at one second, runs on without gaps and ends with the input at 1.5 s, offsets alike.
TEST(FirFilter, TimesAndLengthFollowTheInput) {
  CheckedElement filter("audiofirfilter");
  std::vector<double> kernel(201, 0.0);
  kernel[100] = 1.0;  // a pure delay of 100 samples
  set_coefficients(filter.element(), "kernel", kernel);
  g_object_set(filter.element(), "latency", gint64{100}, nullptr);
  CapsRef caps(kAdopt, pmf_caps_from_string(mono_f64_caps(8000).c_str()));
  std::vector<double> input(4000);
  for (std::size_t n = 0; n < input.size(); ++n)
    input[n] = static_cast<double>(n) / 4000.0;
  for (int i = 0; i < 4; ++i) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(1000 * sizeof(double));
    std::memcpy(PMF_BUFFER_DATA(buffer), input.data() + i * 1000, 1000 * sizeof(double));
    pmf_buffer_set_caps(buffer, caps.get());
    PMF_BUFFER_TIMESTAMP(buffer) = PMF_SECOND + i * PMF_SECOND / 8;
    PMF_BUFFER_DURATION(buffer) = PMF_SECOND / 8;
    PMF_BUFFER_OFFSET(buffer) = 8000 + i * 1000;
    PMF_BUFFER_OFFSET_END(buffer) = 8000 + (i + 1) * 1000;
    ASSERT_EQ(pmf_pad_push(filter.src(), buffer), PMF_FLOW_OK);
  }
  ASSERT_TRUE(pmf_pad_push_event(filter.src(), pmf_event_new_eos()));

  const std::vector<PmfBuffer *> out = filter.output();
  ASSERT_FALSE(out.empty());
  PmfClockTime next = PMF_SECOND;
  guint64 next_offset = 8000;
  for (PmfBuffer *buffer : out) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), next);
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), next_offset);
    next = PMF_BUFFER_TIMESTAMP(buffer) + PMF_BUFFER_DURATION(buffer);
    next_offset = PMF_BUFFER_OFFSET_END(buffer);
  }
  EXPECT_EQ(next, PMF_SECOND + PMF_SECOND / 2);
  EXPECT_EQ(next_offset, 12000u);
  // The delay and the dropped latency cancel: the output is the input.
  expect_near_all(doubles_of(out), input, 1e-12);
}

// Input shorter than the latency still comes out whole, from the drained tail.
TEST(FirFilter, InputShorterThanTheLatency) {
  CheckedElement filter("audiofirfilter");
  std::vector<double> kernel(101, 0.0);
  kernel[50] = 1.0;
  set_coefficients(filter.element(), "kernel", kernel);
  g_object_set(filter.element(), "latency", gint64{50}, nullptr);
  CapsRef caps(kAdopt, pmf_caps_from_string(mono_f64_caps(8000).c_str()));
  const std::vector<double> input{0.1, 0.2, 0.3, 0.4, 0.5};
  ASSERT_EQ(filter.push(reinterpret_cast<const guint8 *>(input.data()),
                        input.size() * sizeof(double), caps.get(), 0),
            PMF_FLOW_OK);
  EXPECT_TRUE(filter.output().empty());
  ASSERT_TRUE(pmf_pad_push_event(filter.src(), pmf_event_new_eos()));
  expect_near_all(doubles_of(filter.output()), input, 1e-12);
}

// The new kernel weighs the last sample before the change too.
TEST(FirFilter, KernelChangedMidStreamUsesTheHistory) {
  CheckedElement filter("audiofirfilter");
  const std::vector<double> first{0.5, 0.5};
  const std::vector<double> second{0.9, -0.3};
  set_coefficients(filter.element(), "kernel", first);
  CapsRef caps(kAdopt, pmf_caps_from_string(mono_f64_caps(8000).c_str()));
  std::vector<double> input(64);
  for (std::size_t n = 0; n < input.size(); ++n)
    input[n] = std::cos(0.3 * static_cast<double>(n));
  const auto *bytes = reinterpret_cast<const guint8 *>(input.data());
  ASSERT_EQ(filter.push(bytes, 32 * sizeof(double), caps.get()), PMF_FLOW_OK);
  set_coefficients(filter.element(), "kernel", second);
  ASSERT_EQ(filter.push(bytes + 32 * sizeof(double), 32 * sizeof(double), caps.get()), PMF_FLOW_OK);
  EXPECT_EQ(get_coefficients(filter.element(), "kernel"), second);

  const std::vector<double> got = doubles_of(filter.output());
  const std::vector<double> before = convolve(input, 1, 0, first);
  const std::vector<double> after = convolve(input, 1, 0, second);
  ASSERT_EQ(got.size(), 64u);
  for (std::size_t n = 0; n < 64; ++n)
    ASSERT_NEAR(got[n], n < 32 ? before[n] : after[n], 1e-12) << n;
}

}  // namespace
}  // namespace pmf::audiofx::test
