// Error domains: quarks, code numbers, default texts and the message formatter.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The code numbers elements rely on when they name a code by word.
static_assert(PMF_CORE_ERROR_STATE_CHANGE == 4 && PMF_CORE_ERROR_NEGOTIATION == 7 &&
              PMF_CORE_ERROR_MISSING_PLUGIN == 12 && PMF_CORE_ERROR_DISABLED == 14 &&
              PMF_CORE_ERROR_NUM_ERRORS == 15);
static_assert(PMF_LIBRARY_ERROR_INIT == 3 && PMF_LIBRARY_ERROR_SETTINGS == 5 &&
              PMF_LIBRARY_ERROR_ENCODE == 6 && PMF_LIBRARY_ERROR_NUM_ERRORS == 7);
static_assert(PMF_RESOURCE_ERROR_OPEN_READ_WRITE == 7 && PMF_RESOURCE_ERROR_WRITE == 10 &&
              PMF_RESOURCE_ERROR_SETTINGS == 13 && PMF_RESOURCE_ERROR_NO_SPACE_LEFT == 14 &&
              PMF_RESOURCE_ERROR_NUM_ERRORS == 15);
static_assert(PMF_STREAM_ERROR_WRONG_TYPE == 5 && PMF_STREAM_ERROR_DECODE == 7 &&
              PMF_STREAM_ERROR_DEMUX == 9 && PMF_STREAM_ERROR_DECRYPT_NOKEY == 13 &&
              PMF_STREAM_ERROR_NUM_ERRORS == 14);

std::string message(GQuark domain, gint code) {
  gchar *text = pmf_error_get_message(domain, code);
  std::string copy = text ? text : "(null)";
  g_free(text);
  return copy;
}

struct Domain {
  GQuark quark;
  const char *quark_name;
  GType type;
  const char *type_name;
  gint num_errors;
};

void PrintTo(const Domain &domain, std::ostream *os) {
  *os << domain.type_name;
}

class ErrorDomain : public testing::TestWithParam<Domain> {};

TEST_P(ErrorDomain, EveryCodeHasANamedValueAndADefaultText) {
  const Domain &domain = GetParam();
  EXPECT_STREQ(g_quark_to_string(domain.quark), domain.quark_name);
  EXPECT_STREQ(g_type_name(domain.type), domain.type_name);
  EXPECT_TRUE(G_TYPE_IS_ENUM(domain.type));

  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(domain.type));
  EXPECT_EQ(klass->n_values, static_cast<guint>(domain.num_errors - 1));
  for (gint code = 1; code < domain.num_errors; ++code) {
    SCOPED_TRACE(code);
    GEnumValue *value = g_enum_get_value(klass, code);
    ASSERT_NE(value, nullptr);
    EXPECT_NE(std::string(value->value_nick), "");
    std::string text = message(domain.quark, code);
    EXPECT_GT(text.size(), 1u);
    EXPECT_EQ(text.back(), '.');
  }
  EXPECT_STREQ(g_enum_get_value(klass, 1)->value_nick, "failed");
  EXPECT_STREQ(g_enum_get_value(klass, 2)->value_nick, "too-lazy");
  g_type_class_unref(klass);
}

INSTANTIATE_TEST_SUITE_P(
    AllDomains, ErrorDomain,
    testing::Values(Domain{PMF_CORE_ERROR, "pmf-core-error-quark", PMF_TYPE_CORE_ERROR,
                           "PmfCoreError", PMF_CORE_ERROR_NUM_ERRORS},
                    Domain{PMF_LIBRARY_ERROR, "pmf-library-error-quark", PMF_TYPE_LIBRARY_ERROR,
                           "PmfLibraryError", PMF_LIBRARY_ERROR_NUM_ERRORS},
                    Domain{PMF_RESOURCE_ERROR, "pmf-resource-error-quark", PMF_TYPE_RESOURCE_ERROR,
                           "PmfResourceError", PMF_RESOURCE_ERROR_NUM_ERRORS},
                    Domain{PMF_STREAM_ERROR, "pmf-stream-error-quark", PMF_TYPE_STREAM_ERROR,
                           "PmfStreamError", PMF_STREAM_ERROR_NUM_ERRORS}),
    [](const testing::TestParamInfo<Domain> &param) { return std::string(param.param.type_name); });

TEST(PmfError, DefaultTextsAreTheSystemsOwn) {
  struct Case {
    GQuark domain;
    gint code;
    const char *text;
  };
  const Case cases[] = {
      {PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_NOT_FOUND, "Resource not found."},
      {PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_OPEN_READ, "Could not open resource for reading."},
      {PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_OPEN_WRITE, "Could not open resource for writing."},
      {PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_OPEN_READ_WRITE,
       "Could not open resource for reading and writing."},
      {PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_READ, "Could not read from resource."},
      {PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_WRITE, "Could not write to resource."},
      {PMF_STREAM_ERROR, PMF_STREAM_ERROR_DECODE, "Could not decode stream."},
      {PMF_STREAM_ERROR, PMF_STREAM_ERROR_DEMUX, "Could not demultiplex stream."},
      {PMF_CORE_ERROR, PMF_CORE_ERROR_MISSING_PLUGIN,
       "Your Plumora installation is missing a plug-in."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(message(c.domain, c.code), c.text);
  }
}

TEST(PmfError, UnknownDomainOrCodeWarnsAndStillGivesAText) {
  std::string text;
  PMF_EXPECT_WARNING(text = message(PMF_STREAM_ERROR, PMF_STREAM_ERROR_NUM_ERRORS));
  EXPECT_EQ(text, "No error message for code 14 of domain pmf-stream-error-quark.");
  PMF_EXPECT_WARNING(text = message(PMF_CORE_ERROR, 0));
  EXPECT_EQ(text, "No error message for code 0 of domain pmf-core-error-quark.");
  PMF_EXPECT_WARNING(text = message(G_FILE_ERROR, 1));
  EXPECT_EQ(text, "No error message for code 1 of domain g-file-error-quark.");
}

TEST(PmfError, ElementErrorPrintfFormatsOrGivesNoText) {
  EXPECT_EQ(_pmf_element_error_printf(nullptr), nullptr);
  const gchar *empty = "";
  EXPECT_EQ(_pmf_element_error_printf(empty, 0), nullptr);

  gchar *text = _pmf_element_error_printf("Could not open file \"%s\" (%d).", "a b", -2);
  EXPECT_STREQ(text, "Could not open file \"a b\" (-2).");
  g_free(text);
}

}  // namespace
