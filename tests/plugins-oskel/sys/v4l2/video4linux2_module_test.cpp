// The video4linux2 module's record, and what loading it does: the process locale follows the
// environment.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <clocale>
#include <string>

#include "tests/support/pmf_test_factories.h"

namespace pmf::v4l2::test {
namespace {

TEST(Video4linux2Module, Record) {
  pmf::test::expect_module({"video4linux2", "elements for Video 4 Linux", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
}

TEST(Video4linux2Module, LoadingSetsTheLocaleFromTheEnvironment) {
  std::setlocale(LC_ALL, "C");
  g_setenv("LC_ALL", "C.UTF-8", TRUE);
  PmfPlugin *plugin = pmf_plugin_load_by_name("video4linux2");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
  pmf_object_unref(plugin);
  g_unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace pmf::v4l2::test
