// One scale for every bound a test waits within before it fails instead of hanging: a wait for
// a message, a state change, a condition, a line of output, a port or a program's end.
//
// A bound is written for an idle machine and a plain build, many times what the wait needs
// there; bound() multiplies it by a factor that grows where everything runs slower: under
// AddressSanitizer/UBSan (3) and ThreadSanitizer (10), on fewer than four usable cores (4 / the
// cores: 2 on two cores), when the load average is above the usable cores (by the ratio, at
// most 4), and by the environment variable PMF_TEST_TIMEOUT_SCALE (a positive number). A test
// that passes never waits longer for it: only a failing wait takes the whole bound.
//
// The helpers of tests/support that take a bound (pop_message, eventually,
// RunningProgram::wait_for_output and finish, ...) scale it themselves; a test scales the
// bounds it gives the framework or the standard library directly. A window in which something
// must not happen is no bound and stays as it is.
//
// Header-only and on GLib alone, so that the Check programs, which link no test support
// library, and the simulators preloaded into other programs use it too.
#pragma once

#include <glib.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace pmf::test {

namespace bound_detail {

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PMF_TEST_BOUND_TSAN 1
#endif
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define PMF_TEST_BOUND_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define PMF_TEST_BOUND_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PMF_TEST_BOUND_ASAN 1
#endif

#if defined(PMF_TEST_BOUND_TSAN)
inline constexpr double kBuildScale = 10.0;
#elif defined(PMF_TEST_BOUND_ASAN)
inline constexpr double kBuildScale = 3.0;
#else
inline constexpr double kBuildScale = 1.0;
#endif

// The cores this process may run on (taskset narrows them), at least 1.
inline int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(g_get_num_processors()));
}

}  // namespace bound_detail

// The factor every bound is multiplied by now (see the top of this file).
inline double bound_scale() {
  double scale = bound_detail::kBuildScale;
  const int cores = bound_detail::usable_cores();
  if (cores < 4)
    scale *= 4.0 / cores;
  double load = 0;
  if (getloadavg(&load, 1) == 1 && load > cores)
    scale *= std::min(load / cores, 4.0);
  if (const char *text = g_getenv("PMF_TEST_TIMEOUT_SCALE")) {
    char *end = nullptr;
    const double factor = g_ascii_strtod(text, &end);
    if (end != text && factor > 0)
      scale *= factor;
  }
  return scale;
}

// |base| nanoseconds of clock time (PmfClockTime), scaled; PMF_CLOCK_TIME_NONE (no bound)
// stays.
inline guint64 bound(guint64 base) {
  if (base == G_MAXUINT64)
    return base;
  return static_cast<guint64>(
      std::min(static_cast<double>(base) * bound_scale(), static_cast<double>(G_MAXINT64)));
}

// |base| microseconds (GLib's monotonic time, g_cond_wait_until, g_usleep), scaled.
inline gint64 bound_us(gint64 base) {
  return static_cast<gint64>(
      std::min(static_cast<double>(base) * bound_scale(), static_cast<double>(G_MAXINT64 / 2)));
}

// |base| milliseconds (poll), scaled.
inline int bound_ms(int base) {
  return static_cast<int>(std::min<double>(base * bound_scale(), G_MAXINT));
}

// |base| tries of a wait that polls a fixed step at a time, scaled.
inline int bound_count(int base) {
  return static_cast<int>(std::min<double>(base * bound_scale(), G_MAXINT));
}

// A std::chrono duration, scaled.
template <class Rep, class Period>
std::chrono::nanoseconds bound(std::chrono::duration<Rep, Period> base) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double, std::nano>(base) * bound_scale());
}

}  // namespace pmf::test
