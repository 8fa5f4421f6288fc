// The gsettings module run from the build tree with no schema installed and no
// GSETTINGS_SCHEMA_DIR: the module finds the schema compiled beside it.
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gio/gio.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

namespace pmf::gsettings::test {
namespace {

TEST(GSettingsFromTheBuildTree, TheSchemaBesideTheModuleIsUsed) {
  pmf::test::TempDir empty;
  g_unsetenv("GSETTINGS_SCHEMA_DIR");
  g_setenv("XDG_DATA_DIRS", empty.path("data").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", empty.path("home").c_str(), TRUE);
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  GSettingsSchemaSource *installed = g_settings_schema_source_get_default();
  ASSERT_TRUE(!installed || !g_settings_schema_source_lookup(
                                installed, "org.plumora.plumora-0.10.default-elements", TRUE))
      << "a schema is installed";

  // The key, written through the compiled schema of the build tree into the process's memory
  // backend, which the element reads too.
  GSettingsSchemaSource *source = g_settings_schema_source_new_from_directory(
      PMF_GSETTINGS_SCHEMA_DIR, nullptr, FALSE, nullptr);
  ASSERT_NE(source, nullptr);
  GSettingsSchema *schema =
      g_settings_schema_source_lookup(source, "org.plumora.plumora-0.10.default-elements", FALSE);
  ASSERT_NE(schema, nullptr);
  pmf::ObjectRef<GSettings> settings(pmf::kAdopt, g_settings_new_full(schema, nullptr, nullptr));
  ASSERT_TRUE(g_settings_set_string(settings.get(), "videosink", "fakesink name=configured"));

  pmf::test::LaunchPipeline pipeline("videotestsrc num-buffers=2 ! gsettingsvideosink name=sink");
  EXPECT_EQ(pipeline.play_to_end(), "");
  g_settings_schema_unref(schema);
  g_settings_schema_source_unref(source);
}

}  // namespace
}  // namespace pmf::gsettings::test
