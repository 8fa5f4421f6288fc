// Text forms of numbers do not follow the process locale: an application that switches to a
// locale writing "1,5" must still read and write caps, structures and values as "1.5".

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Compiles a German locale (decimal comma) into a private directory and switches the process to
// it for the life of the fixture.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    GError *error = nullptr;
    dir_.reset(g_dir_make_tmp("pmf-locale-XXXXXX", &error));
    ASSERT_TRUE(dir_) << error->message;
    pmf::GCharPtr target(g_build_filename(dir_.get(), "de_DE.UTF-8", nullptr));
    const gchar *argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.get(), nullptr};
    gint status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr,
                             static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                      G_SPAWN_STDOUT_TO_DEV_NULL |
                                                      G_SPAWN_STDERR_TO_DEV_NULL),
                             nullptr, nullptr, nullptr, nullptr, &status, &error))
        << error->message;
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "localedef failed";
    g_setenv("LOCPATH", dir_.get(), TRUE);
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_STREQ(localeconv()->decimal_point, ",");
  }

  void TearDown() override {
    setlocale(LC_ALL, "C");
    g_unsetenv("LOCPATH");
    if (dir_) {
      const gchar *argv[] = {"rm", "-rf", dir_.get(), nullptr};
      g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  pmf::GCharPtr dir_;
};

TEST_F(CommaLocale, CapsWriteAndReadDecimalPoints) {
  PmfCaps *caps = pmf_caps_from_string(
      "audio/x-raw-float, rate=(double)1.5, range=(double)[ 0.25, 2.5 ]");
  ASSERT_NE(caps, nullptr);
  const PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  gdouble rate = 0;
  ASSERT_TRUE(pmf_structure_get_double(structure, "rate", &rate));
  EXPECT_DOUBLE_EQ(rate, 1.5);

  pmf::GCharPtr text(pmf_caps_to_string(caps));
  EXPECT_NE(std::string(text.get()).find("1.5"), std::string::npos) << text.get();
  EXPECT_NE(std::string(text.get()).find("[ 0.25, 2.5 ]"), std::string::npos) << text.get();
  EXPECT_EQ(std::string(text.get()).find(','), std::string(text.get()).find(", "))
      << "a decimal comma slipped in: " << text.get();
  pmf_caps_unref(caps);
}

TEST_F(CommaLocale, ValuesSerialiseWithAPoint) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  g_value_set_double(&value, 1.5);
  pmf::GCharPtr text(pmf_value_serialize(&value));
  EXPECT_STREQ(text.get(), "1.5");

  g_value_set_double(&value, 0);
  ASSERT_TRUE(pmf_value_deserialize(&value, "2.75"));
  EXPECT_DOUBLE_EQ(g_value_get_double(&value), 2.75);
  g_value_unset(&value);
}

}  // namespace
