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
  pmf_init(&argc, &argv);
  return RUN_ALL_TESTS();
}
