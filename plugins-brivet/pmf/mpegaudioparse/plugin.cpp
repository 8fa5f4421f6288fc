// The mpegaudioparse module: the Xing muxer, then the MPEG audio parser.

#include <pmf/cxx/registration.h>

#include <pmf/mpegaudioframe/debug.h>
#include "plugins-brivet/pmf/mpegaudioparse/pmfmp3parse.h"
#include "plugins-brivet/pmf/mpegaudioparse/pmfxingmux.h"

namespace {

// The muxer's rank of none keeps it out of automatic selection, while the parser's rank puts it
// ahead of elements at plain primary rank.
constexpr pmf::ElementRegistration kElements[] = {
    {"xingmux", PMF_RANK_NONE, pmf_xing_mux_get_type},
    {"mp3parse", PMF_RANK_PRIMARY + 1, pmf_mp3parse_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Set up before the elements are registered, so that their code finds the category ready.
  PMF_DEBUG_CATEGORY_INIT(pmf_mp3parse_debug, "mp3parse", 0, "MPEG Audio Parser");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mpegaudioparse", "MPEG-1 layer 1/2/3 audio stream elements", plugin_init,
                  "0.10.18.1", "LGPL", "pmf-plugins-brivet", "Plumora Brivet",
                  "http://example.org/", "2012-01-13T19:31Z");
