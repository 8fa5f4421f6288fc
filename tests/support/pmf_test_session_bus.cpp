// A private D-Bus session bus.
#include "tests/support/pmf_test_session_bus.h"

#include <glib.h>

#include <vector>

namespace pmf::test {
namespace {

// Starts a dbus-daemon with its socket in a temporary directory and takes the first line it prints
// as the bus address.
std::vector<std::string> daemon_argv(const std::string &socket_dir) {
  gchar *path = g_find_program_in_path("dbus-daemon");
  std::vector<std::string> argv{path ? path : "dbus-daemon", "--session", "--nofork",
                                "--print-address=1", "--address=unix:dir=" + socket_dir};
  g_free(path);
  return argv;
}

}  // namespace

SessionBus::SessionBus() : daemon_(daemon_argv(dir_.path()), {}) {
  // The daemon prints its address as one line, so a newline means it is complete.
  if (daemon_.started() && daemon_.wait_for_output("\n", 30 * G_USEC_PER_SEC))
    address_ = lines_of(daemon_.output()).front();
}

}  // namespace pmf::test
