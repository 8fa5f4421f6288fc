// The end of every parser check program's main: runs the suite in the fork mode CK_FORK names
// (CTest sets "yes") and gives the program's exit status.
#pragma once

// After the standard headers: Check's macros (fail among them) would clash with theirs.
#include <check.h>

namespace pmf::test {

// 0 when every case of |suite| (transfer full) passed, else 1.
inline int run_check_suite(Suite *suite) {
  SRunner *runner = srunner_create(suite);
  srunner_run_all(runner, CK_NORMAL);
  int failed = srunner_ntests_failed(runner);
  srunner_free(runner);
  return failed == 0 ? 0 : 1;
}

}  // namespace pmf::test
