// Reference filtering by scipy for the designed filter tests: a raw file of interleaved
// doubles run through second-order sections or an FIR kernel that a Python expression over
// scipy.signal designs.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::audiofx::test {

// Reads the doubles of argv[1] (argv[3] channels), evaluates argv[5] over scipy.signal and
// writes the result to argv[2]: argv[4] "sos" runs the sections; "fir" convolves with the
// kernel and keeps the input's length from half the kernel on, so that output lines up.
inline constexpr const char *kScipyFilterScript = R"(
import sys
import numpy as np
from scipy import signal
source, target, channels, kind, design = sys.argv[1:6]
x = np.fromfile(source, dtype=np.float64).reshape(-1, int(channels))
d = eval(design, {'signal': signal})
if kind == 'sos':
    y = signal.sosfilt(d, x, axis=0)
else:
    delay = (len(d) - 1) // 2
    y = np.stack([np.convolve(x[:, c], d)[delay:delay + len(x)] for c in range(x.shape[1])],
                 axis=1)
np.ascontiguousarray(y, dtype=np.float64).tofile(target)
)";

// Runs the script; whether it ended well. Failures are reported.
inline bool scipy_filter(const std::string &source, const std::string &target, int channels,
                         const std::string &kind, const std::string &design) {
  const std::string channel_text = std::to_string(channels);
  std::vector<gchar *> argv{const_cast<gchar *>("/usr/bin/python3"),
                            const_cast<gchar *>("-c"),
                            const_cast<gchar *>(kScipyFilterScript),
                            const_cast<gchar *>(source.c_str()),
                            const_cast<gchar *>(target.c_str()),
                            const_cast<gchar *>(channel_text.c_str()),
                            const_cast<gchar *>(kind.c_str()),
                            const_cast<gchar *>(design.c_str()),
                            nullptr};
  gchar *err = nullptr;
  gint status = 0;
  GError *error = nullptr;
  const gboolean spawned = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr,
                                        nullptr, nullptr, &err, &status, &error);
  const bool ok = spawned && g_spawn_check_wait_status(status, nullptr);
  EXPECT_TRUE(ok) << (error ? error->message : "") << (err ? err : "");
  g_clear_error(&error);
  g_free(err);
  return ok;
}

}  // namespace pmf::audiofx::test
