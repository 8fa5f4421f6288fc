// fft-peak-report: the output range of the FFT library's four real transforms for a
// full-scale input that alternates between the most negative and the most positive sample,
// under each window and two transform sizes, with the factor that scales each maximum back to
// full scale.

#include <pmf/fft/pmffft.h>
#include <pmf/pmf.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// What differs between the sample types: the transform's calls, the input pair, the full scale
// a maximum is scaled back to, and how a line prints.
template <typename Sample, typename Complex, typename Fft, typename Scale>
struct Variant {
  const char *line;  // label, max real, its scale, max imaginary, its scale
  Sample low, high;
  Scale full_scale;
  Fft *(*make)(gint, gboolean);
  void (*window)(Fft *, Sample *, PmfFFTWindow);
  void (*transform)(Fft *, const Sample *, Complex *);
  void (*release)(Fft *);
};

// |full_scale| / |max|, infinite for a maximum of 0.
template <typename Scale, typename Sample>
Scale scale_of(Scale full_scale, Sample max) {
  return max == 0 ? std::numeric_limits<Scale>::infinity() : full_scale / static_cast<Scale>(max);
}

// One test: the largest real and imaginary parts over bins 1 to n - 1, each from 0 up.
template <typename Sample, typename Complex, typename Fft, typename Scale>
void run_test(const Variant<Sample, Complex, Fft, Scale> &v, const char *label, gint n,
              PmfFFTWindow window) {
  const gint length = 2 * n - 2;
  Fft *fft = v.make(length, FALSE);
  std::vector<Complex> out(n);
  std::vector<Sample> in(length);
  for (gint i = 0; i < length; i += 2) {
    in[i] = v.low;
    in[i + 1] = v.high;
  }
  v.window(fft, in.data(), window);
  v.transform(fft, in.data(), out.data());

  Sample max_r = 0, max_i = 0;
  for (gint i = 1; i < n; ++i) {
    if (out[i].r > max_r)
      max_r = out[i].r;
    if (out[i].i > max_i)
      max_i = out[i].i;
  }
  g_print(v.line, label, max_r, scale_of(v.full_scale, max_r), max_i,
          scale_of(v.full_scale, max_i));
  v.release(fft);
}

template <typename V>
void run_tests(const V &v) {
  struct Case {
    const char *label;
    gint n;
    PmfFFTWindow window;
  };
  static const Case cases[] = {
      {"200, none", 200, PMF_FFT_WINDOW_RECTANGULAR},
      {"200, hamming", 200, PMF_FFT_WINDOW_HAMMING},
      {"200, hann", 200, PMF_FFT_WINDOW_HANN},
      {"200, bartlett", 200, PMF_FFT_WINDOW_BARTLETT},
      {"200, blackman", 200, PMF_FFT_WINDOW_BLACKMAN},
      {nullptr, 0, PMF_FFT_WINDOW_RECTANGULAR},
      {"300, none", 300, PMF_FFT_WINDOW_RECTANGULAR},
      {"300, hamming", 300, PMF_FFT_WINDOW_HAMMING},
      {"300, hann", 300, PMF_FFT_WINDOW_HANN},
      {"300, bartlett", 300, PMF_FFT_WINDOW_BARTLETT},
      {"300, blackman", 300, PMF_FFT_WINDOW_BLACKMAN},
  };
  for (const Case &c : cases) {
    if (c.label)
      run_test(v, c.label, c.n, c.window);
    else
      g_print("\n");
  }
  g_print("\n\n");
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  run_tests(Variant<gint16, PmfFFTS16Complex, PmfFFTS16, gfloat>{
      "s16 %-15s: maxfr: %6d %10.5f maxfi: %6d %10.5f\n", G_MININT16, G_MAXINT16, 32767.0f,
      pmf_fft_s16_new, pmf_fft_s16_window, pmf_fft_s16_fft, pmf_fft_s16_free});
  run_tests(Variant<gint32, PmfFFTS32Complex, PmfFFTS32, gfloat>{
      "s32 %-15s: maxfr: %9d %10.5f maxfi: %9d %10.5f\n", G_MININT32, G_MAXINT32, 2147483648.0f,
      pmf_fft_s32_new, pmf_fft_s32_window, pmf_fft_s32_fft, pmf_fft_s32_free});
  run_tests(Variant<gfloat, PmfFFTF32Complex, PmfFFTF32, gfloat>{
      "f32 %-15s: maxfr: %10.5f %10.5f maxfi: %10.5f %10.5f\n", -1.0f, 1.0f, 1.0f, pmf_fft_f32_new,
      pmf_fft_f32_window, pmf_fft_f32_fft, pmf_fft_f32_free});
  run_tests(Variant<gdouble, PmfFFTF64Complex, PmfFFTF64, gdouble>{
      "f64 %-15s: maxfr: %10.5f %10.5f maxfi: %10.5f %10.5f\n", -1.0, 1.0, 1.0, pmf_fft_f64_new,
      pmf_fft_f64_window, pmf_fft_f64_fft, pmf_fft_f64_free});
  return 0;
}
