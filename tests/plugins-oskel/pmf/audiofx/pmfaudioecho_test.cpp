// "audioecho": an impulse train through the element, in blocks, equals the recurrence
// y[n] = x[n] + i z[n - d], z[n] = x[n] + f z[n - d]; a delay beyond "max-delay" is refused
// while playing and raises "max-delay" while stopped.
#include "tests/plugins-oskel/pmf/audiofx/filter_fixture.h"
#include "tests/support/pmf_test_harness.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <vector>

namespace pmf::audiofx::test {
namespace {

using pmf::test::CheckedElement;

constexpr int kRate = 8000;

std::vector<double> recurrence(const std::vector<double> &x, std::size_t delay, double intensity,
                               double feedback) {
  std::vector<double> y(x.size()), z(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double delayed = n >= delay ? z[n - delay] : 0.0;
    z[n] = x[n] + feedback * delayed;
    y[n] = x[n] + intensity * delayed;
  }
  return y;
}

TEST(Echo, ImpulseTrainFollowsTheRecurrence) {
  CheckedElement echo("audioecho");
  // 10 ms at 8 kHz: 80 frames.
  g_object_set(echo.element(), "max-delay", guint64{20 * PMF_MSECOND}, "delay",
               guint64{10 * PMF_MSECOND}, "intensity", 0.5f, "feedback", 0.4f, nullptr);
  std::vector<double> input(1000, 0.0);
  for (std::size_t n = 0; n < input.size(); n += 37)
    input[n] = n % 2 ? 1.0 : -0.5;
  CapsRef caps(kAdopt, pmf_caps_from_string(mono_f64_caps(kRate).c_str()));
  for (std::size_t start = 0; start < input.size(); start += 100)
    ASSERT_EQ(echo.push(reinterpret_cast<const guint8 *>(input.data() + start),
                        100 * sizeof(double), caps.get()),
              PMF_FLOW_OK);
  expect_near_all(doubles_of(echo.output()), recurrence(input, 80, 0.5f, 0.4f), 1e-12);
}

TEST(Echo, DelayBeyondMaxDelay) {
  CheckedElement echo("audioecho");
  g_object_set(echo.element(), "max-delay", guint64{10 * PMF_MSECOND}, "delay",
               guint64{5 * PMF_MSECOND}, nullptr);
  // Not sized before the first buffer: a larger delay raises max-delay.
  g_object_set(echo.element(), "delay", guint64{15 * PMF_MSECOND}, nullptr);
  guint64 delay = 0, max_delay = 0;
  g_object_get(echo.element(), "delay", &delay, "max-delay", &max_delay, nullptr);
  EXPECT_EQ(delay, 15 * PMF_MSECOND);
  EXPECT_EQ(max_delay, 15 * PMF_MSECOND);

  const std::vector<double> silence(80, 0.0);
  CapsRef caps(kAdopt, pmf_caps_from_string(mono_f64_caps(kRate).c_str()));
  ASSERT_EQ(echo.push(reinterpret_cast<const guint8 *>(silence.data()),
                      silence.size() * sizeof(double), caps.get()),
            PMF_FLOW_OK);
  // Playing: the line is sized, so a larger delay and a new max-delay are refused.
  g_object_set(echo.element(), "delay", guint64{30 * PMF_MSECOND}, "max-delay",
               guint64{40 * PMF_MSECOND}, nullptr);
  g_object_get(echo.element(), "delay", &delay, "max-delay", &max_delay, nullptr);
  EXPECT_EQ(delay, 15 * PMF_MSECOND);
  EXPECT_EQ(max_delay, 15 * PMF_MSECOND);
  // A shorter one is taken.
  g_object_set(echo.element(), "delay", guint64{2 * PMF_MSECOND}, nullptr);
  g_object_get(echo.element(), "delay", &delay, nullptr);
  EXPECT_EQ(delay, 2 * PMF_MSECOND);
}

}  // namespace
}  // namespace pmf::audiofx::test
