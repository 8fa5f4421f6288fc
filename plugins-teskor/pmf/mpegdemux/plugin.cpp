// The MPEG demuxers module: registers the transport-stream parser.
#include <pmf/cxx/registration.h>

#include "plugins-teskor/pmf/mpegdemux/pmfmpegtsparse.h"

namespace {

PMF_DEBUG_CATEGORY_STATIC(mpegpesfilter_debug);
PMF_DEBUG_CATEGORY_STATIC(mpegsectionfilter_debug);

constexpr pmf::ElementRegistration kElements[] = {
    {"mpegtsparse", PMF_RANK_NONE, mpegts_parse_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(mpegpesfilter_debug, "mpegpesfilter", 0, "MPEG-TS/PS PES filter output");
  PMF_DEBUG_CATEGORY_INIT(mpegsectionfilter_debug, "mpegsectionfilter", 0,
                          "MPEG-TS Section filter output");
  pmf_mpegtsparse_init_debug();
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mpegdemux2", "MPEG demuxers", plugin_init, "0.10.22.1", "unknown",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
