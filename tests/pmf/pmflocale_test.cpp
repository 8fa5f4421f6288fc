// Text forms of numbers do not follow the process locale: an application that switches to a
// locale writing "1,5" must still read and write caps, structures and values as "1.5".

#include "tests/support/pmf_test_locale.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Switches the process to a decimal-comma locale for the life of the fixture.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(locale_.ready());
    g_setenv("LOCPATH", locale_.locpath().c_str(), TRUE);
    ASSERT_NE(setlocale(LC_ALL, pmf::test::CommaLocale::kName), nullptr);
    ASSERT_STREQ(localeconv()->decimal_point, ",");
  }

  void TearDown() override {
    setlocale(LC_ALL, "C");
    g_unsetenv("LOCPATH");
  }

  pmf::test::CommaLocale locale_;
};

TEST_F(CommaLocale, CapsWriteAndReadDecimalPoints) {
  PmfCaps *caps =
      pmf_caps_from_string("audio/x-raw-float, rate=(double)1.5, range=(double)[ 0.25, 2.5 ]");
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
