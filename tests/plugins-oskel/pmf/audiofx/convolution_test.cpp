// The shared convolution over memory: kernels long enough to go through the FFT give plain
// convolution of the whole signal whatever the block sizes, per channel, across a kernel
// change (the history carries over) and after a reset (silence before).
#include "plugins-oskel/pmf/audiofx/convolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace pmf::audiofx::test {
namespace {

// y[n] = sum h[k] x[n - k] of channel |c| of |channels| interleaved, |h| switching from
// |first| to |second| at frame |switch_at|. The second kernel sees the history the first kept
// (its length minus one samples) and silence before.
double reference(const std::vector<double> &x, int channels, int c, std::size_t n,
                 std::size_t switch_at, const std::vector<double> &first,
                 const std::vector<double> &second) {
  const bool switched = n >= switch_at;
  const std::vector<double> &h = switched ? second : first;
  const std::size_t oldest = switched ? switch_at - std::min(switch_at, first.size() - 1) : 0;
  double sum = 0.0;
  for (std::size_t k = 0; k < h.size() && k <= n && n - k >= oldest; ++k)
    sum += h[k] * x[(n - k) * channels + c];
  return sum;
}

std::vector<double> test_signal(std::size_t samples) {
  std::vector<double> x(samples);
  for (std::size_t i = 0; i < samples; ++i)
    x[i] = std::sin(0.013 * i) + 0.3 * std::cos(0.71 * i * i);
  return x;
}

std::vector<double> test_kernel(std::size_t taps, double phase) {
  std::vector<double> h(taps);
  for (std::size_t k = 0; k < taps; ++k)
    h[k] = std::cos(phase + 0.1 * k) / (1.0 + k);
  return h;
}

struct ConvolutionCase {
  const char *name;
  std::size_t first_taps;
  std::size_t second_taps;
};

const ConvolutionCase kCases[] = {
    {"LongKernels", 301, 1001},
    {"DirectToFft", 17, Convolver::kFftKernelLength},
    {"FftToDirect", 257, 3},
};

class ConvolverBlocks : public testing::TestWithParam<ConvolutionCase> {};

TEST_P(ConvolverBlocks, UnevenBlocksAndKernelChangeEqualPlainConvolution) {
  const ConvolutionCase &c = GetParam();
  constexpr int kChannels = 2;
  const std::vector<double> x = test_signal(6000 * kChannels);
  const std::vector<double> first = test_kernel(c.first_taps, 0.0);
  const std::vector<double> second = test_kernel(c.second_taps, 1.0);
  Convolver convolver;
  convolver.set_channels(kChannels);
  convolver.set_kernel(first);
  std::vector<double> y(x.size());
  const std::size_t blocks[] = {1, 999, 500, 37, 2500, 1963};
  std::size_t frame = 0;
  constexpr std::size_t kSwitchAt = 1500;
  for (std::size_t block : blocks) {
    if (frame == kSwitchAt)
      convolver.set_kernel(second);
    convolver.process(x.data() + frame * kChannels, y.data() + frame * kChannels, block);
    frame += block;
  }
  ASSERT_EQ(frame, 6000u);
  ASSERT_EQ(convolver.kernel(), second);
  for (std::size_t n = 0; n < frame; ++n)
    for (int ch = 0; ch < kChannels; ++ch)
      ASSERT_NEAR(y[n * kChannels + ch], reference(x, kChannels, ch, n, kSwitchAt, first, second),
                  1e-11)
          << n << " " << ch;
}

INSTANTIATE_TEST_SUITE_P(Kernels, ConvolverBlocks, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ConvolutionCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// After a reset the next block convolves as if silence came before it.
TEST(Convolver, ResetForgetsTheHistory) {
  const std::vector<double> h = test_kernel(200, 0.5);
  const std::vector<double> x = test_signal(500);
  Convolver used, fresh;
  for (Convolver *convolver : {&used, &fresh}) {
    convolver->set_channels(1);
    convolver->set_kernel(h);
  }
  std::vector<double> scratch(500), got(500), want(500);
  used.process(x.data(), scratch.data(), 500);
  used.reset();
  used.process(x.data(), got.data(), 500);
  fresh.process(x.data(), want.data(), 500);
  for (std::size_t n = 0; n < 500; ++n)
    ASSERT_NEAR(got[n], want[n], 1e-12) << n;
}

}  // namespace
}  // namespace pmf::audiofx::test
