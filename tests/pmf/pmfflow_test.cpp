// Flow results: names, quarks, the GEnum type and the fatal rule.

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs a table of raw integers through the name, quark and severity lookups, then checks the
// registered GEnum class on its own. The rows hold plain integers so that numbers without a
// constant, such as 5000 or -7, can go through the same loop and be cast on the way. The two tests
// share no state.
struct FlowCase {
  gint ret;
  const char *name;
  // Not implied by the name: 2 and -7 are both "unknown", yet only -7 is fatal.
  bool fatal;
};

// Every result, custom ones beyond the named values, and numbers that are no result.
constexpr FlowCase kFlowCases[] = {
    {PMF_FLOW_OK, "ok", false},
    {PMF_FLOW_RESEND, "resend", false},
    {PMF_FLOW_NOT_LINKED, "not-linked", true},
    {PMF_FLOW_WRONG_STATE, "wrong-state", false},
    {PMF_FLOW_UNEXPECTED, "unexpected", false},
    {PMF_FLOW_NOT_NEGOTIATED, "not-negotiated", true},
    {PMF_FLOW_ERROR, "error", true},
    {PMF_FLOW_NOT_SUPPORTED, "not-supported", true},
    {PMF_FLOW_CUSTOM_SUCCESS, "custom-success", false},
    {PMF_FLOW_CUSTOM_SUCCESS_1, "custom-success", false},
    {PMF_FLOW_CUSTOM_SUCCESS_2, "custom-success", false},
    {5000, "custom-success", false},
    {PMF_FLOW_CUSTOM_ERROR, "custom-error", true},
    {PMF_FLOW_CUSTOM_ERROR_1, "custom-error", true},
    {PMF_FLOW_CUSTOM_ERROR_2, "custom-error", true},
    {-5000, "custom-error", true},
    {2, "unknown", false},
    {99, "unknown", false},
    {-7, "unknown", true},
    {-99, "unknown", true},
};

TEST(PmfFlow, NamesQuarksAndFatalRuleForEveryValue) {
  for (const FlowCase &c : kFlowCases) {
    // Prints the number on a failure, since several rows share one name.
    SCOPED_TRACE(c.ret);
    auto ret = static_cast<PmfFlowReturn>(c.ret);
    EXPECT_STREQ(pmf_flow_get_name(ret), c.name);
    GQuark quark = pmf_flow_to_quark(ret);
    // The std::string makes this compare text, where two char pointers would compare addresses. A
    // result without a name of its own has quark 0.
    if (std::string(c.name) == "unknown") {
      EXPECT_EQ(quark, 0u);
    } else
      EXPECT_STREQ(g_quark_to_string(quark), c.name);
    EXPECT_EQ(PMF_FLOW_IS_FATAL(c.ret), c.fatal);
    // Success follows from the sign alone, so it needs no column: 99 counts as success though its
    // name is unknown.
    EXPECT_EQ(PMF_FLOW_IS_SUCCESS(c.ret), c.ret >= 0);
  }
}

TEST(PmfFlow, EnumTypeNamesEveryValue) {
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(PMF_TYPE_FLOW_RETURN));
  EXPECT_STREQ(g_type_name(PMF_TYPE_FLOW_RETURN), "PmfFlowReturn");
  // Eight named results plus three custom successes and three custom errors.
  EXPECT_EQ(klass->n_values, 14u);
  EXPECT_STREQ(g_enum_get_value(klass, PMF_FLOW_NOT_NEGOTIATED)->value_nick, "not-negotiated");
  // The nick keeps the number that pmf_flow_get_name drops.
  EXPECT_STREQ(g_enum_get_value(klass, PMF_FLOW_CUSTOM_SUCCESS_1)->value_nick, "custom-success-1");
  EXPECT_STREQ(g_enum_get_value(klass, PMF_FLOW_CUSTOM_ERROR_2)->value_nick, "custom-error-2");
  g_type_class_unref(klass);
}

}  // namespace
