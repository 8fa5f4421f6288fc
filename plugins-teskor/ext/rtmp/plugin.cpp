// The rtmp module: the RTMP source and sink.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/ext/rtmp/pmfrtmpsink.h"
#include "plugins-teskor/ext/rtmp/pmfrtmpsrc.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"rtmpsrc", PMF_RANK_PRIMARY, pmf_rtmp_src_get_type},
    {"rtmpsink", PMF_RANK_PRIMARY, pmf_rtmp_sink_get_type},
};

// Both are tried, even when the first fails.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_rtmp_src_debug, "rtmpsrc", 0, "RTMP Source");
  PMF_DEBUG_CATEGORY_INIT(pmf_rtmp_sink_debug, "rtmpsink", 0, "RTMP server element");
  return pmf::register_table(plugin, kElements, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "rtmp", "RTMP source and sink", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
