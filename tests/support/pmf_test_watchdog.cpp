// The watchdog's report of a lock-up: gdb, where it is installed, attached to the test program
// prints where every thread waits.

#include "tests/support/pmf_test_watchdog.h"

#include <glib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>

namespace pmf::test {

void Watchdog::print_stacks() {
  gchar *gdb = g_find_program_in_path("gdb");
  if (!gdb) {
    std::fprintf(stderr, "(gdb is not installed: no stacks)\n");
    return;
  }
  // A process may be traced only by its ancestors unless it allows others (Yama).
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const std::string pid = std::to_string(getpid());
  const gchar *argv[] = {gdb,    "-nx", "-batch", "-p", pid.c_str(), "-ex", "thread apply all bt",
                         nullptr};
  gchar *out = nullptr;
  GError *error = nullptr;
  if (g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL,
                   nullptr, nullptr, &out, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "%s", out);
  } else {
    std::fprintf(stderr, "(gdb did not run: %s)\n", error->message);
    g_error_free(error);
  }
  g_free(out);
  g_free(gdb);
}

}  // namespace pmf::test
