// Xvfb for tests.
#include "tests/support/pmf_test_xvfb.h"

#include <X11/Xlib.h>
#include <glib.h>
#include <unistd.h>

#include <csignal>

namespace pmf::test {

Xvfb::Xvfb(const std::vector<std::string> &extra) {
  gchar *program = g_find_program_in_path("Xvfb");
  if (!program)
    return;
  // A display number of this process's own, away from the usual ones, and a new one for each
  // server of the process, so that one never meets the last one shutting down.
  static int servers = 0;
  const int number = 100 + int(getpid() % 200) * 4 + servers++ % 4;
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
