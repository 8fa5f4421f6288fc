// The app module: the application's source and sink.

#include <pmf/app/pmfappsink.h>
#include <pmf/app/pmfappsrc.h>

#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"appsrc", PMF_RANK_NONE, pmf_app_src_get_type},
    {"appsink", PMF_RANK_NONE, pmf_app_sink_get_type},
};

// Both rows of the table go through one call, whose result is returned unchanged, so a failure it
// reports becomes a failure of the module's init. Another element of this module needs only
// another row.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "app", "Elements used to communicate with applications", plugin_init,
                  "0.10.35.1", "LGPL", "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:02Z");
