// Fast transform lengths, the transforms of the four sample types, transforms made and run on
// several threads at once, and the windows.

#include "tests/support/pmf_test_log.h"

#include <pmf/fft/pmffft.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace {

TEST(FftFastLength, IsTwiceTheNextNumberOfFactorsTwoThreeAndFive) {
  struct Case {
    gint n;
    gint length;
  };
  const Case cases[] = {{1, 2},
                        {2, 2},
                        {3, 4},
                        {7, 8},
                        {13, 16},
                        {100, 100},
                        {101, 108},
                        {1023, 1024},
                        {4097, 4320},
                        {1000000, 1000000},
                        {2000000000, 2000000000}};
  for (const Case &c : cases) {
    EXPECT_EQ(pmf_fft_next_fast_length(c.n), c.length) << "n = " << c.n;
  }
}

TEST(FftFastLength, LengthsWithoutAnAnswerAreRefused) {
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_fft_next_fast_length(0), 0));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_fft_next_fast_length(-5), 0));
  // The next fast size of half of this is 2^30, twice of which does not fit.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_fft_next_fast_length(G_MAXINT), 0));
}

// The transforms against a plain DFT, on lengths of every kind: powers of two, fast lengths
// with 3 and 5, and lengths with larger primes.
std::vector<std::complex<double>> dft(const std::vector<double> &x) {
  const std::size_t n = x.size();
  std::vector<std::complex<double>> out(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k)
    for (std::size_t i = 0; i < n; ++i)
      out[k] += x[i] * std::polar(1.0, -2.0 * G_PI * double(k * i % n) / double(n));
  return out;
}

std::vector<double> test_signal(int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i)] =
        0.5 * std::sin(0.3 * i) + 0.25 * std::cos(1.7 * i + 0.2) + (i % 3) * 0.05;
  return x;
}

TEST(FftTransforms, DoubleMatchesTheDefinitionAndInvertsTimesTheLength) {
  for (int n : {2, 4, 6, 10, 30, 44, 98, 128, 250, 482}) {
    const std::vector<double> x = test_signal(n);
    const std::vector<std::complex<double>> want = dft(x);
    PmfFFTF64 *forward = pmf_fft_f64_new(n, FALSE);
    std::vector<PmfFFTF64Complex> bins(static_cast<std::size_t>(n / 2 + 1));
    pmf_fft_f64_fft(forward, x.data(), bins.data());
    for (std::size_t k = 0; k < bins.size(); ++k) {
      EXPECT_NEAR(bins[k].r, want[k].real(), 1e-9) << n << " bin " << k;
      EXPECT_NEAR(bins[k].i, want[k].imag(), 1e-9) << n << " bin " << k;
    }
    PmfFFTF64 *inverse = pmf_fft_f64_new(n, TRUE);
    std::vector<double> back(static_cast<std::size_t>(n));
    pmf_fft_f64_inverse_fft(inverse, bins.data(), back.data());
    for (std::size_t i = 0; i < back.size(); ++i)
      EXPECT_NEAR(back[i], x[i] * n, 1e-9) << n << " sample " << i;
    pmf_fft_f64_free(forward);
    pmf_fft_f64_free(inverse);
  }
}

TEST(FftTransforms, SingleAndIntegerTypesScaleAsDocumented) {
  constexpr int n = 64;
  // A full-scale cosine at bin 8.
  std::vector<float> f32(n);
  std::vector<gint16> s16(n);
  std::vector<gint32> s32(n);
  for (int i = 0; i < n; ++i) {
    const double c = std::cos(2 * G_PI * 8 * i / n);
    f32[i] = static_cast<float>(c);
    s16[i] = static_cast<gint16>(std::lround(32767 * c));
    s32[i] = static_cast<gint32>(std::lround(2147483647.0 * c));
  }
  PmfFFTF32 *f = pmf_fft_f32_new(n, FALSE);
  std::vector<PmfFFTF32Complex> fb(n / 2 + 1);
  pmf_fft_f32_fft(f, f32.data(), fb.data());
  EXPECT_NEAR(fb[8].r, n / 2.0, 1e-3);
  EXPECT_NEAR(fb[7].r, 0.0, 1e-3);
  pmf_fft_f32_free(f);

  // Integer bins are divided by the length: half of full scale at the tone.
  PmfFFTS16 *s = pmf_fft_s16_new(n, FALSE);
  std::vector<PmfFFTS16Complex> sb(n / 2 + 1);
  pmf_fft_s16_fft(s, s16.data(), sb.data());
  EXPECT_NEAR(sb[8].r, 16384, 1);
  EXPECT_EQ(sb[3].r, 0);
  pmf_fft_s16_free(s);
  PmfFFTS32 *l = pmf_fft_s32_new(n, FALSE);
  std::vector<PmfFFTS32Complex> lb(n / 2 + 1);
  pmf_fft_s32_fft(l, s32.data(), lb.data());
  EXPECT_NEAR(lb[8].r, 1073741824.0, 2);
  // Their inverse gives the samples back.
  PmfFFTS32 *li = pmf_fft_s32_new(n, TRUE);
  std::vector<gint32> back(n);
  pmf_fft_s32_inverse_fft(li, lb.data(), back.data());
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(back[i], s32[i], 64) << i;
  pmf_fft_s32_free(l);
  pmf_fft_s32_free(li);
}

// Transforms of the same and of different lengths made, run and freed on several threads at
// once (their plans are shared): each still matches the definition.
TEST(FftTransforms, ThreadsMakeAndRunTransformsAtOnce) {
  const std::vector<int> lengths = {30, 44, 250, 482, 1024, 4050};
  std::vector<std::vector<std::complex<double>>> want;
  for (int n : lengths)
    want.push_back(dft(test_signal(n)));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (std::size_t i = 0; i < lengths.size(); ++i) {
          // Each thread starts at another length, so that first plans race.
          const std::size_t at = (i + t) % lengths.size();
          const int n = lengths[at];
          const std::vector<double> x = test_signal(n);
          PmfFFTF64 *forward = pmf_fft_f64_new(n, FALSE);
          std::vector<PmfFFTF64Complex> bins(static_cast<std::size_t>(n / 2 + 1));
          pmf_fft_f64_fft(forward, x.data(), bins.data());
          pmf_fft_f64_free(forward);
          for (std::size_t k = 0; k < bins.size(); ++k)
            if (std::abs(bins[k].r - want[at][k].real()) > 1e-6 ||
                std::abs(bins[k].i - want[at][k].imag()) > 1e-6)
              ++wrong[t];
        }
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  for (std::size_t t = 0; t < wrong.size(); ++t)
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(FftTransforms, Windows) {
  constexpr int n = 8;
  const struct {
    PmfFFTWindow window;
    double at0, at2, at4;
  } cases[] = {
      {PMF_FFT_WINDOW_RECTANGULAR, 1, 1, 1},
      {PMF_FFT_WINDOW_HAMMING, 0.08, 0.54, 1.0},
      {PMF_FFT_WINDOW_HANN, 0.0, 0.5, 1.0},
      {PMF_FFT_WINDOW_BARTLETT, 0.0, 1.0 - 3.0 / 7.0, 1.0 - 1.0 / 7.0},
      {PMF_FFT_WINDOW_BLACKMAN, 0.0, 0.34, 1.0},
  };
  for (const auto &c : cases) {
    PmfFFTF64 *fft = pmf_fft_f64_new(n, FALSE);
    std::vector<double> ones(n, 1.0);
    pmf_fft_f64_window(fft, ones.data(), c.window);
    EXPECT_NEAR(ones[0], c.at0, 1e-12) << c.window;
    EXPECT_NEAR(ones[2], c.at2, 1e-12) << c.window;
    EXPECT_NEAR(ones[4], c.at4, 1e-12) << c.window;
    pmf_fft_f64_free(fft);
  }
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_fft_f64_new(7, FALSE), nullptr));
}

}  // namespace
