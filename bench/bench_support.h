// Small helpers the benchmarks share: running a program that makes their input and timing a
// stretch of work.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace pmf::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs |args| (the program searched in PATH) to its end; false, with the reason on stderr
// under |who|, when it cannot start or does not exit with status 0.
inline bool run_program(const char *who, const std::vector<std::string> &args) {
  std::vector<gchar *> argv;
  for (const std::string &arg : args) argv.push_back(const_cast<gchar *>(arg.c_str()));
  argv.push_back(nullptr);
  gint status = 1;
  GError *error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                    nullptr, nullptr, &status, &error)) {
    std::fprintf(stderr, "%s: %s\n", who, error->message);
    g_error_free(error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

}  // namespace pmf::bench
