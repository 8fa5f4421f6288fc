// The ogg module: Ogg stream manipulation.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-vellam/ext/ogg/pmfoggaviparse.h"
#include "plugins-vellam/ext/ogg/pmfoggdemux.h"
#include "plugins-vellam/ext/ogg/pmfoggmux.h"
#include "plugins-vellam/ext/ogg/pmfoggparse.h"
#include "plugins-vellam/ext/ogg/pmfogmparse.h"

namespace {

// Registers the module's elements by handing a table of init functions to register_table; the
// demuxer's own function stands here, while the other entries come from the elements' headers.
gboolean register_ogg_demux(PmfPlugin *plugin) noexcept {
  // The category variable is defined in pmfoggdemux.cpp and is set up before the element can be
  // created; the null test keeps a repeated call from initialising it again.
  if (pmf_ogg_demux_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_ogg_demux_debug, "oggdemux", 0, "ogg demuxer");
  return pmf_element_register(plugin, "oggdemux", PMF_RANK_PRIMARY, PMF_TYPE_OGG_DEMUX);
}

// The registration functions, in order; their results are not looked at.
constexpr PmfPluginInitFunc kParts[] = {
    register_ogg_demux,        pmf_ogg_mux_plugin_init,       pmf_ogm_parse_plugin_init,
    pmf_ogg_parse_plugin_init, pmf_ogg_avi_parse_plugin_init,
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The span takes its length from the array, so an entry added to kParts needs no change here.
  return pmf::register_table(plugin, std::span<const PmfPluginInitFunc>(kParts),
                             pmf::Combine::kIgnore);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "ogg", "ogg stream manipulation (info about ogg: http://xiph.org)",
                  plugin_init, "0.10.35.1", "LGPL", "pmf-plugins-vellam", "Plumora Vellam",
                  PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
