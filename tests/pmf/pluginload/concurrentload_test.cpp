// Elements of a module that is not loaded yet, made by several threads at once: every thread
// gets its element, also those that ask while the module's init function still registers.
// Each run needs a process whose module is not loaded: the probe program runs many times.

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

namespace {

TEST(ConcurrentLoadTest, EveryThreadGetsTheElementWhileTheModuleLoads) {
  pmf::test::TempDir dir;
  const pmf::test::EnvChanges env = {{"PMF_PLUGIN_PATH", PMF_TEST_LATEINIT_DIR},
                                     {"PMF_REGISTRY", dir.path("registry.bin")}};
  constexpr int kRuns = 200;
  int failed = 0;
  for (int run = 0; run < kRuns; ++run) {
    const pmf::test::ProgramRun probe = pmf::test::run_program({PMF_TEST_CONCURRENT_PROBE}, env);
    if (probe.exit_status != 0) {
      ADD_FAILURE() << "run " << run << ": " << probe.out << probe.err;
      if (++failed == 3)
        break;
    }
  }
  EXPECT_EQ(failed, 0);
}

}  // namespace
