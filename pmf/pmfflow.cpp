// Flow results: their GEnum type, names and quarks.

#include <pmf/pmfflow.h>

#include <pmf/cxx/enumtype.h>

#include <algorithm>
#include <array>

namespace {

// Maps flow results to their GEnum type, nick and quark, all from one constant table. The name and
// quark functions share one lookup, which first folds custom results into the two range names and
// then searches the table, so both agree on what is unknown. Type registration uses the whole
// table, closing null entry included.
constexpr std::array<GEnumValue, 15> kFlowValues{{
    {PMF_FLOW_CUSTOM_SUCCESS_2, "PMF_FLOW_CUSTOM_SUCCESS_2", "custom-success-2"},
    {PMF_FLOW_CUSTOM_SUCCESS_1, "PMF_FLOW_CUSTOM_SUCCESS_1", "custom-success-1"},
    {PMF_FLOW_CUSTOM_SUCCESS, "PMF_FLOW_CUSTOM_SUCCESS", "custom-success"},
    {PMF_FLOW_RESEND, "PMF_FLOW_RESEND", "resend"},
    {PMF_FLOW_OK, "PMF_FLOW_OK", "ok"},
    {PMF_FLOW_NOT_LINKED, "PMF_FLOW_NOT_LINKED", "not-linked"},
    {PMF_FLOW_WRONG_STATE, "PMF_FLOW_WRONG_STATE", "wrong-state"},
    {PMF_FLOW_UNEXPECTED, "PMF_FLOW_UNEXPECTED", "unexpected"},
    {PMF_FLOW_NOT_NEGOTIATED, "PMF_FLOW_NOT_NEGOTIATED", "not-negotiated"},
    {PMF_FLOW_ERROR, "PMF_FLOW_ERROR", "error"},
    {PMF_FLOW_NOT_SUPPORTED, "PMF_FLOW_NOT_SUPPORTED", "not-supported"},
    {PMF_FLOW_CUSTOM_ERROR, "PMF_FLOW_CUSTOM_ERROR", "custom-error"},
    {PMF_FLOW_CUSTOM_ERROR_1, "PMF_FLOW_CUSTOM_ERROR_1", "custom-error-1"},
    {PMF_FLOW_CUSTOM_ERROR_2, "PMF_FLOW_CUSTOM_ERROR_2", "custom-error-2"},
    {0, nullptr, nullptr},
}};

// The entry naming |ret|, or nullptr. Custom results are named after the first value of their
// range.
const GEnumValue *flow_entry(PmfFlowReturn ret) {
  // 102 becomes 100 and -102 becomes -100, so both get the plain custom names. 50 lies inside the
  // bounds, stays 50, matches no entry and gives nullptr.
  const gint clamped = std::clamp<gint>(ret, PMF_FLOW_CUSTOM_ERROR, PMF_FLOW_CUSTOM_SUCCESS);
  // The search stops before the null entry, whose position then stands for "not found".
  auto named = std::find_if(kFlowValues.begin(), kFlowValues.end() - 1,
                            [clamped](const GEnumValue &v) { return v.value == clamped; });
  return named == kFlowValues.end() - 1 ? nullptr : &*named;
}

}  // namespace

GType pmf_flow_return_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFlowReturn", kFlowValues);
}

const gchar *pmf_flow_get_name(PmfFlowReturn ret) {
  const GEnumValue *entry = flow_entry(ret);
  return entry ? entry->value_nick : "unknown";
}

GQuark pmf_flow_to_quark(PmfFlowReturn ret) {
  const GEnumValue *entry = flow_entry(ret);
  // GLib keeps this pointer without copying the string, which works because the nicks are
  // literals.
  return entry ? g_quark_from_static_string(entry->value_nick) : 0;
}
