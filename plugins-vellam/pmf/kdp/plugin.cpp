// The kdp module: its registrations. The processing of "kdpdepay", "kdppay" is not built: each
// registers with its details and pads and fails its first state change.
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/cxx/registration.h>
#include <pmf/dataprotocol/dataprotocol.h>
#include <pmf/pmfconfig.h>

namespace {

const PmfUnbuiltElementInfo kPmfKDPDepay = {
    "PmfKDPDepay",       "kdpdepay", "KDP Depayloader", "KDP/Depayloader", "Depayloads KDP packets",
    "application/x-kdp", "ANY"};
const PmfUnbuiltElementInfo kPmfKDPPay = {
    "PmfKDPPay", "kdppay",           "KDP Payloader", "KDP/Payloader", "Payloads KDP packets",
    "ANY",       "application/x-kdp"};

GType kdpdepay_get_type() {
  return pmf_unbuilt_element_register(&kPmfKDPDepay);
}

GType kdppay_get_type() {
  return pmf_unbuilt_element_register(&kPmfKDPPay);
}

constexpr pmf::ElementRegistration kElements[] = {
    {"kdpdepay", PMF_RANK_NONE, kdpdepay_get_type},
    {"kdppay", PMF_RANK_NONE, kdppay_get_type},
};

gboolean pmf_kdp_depay_plugin_init(PmfPlugin *plugin) {
  return pmf::register_row(plugin, kElements[0]);
}

gboolean pmf_kdp_pay_plugin_init(PmfPlugin *plugin) {
  return pmf::register_row(plugin, kElements[1]);
}

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_dp_init();
  return pmf_kdp_depay_plugin_init(plugin) && pmf_kdp_pay_plugin_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "kdp", "Payload/depayload KDP packets", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
