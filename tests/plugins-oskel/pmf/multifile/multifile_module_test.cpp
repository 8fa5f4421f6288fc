// The multifile module ignores its registrations' results: it loads even when one fails.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_module_load.h"

namespace pmf::multifile::test {
namespace {

TEST(MultiFileModuleLoad, LoadsEvenWhenARegistrationFails) {
  EXPECT_TRUE(pmf::test::load_with_taken_name(PMF_MULTIFILE_MODULE, "multifile", "multifilesink"));
  EXPECT_TRUE(pmf::test::registered_by("multifilesrc", "multifile"));
  EXPECT_FALSE(pmf::test::registered_by("multifilesink", "multifile"));
  EXPECT_TRUE(pmf::test::registered_by("splitfilesrc", "multifile"));
}

}  // namespace
}  // namespace pmf::multifile::test
