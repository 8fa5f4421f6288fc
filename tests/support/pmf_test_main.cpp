// Test main: GoogleTest, the log capture, then the framework.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  pmf::test::install_log_handler();
  pmf_init(&argc, &argv);
  return RUN_ALL_TESTS();
}
