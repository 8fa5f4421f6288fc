// Xvfb for tests.
#include "tests/support/pmf_test_xvfb.h"

#include <X11/Xlib.h>
#include <glib.h>

#include <csignal>
#include <string>

namespace pmf::test {

Xvfb::Xvfb(const std::vector<std::string> &extra) {
  gchar *program = g_find_program_in_path("Xvfb");
  if (!program)
    return;
  // The server picks a free display number itself, holding it by its lock file before it
  // tells us which: servers of test programs running side by side never share one. It never
  // resets when its last client leaves: a busy machine would otherwise refuse the next
  // client's connection while the reset runs.
  std::vector<std::string> argv = {program, "-displayfd", "1",         "-noreset", "-screen",
                                   "0",     "640x480x24", "-nolisten", "tcp"};
  g_free(program);
  argv.insert(argv.end(), extra.begin(), extra.end());
  server_ = std::make_unique<RunningProgram>(argv, EnvChanges{});
  // Up within ten seconds, or not at all.
  if (!server_->started() || !server_->wait_for_output("\n", 10 * G_USEC_PER_SEC))
    return;
  const std::string &out = server_->output();
  display_ = ":" + out.substr(0, out.find('\n'));
  if (Display *dpy = XOpenDisplay(display_.c_str())) {
    XCloseDisplay(dpy);
    running_ = true;
  }
}

Xvfb::~Xvfb() {
  if (server_) {
    server_->send_signal(SIGTERM);
    server_->finish(5 * G_USEC_PER_SEC);
  }
}

}  // namespace pmf::test
