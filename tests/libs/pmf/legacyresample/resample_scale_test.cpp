// The reference method's fast paths (input pulled per computation, tabulated weights between
// integer rates, one sine per frame otherwise) against the method written out plainly: one
// frame pulled at a time into the history and the kernel evaluated at every tap.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <pmf/legacyresample/resample.h>

namespace {

// The reference method, frame by frame and tap by tap, on a whole mono signal given at once.
template <typename T>
std::vector<double> plain_reference(const std::vector<T> &input, double i_rate, double o_rate,
                                    int taps, bool is_float) {
  const double i_inc = o_rate / i_rate, o_inc = i_rate / o_rate;
  double i_start = -i_inc * taps;
  std::vector<double> history(taps, 0.0);
  std::vector<double> out;
  std::size_t next = 0;
  while (true) {
    double midpoint = i_start + (taps - 1) * 0.5 * i_inc;
    while (midpoint < -0.5 * i_inc) {
      if (next == input.size())
        return out;
      history.erase(history.begin());
      history.push_back(static_cast<double>(input[next++]));
      i_start += i_inc;
      midpoint += i_inc;
    }
    double acc = 0.0;
    for (int j = 0; j < taps; j++)
      acc += resample_sinc_window((i_start + j * i_inc) * o_inc, 0.5 * taps, 1.0) * history[j];
    out.push_back(is_float ? acc : std::nearbyint(CLAMP(acc, -32768.0, 32767.0)));
    i_start -= 1.0;
  }
}

template <typename T>
std::vector<double> library(const std::vector<T> &input, double i_rate, double o_rate, int taps,
                            ResampleFormat format, std::size_t piece) {
  resample_init();
  std::unique_ptr<ResampleState, void (*)(ResampleState *)> r(resample_new(), resample_free);
  resample_set_format(r.get(), format);
  resample_set_n_channels(r.get(), 1);
  resample_set_input_rate(r.get(), i_rate);
  resample_set_output_rate(r.get(), o_rate);
  resample_set_filter_length(r.get(), taps);
  std::vector<double> out;
  for (std::size_t pos = 0; pos < input.size(); pos += piece) {
    const std::size_t n = std::min(piece, input.size() - pos);
    resample_add_input_data(r.get(), const_cast<T *>(input.data() + pos),
                            static_cast<int>(n * sizeof(T)), nullptr, nullptr);
    std::vector<T> chunk(resample_get_output_size(r.get()) / sizeof(T));
    const int written =
        resample_get_output_data(r.get(), chunk.data(), static_cast<int>(chunk.size() * sizeof(T)));
    out.insert(out.end(), chunk.begin(), chunk.begin() + written / static_cast<int>(sizeof(T)));
  }
  return out;
}

struct Rates {
  const char *name;
  double i_rate, o_rate;
  int taps;
};

class FastPaths : public ::testing::TestWithParam<Rates> {};

TEST_P(FastPaths, AgreeWithTheKernelEvaluatedAtEveryTap) {
  const Rates &rates = GetParam();
  std::vector<double> input(6000);
  std::vector<gint16> input16(input.size());
  for (std::size_t i = 0; i < input.size(); i++) {
    input[i] = 0.6 * std::sin(0.031 * double(i)) + 0.3 * std::sin(1.7 * double(i));
    input16[i] = static_cast<gint16>(std::lrint(input[i] * 32767.0));
  }
  for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(1000)}) {
    SCOPED_TRACE(piece);
    const std::vector<double> expected =
        plain_reference(input, rates.i_rate, rates.o_rate, rates.taps, true);
    const std::vector<double> got =
        library(input, rates.i_rate, rates.o_rate, rates.taps, RESAMPLE_FORMAT_F64, piece);
    // The size arithmetic may leave the last frames for a later call.
    ASSERT_LE(got.size(), expected.size());
    ASSERT_GT(got.size(), expected.size() * 9 / 10);
    for (std::size_t k = 0; k < got.size(); k++) {
      ASSERT_NEAR(got[k], expected[k], 1e-12) << "frame " << k;
    }

    // Integer output rounds the same sums: only a sum within rounding of a half step may
    // come out one step apart.
    const std::vector<double> expected16 =
        plain_reference(input16, rates.i_rate, rates.o_rate, rates.taps, false);
    const std::vector<double> got16 =
        library(input16, rates.i_rate, rates.o_rate, rates.taps, RESAMPLE_FORMAT_S16, piece);
    ASSERT_LE(got16.size(), expected16.size());
    std::size_t off_by_one = 0;
    for (std::size_t k = 0; k < got16.size(); k++) {
      ASSERT_LE(std::fabs(got16[k] - expected16[k]), 1.0) << "frame " << k;
      off_by_one += got16[k] != expected16[k];
    }
    EXPECT_LE(off_by_one, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(RatePairs, FastPaths,
                         ::testing::Values(Rates{"Up44100To48000", 44100, 48000, 16},
                                           Rates{"Down48000To44100", 48000, 44100, 16},
                                           Rates{"Down96000To8000", 96000, 8000, 64},
                                           Rates{"Up8000To96000OddTaps", 8000, 96000, 7},
                                           Rates{"EqualRates", 32000, 32000, 16},
                                           Rates{"CoprimeRatesWithoutTable", 44100, 47999, 16},
                                           Rates{"FractionalRate", 44100, 44100.5, 32}),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
