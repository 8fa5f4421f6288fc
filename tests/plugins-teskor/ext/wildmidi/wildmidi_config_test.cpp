// The wildmidi module's configuration search over a configuration directory of the test's.
#include "plugins-teskor/ext/wildmidi/wildmidi_config.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/pmf_test_tempdir.h"

PMF_DEBUG_CATEGORY(pmf_wildmidi_config_test_debug);

namespace pmf::wildmidi::test {
namespace {

void touch(const std::string &path) {
  std::ofstream(path) << "dir /nowhere\n";
}

TEST(WildmidiConfig, SearchOrder) {
  PMF_DEBUG_CATEGORY_INIT(pmf_wildmidi_config_test_debug, "wildmidiconfigtest", 0, "test");
  pmf::test::TempDir dir;
  const std::string etc = dir.path("etc"), home = dir.path("home");
  g_mkdir_with_parents((etc + "/timidity").c_str(), 0755);
  g_mkdir_with_parents((etc + "/wildmidi").c_str(), 0755);
  g_mkdir_with_parents(home.c_str(), 0755);
  auto find = [&](const char *env) {
    return find_config(env, home.c_str(), etc.c_str(), pmf_wildmidi_config_test_debug);
  };
  EXPECT_EQ(find(nullptr), "");
  // Only the TiMidity configuration in its own directory.
  touch(etc + "/timidity/timidity.cfg");
  EXPECT_EQ(find(nullptr), etc + "/timidity/timidity.cfg");
  touch(etc + "/timidity.cfg");
  EXPECT_EQ(find(nullptr), etc + "/timidity.cfg");
  touch(etc + "/wildmidi/wildmidi.cfg");
  EXPECT_EQ(find(nullptr), etc + "/wildmidi/wildmidi.cfg");
  touch(etc + "/wildmidi.cfg");
  EXPECT_EQ(find(nullptr), etc + "/wildmidi.cfg");
  touch(home + "/.wildmidirc");
  EXPECT_EQ(find(nullptr), home + "/.wildmidirc");
  const std::string own = dir.path("own.cfg");
  touch(own);
  EXPECT_EQ(find(own.c_str()), own);
  // A variable naming no readable file is passed over.
  EXPECT_EQ(find(dir.path("missing.cfg").c_str()), home + "/.wildmidirc");
}

}  // namespace
}  // namespace pmf::wildmidi::test
