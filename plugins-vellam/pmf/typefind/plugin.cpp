// The type finders module: registers each finder of the table with the registry.
#include <pmf/cxx/ref.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfplugin.h>

#include "plugins-vellam/pmf/typefind/table.h"
#include "plugins-vellam/pmf/typefind/typefindprobe.h"

namespace {

// Registers the type finder of one row of the table.
gboolean register_finder(PmfPlugin *plugin, const pmf::typefind::FinderInfo &info) {
  pmf::StrvPtr extensions(info.extensions ? g_strsplit(info.extensions, ",", -1) : nullptr);
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(info.caps));
  return pmf_type_find_register(plugin, info.name, info.rank, pmf::typefind::run_finder,
                                extensions.get(), caps.get(),
                                const_cast<pmf::typefind::FinderInfo *>(&info), nullptr);
}

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, pmf::typefind::finders(), pmf::Combine::kStopAtFirstFailure,
                             register_finder);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "typefindfunctions", "default typefind functions", plugin_init,
                  "0.10.35.1", "LGPL", "pmf-plugins-vellam", "Plumora Vellam",
                  "http://example.org/", "2012-01-13T19:02Z");
