// pmf-launch-0.10: what the program does on a segmentation fault unless told not to.

#include "tools/launch.h"

#include <unistd.h>
#include <csignal>
#include <cstring>

namespace pmf::tools {

namespace {

// Written by the handler, which may only make async-signal-safe calls: prepared beforehand.
char fault_text[512];

void write_all(const char *text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t written = write(STDERR_FILENO, text, left);
    if (written <= 0)
      return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

void on_fault(int) {
  // An interrupt or a quit now ends the process the usual way.
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  write_all(fault_text);
  for (;;)
    pause();
}

}  // namespace

void install_fault_handler() {
  g_snprintf(fault_text, sizeof fault_text,
             "Caught SIGSEGV\n"
             "Spinning. Please run 'gdb %s %d' to continue debugging, Ctrl-C to quit, or "
             "Ctrl-\\ to dump core.\n",
             g_get_prgname(), static_cast<int>(getpid()));
  struct sigaction action = {};
  action.sa_handler = on_fault;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
}

}  // namespace pmf::tools
