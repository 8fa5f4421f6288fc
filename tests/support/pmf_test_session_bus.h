// A private D-Bus session bus for programs that reach desktop services over one (GConf),
// started by the test and ended with it. The daemon's own complaints stay out of the
// programs' output.
#pragma once

#include <string>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::test {

class SessionBus {
 public:
  SessionBus();

  // What DBUS_SESSION_BUS_ADDRESS names for the programs; empty when the daemon did not start.
  const std::string &address() const { return address_; }

 private:
  // Where the daemon's socket lies (the session configuration's own place, /tmp, would keep
  // one for every bus a test ever started).
  TempDir dir_;
  RunningProgram daemon_;
  std::string address_;
};

}  // namespace pmf::test
