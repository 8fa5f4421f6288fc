// Shared pieces of the FIR and IIR filter tests: coefficients set as value-array properties,
// a rate-changed handler that counts its calls, sox noise as raw doubles, and the samples a
// capture pipeline or the check harness received.
#pragma once

#include "plugins-oskel/pmf/audiofx/coefficients.h"
#include "tests/plugins-oskel/pmf/audiofx/sox_reference.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <functional>
#include <string>
#include <vector>

namespace pmf::audiofx::test {

// Initialises |value| for the property |name| of |element|.
inline void init_for_property(GValue *value, gpointer element, const char *name) {
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
  g_value_init(value, G_PARAM_SPEC_VALUE_TYPE(pspec));
}

// Sets the value-array property |name| of |element| to |coefficients|.
inline void set_coefficients(gpointer element, const char *name,
                             const std::vector<double> &coefficients) {
  GValue value = G_VALUE_INIT;
  init_for_property(&value, element, name);
  pmf::audiofx::coefficients_to_value(coefficients, &value);
  g_object_set_property(G_OBJECT(element), name, &value);
  g_value_unset(&value);
}

// The value-array property |name| of |element|.
inline std::vector<double> get_coefficients(gpointer element, const char *name) {
  GValue value = G_VALUE_INIT;
  init_for_property(&value, element, name);
  g_object_get_property(G_OBJECT(element), name, &value);
  std::vector<double> coefficients = pmf::audiofx::coefficients_from_value(&value);
  g_value_unset(&value);
  return coefficients;
}

// Runs |on_rate| on every "rate-changed" of the element it is connected to and keeps the
// rates, in order.
struct RateWatch {
  std::function<void(PmfElement *, int)> on_rate;
  std::vector<int> rates;

  void connect(PmfElement *element) {
    g_signal_connect(element, "rate-changed",
                     G_CALLBACK(+[](PmfElement *e, gint rate, gpointer data) {
                       auto *watch = static_cast<RateWatch *>(data);
                       watch->rates.push_back(rate);
                       if (watch->on_rate)
                         watch->on_rate(e, rate);
                     }),
                     this);
  }
};

// Half a second of sox white noise at |rate| with |channels| as raw doubles in |path|.
inline bool make_noise(const std::string &path, int rate, int channels) {
  std::vector<std::string> args{"-n"};
  for (const std::string &arg : raw_format("floating-point", 64, rate, channels))
    args.push_back(arg);
  args.insert(args.end(), {path, "synth", "0.5", "whitenoise", "vol", "0.5"});
  return run_sox(args);
}

// The samples of the buffers |pipeline| captured, as doubles.
template <typename Sample>
std::vector<double> captured_samples(const pmf::test::CapturePipeline &pipeline) {
  std::vector<double> samples;
  for (const auto &buffer : pipeline.buffers()) {
    const auto *data = reinterpret_cast<const Sample *>(PMF_BUFFER_DATA(buffer.get()));
    samples.insert(samples.end(), data, data + PMF_BUFFER_SIZE(buffer.get()) / sizeof(Sample));
  }
  return samples;
}

// The doubles of |buffers|.
inline std::vector<double> doubles_of(const std::vector<PmfBuffer *> &buffers) {
  std::vector<double> samples;
  for (PmfBuffer *buffer : buffers) {
    const auto *data = reinterpret_cast<const double *>(PMF_BUFFER_DATA(buffer));
    samples.insert(samples.end(), data, data + PMF_BUFFER_SIZE(buffer) / sizeof(double));
  }
  return samples;
}

// Expects |got| to be |want| within |tolerance| sample by sample (long kernels convolve
// through the FFT, which rounds).
inline void expect_near_all(const std::vector<double> &got, const std::vector<double> &want,
                            double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], tolerance) << i;
}

// Mono doubles at |rate| in host byte order.
inline std::string mono_f64_caps(int rate) {
  return "audio/x-raw-float, width=(int)64, endianness=(int)" + std::to_string(G_BYTE_ORDER) +
         ", rate=(int)" + std::to_string(rate) + ", channels=(int)1";
}

}  // namespace pmf::audiofx::test
