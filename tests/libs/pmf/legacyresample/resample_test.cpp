// The resampling library: size arithmetic, exact delay at equal rates, a 44.1 kHz to 48 kHz sine,
// portions against one go, clipping and the release of the callers' chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <pmf/legacyresample/resample.h>

namespace {

// Lets a unique_ptr own the state, so it is freed even when a failed assertion leaves the test
// early.
struct StateDeleter {
  void operator()(ResampleState *r) const { resample_free(r); }
};
using State = std::unique_ptr<ResampleState, StateDeleter>;

// Leaves the filter length at its default of 16 taps, which is where the half filter of 8 frames
// in the tests below comes from. Method 0 is the reference, 1 the table.
State make_state(ResampleFormat format, int channels, double i_rate, double o_rate,
                 int method = 0) {
  resample_init();
  State r(resample_new());
  resample_set_format(r.get(), format);
  resample_set_n_channels(r.get(), channels);
  resample_set_input_rate(r.get(), i_rate);
  resample_set_output_rate(r.get(), o_rate);
  resample_set_method(r.get(), method);
  return r;
}

// Queues a copy of `samples`, released by the library through g_free.
template <typename T>
void feed(ResampleState *r, const T *samples, size_t count) {
  // The copy lets the caller's array go away while the library still queues the data. |count| is
  // in samples, so a stereo frame counts as two.
  void *copy = g_memdup2(samples, count * sizeof(T));
  resample_add_input_data(r, copy, static_cast<int>(count * sizeof(T)), g_free, copy);
}

// Asks once for as much as the library says it can give, so frames beyond that estimate stay
// inside the state.
template <typename T>
std::vector<T> drain(ResampleState *r) {
  std::vector<T> out(resample_get_output_size(r) / sizeof(T));
  int written = resample_get_output_data(r, out.data(), static_cast<int>(out.size() * sizeof(T)));
  // Fewer bytes than announced may be written; the unwritten end is cut off.
  out.resize(written / sizeof(T));
  return out;
}

TEST(ResampleSizes, OutputAndInputSizes) {
  State r = make_state(RESAMPLE_FORMAT_S16, 1, 44100, 44100);
  std::vector<gint16> hundred(100);
  EXPECT_EQ(resample_get_output_size(r.get()), 0);
  feed(r.get(), hundred.data(), hundred.size());
  EXPECT_EQ(resample_get_output_size(r.get()), 92 * 2) << "100 frames less half the filter";
  // The size is in bytes: 20 more are 10 frames, and 100 + 10 - 8 gives 102 frames of 2 bytes.
  EXPECT_EQ(resample_get_output_size_for_input(r.get(), 20), 102 * 2);

  resample_set_input_rate(r.get(), 48000);
  resample_set_output_rate(r.get(), 44100);
  // 20 * 48000 / 44100 is 21.8, which gives 22 bytes or 11 mono frames. For 4 bytes in stereo it
  // is 4.35, which ends at one frame of 4 bytes.
  EXPECT_EQ(resample_get_input_size_for_output(r.get(), 20), 22);
  resample_set_n_channels(r.get(), 2);
  EXPECT_EQ(resample_get_input_size_for_output(r.get(), 4), 4) << "rounded down to whole frames";

  // With no format, channels or rates set, both size questions answer 0.
  State unconfigured(resample_new());
  EXPECT_EQ(resample_get_output_size_for_input(unconfigured.get(), 1000), 0);
  EXPECT_EQ(resample_get_input_size_for_output(unconfigured.get(), 1000), 0);
}

TEST(ResampleSizes, PushthroughAddsHalfAFilterOfSilenceOnlyAfterInput) {
  State r = make_state(RESAMPLE_FORMAT_S16, 2, 44100, 44100);
  resample_input_pushthrough(r.get());
  EXPECT_EQ(audioresample_buffer_queue_get_depth(r->queue), 0);

  std::vector<gint16> input(2 * 20, 1000);
  feed(r.get(), input.data(), input.size());
  std::vector<gint16> out = drain<gint16>(r.get());
  // 20 frames fed less the 8 held back by half the filter, two samples each.
  EXPECT_EQ(out.size(), 2u * 12);
  // Taken after the drain, which may already have removed chunks from the queue.
  int depth = audioresample_buffer_queue_get_depth(r->queue);
  resample_input_eos(r.get());
  // Eight frames of silence at 4 bytes per stereo frame, 32 bytes in all.
  EXPECT_EQ(audioresample_buffer_queue_get_depth(r->queue), depth + 8 * 4);
  // The silence carries the last eight input frames out, and one frame of the filter's tail.
  out = drain<gint16>(r.get());
  ASSERT_EQ(out.size(), 2u * 9);
  EXPECT_EQ(std::vector<gint16>(out.begin(), out.end() - 2), std::vector<gint16>(2 * 8, 1000));
  EXPECT_EQ(out[2 * 8], 0);
}

TEST(ResampleSizes, AnOddFilterPushesWholeFramesThatCarryTheLastInputOut) {
  State r = make_state(RESAMPLE_FORMAT_S16, 1, 44100, 44100);
  // Half of 15 taps is 7.5 frames, or 15 bytes of 16-bit mono. That would split a sample, so the
  // depth is checked to be even.
  resample_set_filter_length(r.get(), 15);
  std::vector<gint16> input(40, 1000);
  feed(r.get(), input.data(), input.size());
  std::vector<gint16> out = drain<gint16>(r.get());
  resample_input_eos(r.get());
  EXPECT_EQ(audioresample_buffer_queue_get_depth(r->queue) % 2, 0);
  std::vector<gint16> tail = drain<gint16>(r.get());
  out.insert(out.end(), tail.begin(), tail.end());
  EXPECT_EQ(out, input);
}

struct ReleaseCount {
  int count = 0;
};

TEST(ResampleInput, FlushAndFreeReleaseTheCallersChunks) {
  State r = make_state(RESAMPLE_FORMAT_S16, 1, 44100, 48000);
  // Handed over without a copy, so the memory must last as long as the state; the release callback
  // only counts and frees nothing.
  static gint16 samples[64];
  ReleaseCount released;
  auto count = [](void *closure) { static_cast<ReleaseCount *>(closure)->count++; };
  resample_add_input_data(r.get(), samples, sizeof samples, count, &released);
  // A chunk may come without a release callback; it adds nothing to the count.
  resample_add_input_data(r.get(), samples, sizeof samples, nullptr, nullptr);
  std::vector<gint16> out = drain<gint16>(r.get());
  EXPECT_FALSE(out.empty());
  resample_input_flush(r.get());
  // Whether the drain or the flush let go of the first chunk, it must have been released exactly
  // once by now.
  EXPECT_EQ(released.count, 1);
  EXPECT_EQ(resample_get_output_size(r.get()), 0);

  resample_add_input_data(r.get(), samples, sizeof samples, count, &released);
  // Frees the state while the counter still exists. |released| is declared after |r| and so
  // destroyed before it; leaving this to the end of the scope would call back into a dead counter.
  r.reset();
  EXPECT_EQ(released.count, 2);
}

struct MethodCase {
  const char *name;
  int method;
};

// Each test of this suite runs once per interpolation method.
class ResampleMethod : public ::testing::TestWithParam<MethodCase> {};

template <typename T>
void expect_delayed_copy(int method, T amplitude) {
  // The sample type selects the format: two bytes mean 16-bit, anything else 32-bit.
  State r = make_state(sizeof(T) == 2 ? RESAMPLE_FORMAT_S16 : RESAMPLE_FORMAT_S32, 2, 32000, 32000,
                       method);
  std::vector<T> input(2 * 300);
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  GRand *rand = g_rand_new_with_seed(7);
  for (T &sample : input)
    sample = static_cast<T>(g_rand_double_range(rand, -1.0, 1.0) * amplitude);
  g_rand_free(rand);
  // The output lags the input by half the filter: 300 frames give 292 at first, the end of
  // input the remaining 8 (and a frame of silence after them).
  feed(r.get(), input.data(), input.size());
  std::vector<T> out = drain<T>(r.get());
  ASSERT_EQ(out.size(), input.size() - 2 * 8);
  resample_input_eos(r.get());
  std::vector<T> tail = drain<T>(r.get());
  ASSERT_EQ(tail.size(), 2u * 9);
  // The last stereo frame of the tail is silence and is left out: 584 + 16 samples make the 600 of
  // the input.
  out.insert(out.end(), tail.begin(), tail.end() - 2);
  EXPECT_EQ(out, input);
}

TEST_P(ResampleMethod, EqualRatesDelayByHalfTheFilterExactly) {
  expect_delayed_copy<gint16>(GetParam().method, 32767);
  expect_delayed_copy<gint32>(GetParam().method, 1 << 20);
}

TEST_P(ResampleMethod, PortionsEqualOneGo) {
  std::vector<float> input(2 * 1000);
  for (size_t i = 0; i < input.size(); i++)
    input[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));

  State whole = make_state(RESAMPLE_FORMAT_F32, 2, 44100, 48000, GetParam().method);
  feed(whole.get(), input.data(), input.size());
  std::vector<float> expected = drain<float>(whole.get());

  State parts = make_state(RESAMPLE_FORMAT_F32, 2, 44100, 48000, GetParam().method);
  std::vector<float> got;
  size_t fed = 0;
  // The sizes run 2, 8, 26, 80, 40, 122 and so on, up to 202 at most. They are always even, so no
  // stereo frame is split between two chunks.
  for (size_t chunk = 2; fed < input.size(); chunk = chunk * 3 % 202 + 2) {
    size_t n = MIN(chunk, input.size() - fed);
    feed(parts.get(), input.data() + fed, n);
    fed += n;
    float frame[2];
    // Takes one frame at a time until a full one no longer comes, which does not depend on the
    // size estimate that drain uses.
    while (resample_get_output_data(parts.get(), frame, sizeof frame) == sizeof frame)
      got.insert(got.end(), frame, frame + 2);
  }
  ASSERT_EQ(got.size(), expected.size() + 2) << "one frame more: the last one a frame needs";
  got.resize(expected.size());
  // Exact equality on floats: how the input is cut must not change the arithmetic at all.
  EXPECT_EQ(got, expected);
}

TEST_P(ResampleMethod, SixteenBitOvershootIsClippedFloatIsNot) {
  // A full-scale square wave rings past full scale after interpolation.
  std::vector<gint16> square(400);
  std::vector<float> square_f(400);
  for (size_t i = 0; i < square.size(); i++) {
    // Twenty samples high, then twenty low, at the limits of the format, so overshoot in either
    // direction needs clipping.
    square[i] = (i / 20) % 2 ? -32768 : 32767;
    square_f[i] = (i / 20) % 2 ? -1.0f : 1.0f;
  }
  State r = make_state(RESAMPLE_FORMAT_S16, 1, 44100, 48000, GetParam().method);
  feed(r.get(), square.data(), square.size());
  std::vector<gint16> out = drain<gint16>(r.get());
  // The exact limits must appear; a sum that wrapped around would land at the opposite sign
  // instead.
  EXPECT_NE(std::find(out.begin(), out.end(), 32767), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), -32768), out.end());

  State f = make_state(RESAMPLE_FORMAT_F32, 1, 44100, 48000, GetParam().method);
  feed(f.get(), square_f.data(), square_f.size());
  std::vector<float> out_f = drain<float>(f.get());
  // Float output keeps the overshoot above 1.0.
  EXPECT_GT(*std::max_element(out_f.begin(), out_f.end()), 1.0f);
}

TEST_P(ResampleMethod, AnEmptyQueueWritesNothing) {
  State r = make_state(RESAMPLE_FORMAT_F64, 1, 44100, 48000, GetParam().method);
  double out[4];
  EXPECT_EQ(resample_get_output_data(r.get(), out, sizeof out), 0);
  EXPECT_EQ(resample_get_output_data(r.get(), out, 0), 0);
}

// 44.1 kHz to 48 kHz: the output is the input sine at the output instants, the first output
// frame coinciding with the first input frame; what differs is the kernel's error.
TEST_P(ResampleMethod, ASineKeepsItsFrequencyAtTheNewRate) {
  const double freq = 1000.0;
  // A quarter of a second, 11025 frames or 250 whole periods of the sine.
  const int n_in = 44100 / 4;
  std::vector<double> input(n_in);
  for (int i = 0; i < n_in; i++)
    input[i] = 0.5 * std::sin(2 * G_PI * freq * i / 44100.0);
  State r = make_state(RESAMPLE_FORMAT_F64, 1, 44100, 48000, GetParam().method);
  feed(r.get(), input.data(), input.size());
  std::vector<double> out = drain<double>(r.get());
  // (11025 - 8) * 48000 / 44100 is about 11991.3 frames, with one frame allowed for rounding.
  ASSERT_NEAR(static_cast<double>(out.size()), (n_in - 8) * 48000.0 / 44100.0, 1.0);

  double signal = 0.0, noise = 0.0;
  // Skips 32 frames at either end, where the filter may reach beyond the signal. Adding 32 to |k|
  // instead of subtracting it from the unsigned size avoids a wrap when the output is short.
  for (size_t k = 32; k + 32 < out.size(); k++) {
    double ideal = 0.5 * std::sin(2 * G_PI * freq * static_cast<double>(k) / 48000.0);
    signal += ideal * ideal;
    noise += (out[k] - ideal) * (out[k] - ideal);
  }
  double snr = 10.0 * std::log10(signal / noise);
  // With 16 taps the tapered kernel stays within about 0.02 % of the ideal at 1 kHz (76 dB).
  EXPECT_GT(snr, 70.0) << "SNR " << snr << " dB";
}

INSTANTIATE_TEST_SUITE_P(Methods, ResampleMethod,
                         ::testing::Values(MethodCase{"Reference", 0}, MethodCase{"Table", 1}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(Functable, EvaluatesTablePointsExactlyAndLinesLinearly) {
  Functable *t = functable_new();
  // Eight steps of 0.5 from -2 reach 2.0, so the end point has to be stored as well.
  functable_set_length(t, 8);
  functable_set_offset(t, -2.0);
  functable_set_multiplier(t, 0.5);
  functable_calculate(
      t,
      [](double *fx, double *dfx, void *, double x) {
        *fx = 3.0 * x + 1.0;
        *dfx = 3.0;
      },
      nullptr);
  EXPECT_DOUBLE_EQ(functable_evaluate(t, -2.0), -5.0);
  EXPECT_DOUBLE_EQ(functable_evaluate(t, 0.5), 2.5);
  EXPECT_DOUBLE_EQ(functable_evaluate(t, 2.0), 7.0) << "the upper end point";
  // The points at 0 and 0.5 hold 1.0 and 2.5, and their midpoint is 1.75.
  EXPECT_DOUBLE_EQ(functable_evaluate(t, 0.25), 1.75) << "halfway between two points";

  // Taps two points apart at the fraction of x: the line at -1.75, -0.75 and 0.25.
  const double pairs[] = {1, 10, 1, 10, 1, 10};
  double sum0, sum1;
  // A stride of 2 table points is 1.0 in x. The line gives -4.25, -1.25 and 1.75 there, which sum
  // to -3.75; the second value of each pair is 10, hence -37.5.
  functable_fir2(t, &sum0, &sum1, 2, pairs, 3, -1.75);
  EXPECT_DOUBLE_EQ(sum0, -3.75);
  EXPECT_DOUBLE_EQ(sum1, -37.5);
  // Uses only the first value of each pair, so it must match the first sum above.
  EXPECT_DOUBLE_EQ(functable_fir(t, 2, pairs, 3, -1.75), -3.75);
  EXPECT_EQ(functable_fir(t, 2, pairs, 0, -1.75), 0.0);

  double hanning_width = 2.0;
  // Multiplies the window into the stored line in place, so the values checked above no longer
  // hold after this call.
  functable_calculate_multiply(t, functable_func_hanning, &hanning_width);
  EXPECT_DOUBLE_EQ(functable_evaluate(t, 0.0), 1.0);
  // The line gives 4 at x = 1, and the window of width 2 gives (1 - 0.25) squared; the product is
  // 2.25.
  EXPECT_DOUBLE_EQ(functable_evaluate(t, 1.0), 4.0 * 0.75 * 0.75);
  functable_free(t);
}

}  // namespace
