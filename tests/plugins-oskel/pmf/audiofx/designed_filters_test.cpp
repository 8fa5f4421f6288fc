// The designed filters against scipy on sox noise in doubles: "audiocheblimit" and
// "audiochebband" (each type and mode, 4 and 8 poles) equal scipy's cheby1 / cheby2 sections;
// "audiowsinclimit" and "audiowsincband" (each mode and window, kernels short enough to
// convolve directly and long enough for the FFT) equal scipy's firwin kernel convolved, the
// output as long as the input and in line with it.
#include "tests/plugins-oskel/pmf/audiofx/filter_fixture.h"
#include "tests/plugins-oskel/pmf/audiofx/scipy_reference.h"
#include "tests/support/pmf_test_audio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::audiofx::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::TempDir;

constexpr int kRate = 44100;
constexpr int kChannels = 2;

struct DesignCase {
  const char *name;
  const char *element;  // launch description of the filter
  const char *kind;     // "sos" or "fir"
  const char *design;   // scipy.signal expression
};

const DesignCase kDesignCases[] = {
    {"Cheb1Low4", "audiocheblimit type=1 mode=low-pass poles=4 ripple=0.5 cutoff=2000", "sos",
     "signal.cheby1(4, 0.5, 2000, 'lowpass', fs=44100, output='sos')"},
    {"Cheb1High8", "audiocheblimit type=1 mode=high-pass poles=8 ripple=1 cutoff=3000", "sos",
     "signal.cheby1(8, 1, 3000, 'highpass', fs=44100, output='sos')"},
    {"Cheb2Low8", "audiocheblimit type=2 mode=low-pass poles=8 ripple=40 cutoff=5000", "sos",
     "signal.cheby2(8, 40, 5000, 'lowpass', fs=44100, output='sos')"},
    {"Cheb2High4", "audiocheblimit type=2 mode=high-pass poles=4 ripple=30 cutoff=800", "sos",
     "signal.cheby2(4, 30, 800, 'highpass', fs=44100, output='sos')"},
    {"Cheb1BandPass4",
     "audiochebband type=1 mode=band-pass poles=4 ripple=0.5 lower-frequency=1000 "
     "upper-frequency=4000",
     "sos", "signal.cheby1(2, 0.5, [1000, 4000], 'bandpass', fs=44100, output='sos')"},
    {"Cheb1BandReject8",
     "audiochebband type=1 mode=band-reject poles=8 ripple=0.25 lower-frequency=2000 "
     "upper-frequency=6000",
     "sos", "signal.cheby1(4, 0.25, [2000, 6000], 'bandstop', fs=44100, output='sos')"},
    {"Cheb2BandPass8",
     "audiochebband type=2 mode=band-pass poles=8 ripple=40 lower-frequency=500 "
     "upper-frequency=3000",
     "sos", "signal.cheby2(4, 40, [500, 3000], 'bandpass', fs=44100, output='sos')"},
    {"Cheb2BandReject4",
     "audiochebband type=2 mode=band-reject poles=4 ripple=30 lower-frequency=1000 "
     "upper-frequency=2000",
     "sos", "signal.cheby2(2, 30, [1000, 2000], 'bandstop', fs=44100, output='sos')"},
    {"WsincLowHammingDirect", "audiowsinclimit mode=low-pass window=hamming length=31 cutoff=3000",
     "fir", "signal.firwin(31, 3000, window='hamming', pass_zero=True, fs=44100)"},
    {"WsincHighBlackmanFft",
     "audiowsinclimit mode=high-pass window=blackman length=1001 cutoff=5000", "fir",
     "signal.firwin(1001, 5000, window='blackman', pass_zero=False, fs=44100)"},
    {"WsincEvenLengthTakenOdd",
     "audiowsinclimit mode=low-pass window=hamming length=100 "
     "cutoff=8000",
     "fir", "signal.firwin(101, 8000, window='hamming', pass_zero=True, fs=44100)"},
    {"WsincBandPassHamming",
     "audiowsincband mode=band-pass window=hamming length=201 lower-frequency=1000 "
     "upper-frequency=3000",
     "fir", "signal.firwin(201, [1000, 3000], window='hamming', pass_zero=False, fs=44100)"},
    {"WsincBandRejectBlackman",
     "audiowsincband mode=band-reject window=blackman length=51 lower-frequency=2000 "
     "upper-frequency=7000",
     "fir", "signal.firwin(51, [2000, 7000], window='blackman', pass_zero=True, fs=44100)"},
};

class DesignedFilter : public testing::TestWithParam<DesignCase> {};

TEST_P(DesignedFilter, EqualsScipy) {
  const DesignCase &c = GetParam();
  TempDir dir;
  const std::string noise = dir.path("noise.raw");
  const std::string want_path = dir.path("want.raw");
  ASSERT_TRUE(make_noise(noise, kRate, kChannels));
  ASSERT_TRUE(scipy_filter(noise, want_path, kChannels, c.kind, c.design));

  CapturePipeline pipeline(
      "filesrc location=" + noise + " blocksize=4096 ! " +
      pmf::test::sample_caps_string(pmf::test::kSampleFormats[3], kRate, kChannels) + " ! " +
      c.element);
  ASSERT_EQ(pipeline.play_to_end(), "");
  const std::vector<double> got = captured_samples<double>(pipeline);
  const std::vector<double> want = read_raw<double>(want_path);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kRate));  // half a second of two channels
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], 1e-6) << i;

  // In line with the input: the first buffer starts where the input did.
  const auto buffers = pipeline.buffers();
  ASSERT_FALSE(buffers.empty());
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers.front().get()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Designs, DesignedFilter, testing::ValuesIn(kDesignCases),
                         [](const testing::TestParamInfo<DesignCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace pmf::audiofx::test
