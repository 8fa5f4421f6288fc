// "audioresample" in real pipelines: a 1 kHz sine from 44.1 kHz to 48 kHz and back down to
// 8 kHz in each sample format, with the output's length, times and signal-to-noise ratio
// (what is left after the best-fitting 1 kHz sine is taken out) held beside sox's resampling
// of the same samples; its module and factory.
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace pmf::audioresample::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::kSampleFormats;
using pmf::test::read_sample;
using pmf::test::SampleFormat;

constexpr int kInRate = 44100;
constexpr double kTone = 1000.0;

// The ratio, in dB, of the best-fitting |tone| sine in |x| (at |rate|) to what is left, over
// the middle of the signal (the filter's run-in and run-out left out).
double snr_db(const std::vector<double> &x, int rate) {
  const std::size_t from = x.size() / 8, to = x.size() - x.size() / 8;
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double s = std::sin(2 * M_PI * kTone * i / rate),
                 c = std::cos(2 * M_PI * kTone * i / rate);
    ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double signal = 0, noise = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double fit =
        a * std::sin(2 * M_PI * kTone * i / rate) + b * std::cos(2 * M_PI * kTone * i / rate);
    signal += fit * fit;
    noise += (x[i] - fit) * (x[i] - fit);
  }
  return 10 * std::log10(signal / noise);
}

std::vector<double> samples_of(const CapturePipeline &pipeline, const SampleFormat &format) {
  std::vector<double> samples;
  for (const auto &buffer : pipeline.buffers())
    for (guint at = 0; at < PMF_BUFFER_SIZE(buffer.get()); at += format.bytes)
      samples.push_back(read_sample(format, PMF_BUFFER_DATA(buffer.get()) + at));
  return samples;
}

// sox's resampling of a 16-bit mono file of |in| to |rate|, as doubles; empty without sox.
std::vector<double> sox_resample(const std::vector<double> &in, int rate) {
  pmf::test::TempDir dir;
  const std::string raw_in = dir.path() + "/in.raw", raw_out = dir.path() + "/out.raw";
  {
    std::ofstream out(raw_in, std::ios::binary);
    for (double v : in) {
      const auto s = static_cast<gint16>(std::lrint(v * 32767));
      out.write(reinterpret_cast<const char *>(&s), 2);
    }
  }
  const std::string command = "sox -q -t raw -r 44100 -e signed -b 16 -c 1 " + raw_in +
                              " -t raw -e signed -b 16 " + raw_out + " rate " +
                              std::to_string(rate) + " 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    return {};
  std::ifstream file(raw_out, std::ios::binary);
  std::vector<double> out;
  gint16 s;
  while (file.read(reinterpret_cast<char *>(&s), 2))
    out.push_back(s / 32767.0);
  return out;
}

class ResampleFormat : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ResampleFormat, KeepsTheSineAsSoxDoes) {
  const SampleFormat &format = kSampleFormats[std::get<0>(GetParam())];
  const int out_rate = std::get<1>(GetParam());
  const std::string source =
      "audiotestsrc num-buffers=10 samplesperbuffer=4410 wave=sine "
      "freq=1000 volume=0.5 ! " +
      pmf::test::sample_caps_string(format, kInRate, 1);
  CapturePipeline plain(source);
  CapturePipeline resampled(source + " ! audioresample",
                            pmf::test::sample_caps(format, out_rate, 1).get());
  ASSERT_EQ(plain.play_to_end(), "");
  ASSERT_EQ(resampled.play_to_end(), "");
  const std::vector<double> in = samples_of(plain, format);
  const std::vector<double> out = samples_of(resampled, format);
  // One second in, one second out, give or take the filter's length.
  EXPECT_NEAR(double(out.size()), double(out_rate), 64.0);
  const auto buffers = resampled.buffers();
  ASSERT_FALSE(buffers.empty());
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers.front().get()), 0u);
  const double ours = snr_db(out, out_rate);
  const std::vector<double> reference = sox_resample(in, out_rate);
  if (reference.empty())
    GTEST_SKIP() << "sox is not installed";
  const double sox = snr_db(reference, out_rate);
  // The legacy filter is short: it keeps the tone 60 dB above its error, where sox's long
  // filter reaches the 16-bit floor.
  EXPECT_GT(ours, 60.0) << "sox: " << sox;
  EXPECT_GT(sox, ours - 40.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, ResampleFormat,
                         testing::Combine(testing::Range(0, 4), testing::Values(48000, 8000)),
                         [](const testing::TestParamInfo<std::tuple<int, int>> &p) {
                           return std::string(kSampleFormats[std::get<0>(p.param)].name) + "_" +
                                  std::to_string(std::get<1>(p.param));
                         });

TEST(AudioResample, ModuleRegistersThePrimaryFactory) {
  ObjectRef<PmfElementFactory> factory(kAdopt, pmf_element_factory_find("audioresample"));
  ASSERT_TRUE(factory);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory.get())),
            static_cast<guint>(PMF_RANK_PRIMARY));
}

}  // namespace
}  // namespace pmf::audioresample::test
