// Start-up, version and enumeration types of the playback-utilities library.

#include <pmf/pbutils/pbutils.h>

#include <gtest/gtest.h>
#include <libintl.h>

#include <string>
#include <vector>

namespace {

// Checks the start-up logging and text-domain binding of the library, its version numbers, and the
// registered names of two enumerations. The start-up test installs capture as a log function,
// which appends a Logged entry to a vector owned by the test, and examines the vector once the log
// function is removed again. The enumeration test hands expect_enum a table of EnumCase rows for
// each type.
struct Logged {
  std::string category;
  PmfDebugLevel level;
  std::string message;
};

void capture(PmfDebugCategory *category, PmfDebugLevel level, const gchar *, const gchar *, gint,
             GObject *, PmfDebugMessage *message, gpointer data) {
  static_cast<std::vector<Logged> *>(data)->push_back(
      {pmf_debug_category_get_name(category), level, pmf_debug_message_get(message)});
}

// The only test of this program that starts the library: the start-up flag is process-wide.
TEST(PbUtilsInit, BindsTheTextDomainOnceAndSaysSoAfterwards) {
  std::vector<Logged> logged;
  // The second init call reports at LOG level, so the threshold has to admit that level before
  // either call is made.
  pmf_debug_set_threshold_for_name("default", PMF_LEVEL_LOG);
  pmf_debug_add_log_function(capture, &logged);
  pmf_pb_utils_init();
  pmf_pb_utils_init();
  // The vector's address identifies the registration. Removing it here keeps later log messages
  // from being written to a local that has gone out of scope.
  pmf_debug_remove_log_function_by_data(&logged);
  pmf_debug_unset_threshold_for_name("default");

  // A null directory asks libintl for the current binding without changing it; the null codeset in
  // the next check does the same.
  EXPECT_STREQ(bindtextdomain("pmf-plugins-vellam-0.10", nullptr), "/usr/share/locale");
  EXPECT_STREQ(bind_textdomain_codeset("pmf-plugins-vellam-0.10", nullptr), "UTF-8");
  // Stops the test here if the count differs, since the checks below index both entries.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].category, "default");
  EXPECT_EQ(logged[0].level, PMF_LEVEL_DEBUG);
  EXPECT_EQ(logged[0].message,
            "binding text domain pmf-plugins-vellam-0.10 to locale dir /usr/share/locale");
  EXPECT_EQ(logged[1].level, PMF_LEVEL_LOG);
  EXPECT_EQ(logged[1].message, "already initialised");
}

TEST(PluginsVellamVersion, StoresOnlyThePartsAskedFor) {
  guint minor = 0;
  pmf_plugins_vellam_version(nullptr, &minor, nullptr, nullptr);
  EXPECT_EQ(minor, 10u);

  // The 9s differ from the expected 0, 35 and 1, so a part that is not stored shows up as a
  // failure.
  guint major = 9, micro = 9, nano = 9;
  pmf_plugins_vellam_version(&major, &minor, &micro, &nano);
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(micro, 35u);
  EXPECT_EQ(nano, 1u);

  gchar *text = pmf_plugins_vellam_version_string();
  EXPECT_STREQ(text, "Plumora Vellam Plugins 0.10.35 (GIT)");
  g_free(text);
}

struct EnumCase {
  gint value;
  const char *nick;
  const char *name;
};

// Every value of the enumeration |type|, in order, has the nick and name given.
void expect_enum(GType type, const char *type_name, const std::vector<EnumCase> &cases) {
  EXPECT_STREQ(g_type_name(type), type_name);
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(type));
  // The look-ups below cannot notice a value that the table lacks; comparing the counts does.
  EXPECT_EQ(klass->n_values, cases.size());
  for (const EnumCase &c : cases) {
    // Finds the value by number, not by position, so jumps such as 4 to 100 need no filler rows.
    GEnumValue *value = g_enum_get_value(klass, c.value);
    ASSERT_NE(value, nullptr) << c.nick;
    EXPECT_STREQ(value->value_nick, c.nick);
    EXPECT_STREQ(value->value_name, c.name);
  }
  g_type_class_unref(klass);
}

TEST(PbUtilsEnums, ValuesNicksAndDescriptions) {
  expect_enum(PMF_TYPE_DISCOVERER_RESULT, "PmfDiscovererResult",
              {{0, "ok", "PMF_DISCOVERER_OK"},
               {1, "uri-invalid", "PMF_DISCOVERER_URI_INVALID"},
               {2, "error", "PMF_DISCOVERER_ERROR"},
               {3, "timeout", "PMF_DISCOVERER_TIMEOUT"},
               {4, "busy", "PMF_DISCOVERER_BUSY"},
               {5, "missing-plugins", "PMF_DISCOVERER_MISSING_PLUGINS"}});
  expect_enum(PMF_TYPE_INSTALL_PLUGINS_RETURN, "PmfInstallPluginsReturn",
              {{0, "success", "PMF_INSTALL_PLUGINS_SUCCESS"},
               {1, "not-found", "PMF_INSTALL_PLUGINS_NOT_FOUND"},
               {2, "error", "PMF_INSTALL_PLUGINS_ERROR"},
               {3, "partial-success", "PMF_INSTALL_PLUGINS_PARTIAL_SUCCESS"},
               {4, "user-abort", "PMF_INSTALL_PLUGINS_USER_ABORT"},
               {100, "crashed", "PMF_INSTALL_PLUGINS_CRASHED"},
               {101, "invalid", "PMF_INSTALL_PLUGINS_INVALID"},
               {200, "started-ok", "PMF_INSTALL_PLUGINS_STARTED_OK"},
               {201, "internal-failure", "PMF_INSTALL_PLUGINS_INTERNAL_FAILURE"},
               {202, "helper-missing", "PMF_INSTALL_PLUGINS_HELPER_MISSING"},
               {203, "install-in-progress", "PMF_INSTALL_PLUGINS_INSTALL_IN_PROGRESS"}});
}

}  // namespace
