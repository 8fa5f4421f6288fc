// A locale that writes numbers with a decimal comma, for tests that text forms of numbers keep
// a decimal point whatever the locale.
#pragma once

#include "tests/support/pmf_test_tempdir.h"

#include <string>

namespace pmf::test {

// The German locale compiled into a directory of its own: a process finds it with LOCPATH set
// to locpath() and LC_ALL (or setlocale) set to kName.
class CommaLocale {
 public:
  static constexpr char kName[] = "de_DE.UTF-8";

  // Compiles the locale; the test fails when it cannot.
  CommaLocale();

  bool ready() const { return ready_; }
  const std::string &locpath() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool ready_ = false;
};

}  // namespace pmf::test
