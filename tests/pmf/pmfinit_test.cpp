// Start-up: version, repeated initialisation and the option group.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

TEST(PmfInit, ReportsItsVersion) {
  guint major, minor, micro, nano;
  pmf_version(&major, &minor, &micro, &nano);
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(minor, 10u);
  EXPECT_EQ(micro, 35u);
  gchar *text = pmf_version_string();
  EXPECT_STREQ(text, "Plumora 0.10.35");
  g_free(text);
}

TEST(PmfInit, SecondInitialisationLeavesArgumentsAlone) {
  // The library must already be initialised when this test starts, otherwise the call below would
  // be the first one and not a repeat.
  ASSERT_TRUE(pmf_is_initialized());
  char arg0[] = "prog", arg1[] = "--pmf-debug-level=3", arg2[] = "file";
  char *args[] = {arg0, arg1, arg2, nullptr};
  char **argv = args;
  int argc = 3;
  EXPECT_TRUE(pmf_init_check(&argc, &argv, nullptr));
  // Still 3: the repeated call succeeds without taking --pmf-debug-level=3 out of the arguments.
  EXPECT_EQ(argc, 3);
}

TEST(PmfInit, OptionGroupTakesItsOwnOptionsOnly) {
  GOptionContext *context = g_option_context_new(nullptr);
  // The context takes ownership of the group and frees it along with itself.
  g_option_context_add_group(context, pmf_init_get_option_group());
  // The arguments are writable arrays because option parsing works on argv in place.
  char arg0[] = "prog", arg1[] = "--pmf-debug-no-color", arg2[] = "--pmf-plugin-path=/a:/b",
       arg3[] = "input";
  char *args[] = {arg0, arg1, arg2, arg3, nullptr};
  char **argv = args;
  int argc = 4;
  GError *error = nullptr;
  EXPECT_TRUE(g_option_context_parse(context, &argc, &argv, &error));
  EXPECT_EQ(error, nullptr);
  // Of four arguments the two options are removed, which leaves the program name and "input".
  ASSERT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "input");
  g_option_context_free(context);
}

TEST(PmfInit, RefusesABadDebugLevel) {
  GOptionContext *context = g_option_context_new(nullptr);
  g_option_context_add_group(context, pmf_init_get_option_group());
  char arg0[] = "prog", arg1[] = "--pmf-debug-level=eleven";
  char *args[] = {arg0, arg1, nullptr};
  char **argv = args;
  int argc = 2;
  GError *error = nullptr;
  EXPECT_FALSE(g_option_context_parse(context, &argc, &argv, &error));
  ASSERT_NE(error, nullptr);
  // The message must quote the rejected value, so that a user can see which argument was wrong.
  EXPECT_NE(std::string(error->message).find("eleven"), std::string::npos);
  g_error_free(error);
  g_option_context_free(context);
}
