// A real X server for tests: Xvfb on a display of its own, started with the test fixture and
// stopped with it. Tests skip when Xvfb is not installed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/pmf_test_program.h"

namespace pmf::test {

class Xvfb {
 public:
  // |extra| are more arguments for the server (for instance "-extension", "XVideo").
  explicit Xvfb(const std::vector<std::string> &extra = {});
  ~Xvfb();
  Xvfb(const Xvfb &) = delete;
  Xvfb &operator=(const Xvfb &) = delete;

  // Whether the server runs and takes connections.
  bool running() const { return running_; }
  // The display name (":N") for DISPLAY.
  const std::string &display() const { return display_; }

 private:
  std::unique_ptr<RunningProgram> server_;
  std::string display_;
  bool running_ = false;
};

}  // namespace pmf::test
