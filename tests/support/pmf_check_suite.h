// The end of every parser check program's main: runs the suite in the fork mode CK_FORK names
// (CTest sets "yes") and gives the program's exit status.
#pragma once

#include <glib.h>

#include <cmath>
#include <string>

#include "tests/support/pmf_test_bound.h"

// After the standard headers: Check's macros (fail among them) would clash with theirs.
#include <check.h>

namespace pmf::test {

// 0 when every case of the suite |make_suite| builds passed, else 1. Check ends a case that
// runs longer than its timeout (CK_DEFAULT_TIMEOUT, 4 s); the suite is built with that
// timeout scaled as every bound of the tests is (bound_scale(), times a CK_TIMEOUT_MULTIPLIER
// given from outside), which Check reads when it makes each case.
inline int run_check_suite(Suite *(*make_suite)()) {
  double multiplier = bound_scale();
  if (const char *given = g_getenv("CK_TIMEOUT_MULTIPLIER")) {
    char *end = nullptr;
    const double factor = g_ascii_strtod(given, &end);
    if (end != given && factor > 0)
      multiplier *= factor;
  }
  // A whole number: Check reads it with strtod, in whatever locale the program runs.
  g_setenv("CK_TIMEOUT_MULTIPLIER", std::to_string(static_cast<int>(std::ceil(multiplier))).c_str(),
           TRUE);
  SRunner *runner = srunner_create(make_suite());
  srunner_run_all(runner, CK_NORMAL);
  int failed = srunner_ntests_failed(runner);
  srunner_free(runner);
  return failed == 0 ? 0 : 1;
}

}  // namespace pmf::test
