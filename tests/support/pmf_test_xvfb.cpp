// Xvfb for tests.
#include "tests/support/pmf_test_xvfb.h"

#include <X11/Xlib.h>
#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace pmf::test {

namespace {

// Whether an X server holds display |number|: its lock file or its socket exists.
bool display_taken(int number) {
  const std::string n = std::to_string(number);
  return g_file_test(("/tmp/.X" + n + "-lock").c_str(), G_FILE_TEST_EXISTS) ||
         g_file_test(("/tmp/.X11-unix/X" + n).c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace

Xvfb::Xvfb(const std::vector<std::string> &extra) {
  gchar *program = g_find_program_in_path("Xvfb");
  if (!program)
    return;
  // A display number of this process's own, away from the usual ones, and a new one for each
  // server of the process, so that one never meets the last one shutting down; passed over
  // while another server (of another test run) holds it, whose connections would otherwise
  // be taken for ours.
  static int servers = 0;
  int number = 100 + int(getpid() % 200) * 4 + servers++ % 4;
  while (display_taken(number) && number < 1100)
    number += 800;
  display_ = ":" + std::to_string(number);
  std::vector<std::string> argv = {program, display_, "-screen", "0", "640x480x24",
                                   "-nolisten", "tcp"};
  g_free(program);
  argv.insert(argv.end(), extra.begin(), extra.end());
  server_ = std::make_unique<RunningProgram>(argv, EnvChanges{});
  // Up within five seconds, or not at all.
  for (int i = 0; i < 500 && server_->started(); i++) {
    if (Display *dpy = XOpenDisplay(display_.c_str())) {
      XCloseDisplay(dpy);
      running_ = true;
      return;
    }
    g_usleep(10000);
  }
}

Xvfb::~Xvfb() {
  if (server_) {
    server_->send_signal(SIGTERM);
    server_->finish(5 * G_USEC_PER_SEC);
  }
}

}  // namespace pmf::test
