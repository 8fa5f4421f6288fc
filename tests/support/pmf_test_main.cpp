// Test main: GoogleTest, the log capture, then the framework (not needed to list the cases).

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the cases (test discovery, at build time) needs no framework.
  if (testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  pmf::test::install_log_handler();
  // The threads of GLib's pools (the bins' state completion among them) wait for work until
  // the process ends instead of ending once idle: one ending while the process exits is half
  // gone when LeakSanitizer looks, and what it still held was reported as lost.
  g_thread_pool_set_max_unused_threads(-1);
  g_thread_pool_set_max_idle_time(0);
  pmf_init(&argc, &argv);
  return RUN_ALL_TESTS();
}
