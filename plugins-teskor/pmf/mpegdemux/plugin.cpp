// The MPEG demuxers module: creates the PES and section filters' debug categories, then
// registers the program-stream demuxer, the transport-stream demuxer and the transport-stream
// parser, in that order, stopping at the first that fails.
#include <pmf/cxx/registration.h>
#include <pmf/mpegdemux/mpegdemux-pesfilter.h>
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/mpegdemux/pmfmpegpsdemux.h"
#include "plugins-teskor/pmf/mpegdemux/pmfmpegtsdemux.h"
#include "plugins-teskor/pmf/mpegdemux/pmfmpegtsparse.h"
#include "plugins-teskor/pmf/mpegdemux/pmfsectionfilter.h"
#include "plugins-teskor/pmf/mpegtsdemux/payload_parsers.h"

namespace {

// Holds the entry point that makes the shared log categories ready and then runs a table of
// registration functions. The parser has no registration function of the same shape among the
// demuxers' own, so a small wrapper gives it one and lets it sit in that table.
gboolean register_mpegtsparse(PmfPlugin *plugin) noexcept {
  return pmf_element_register(plugin, "mpegtsparse", PMF_RANK_NONE, PMF_TYPE_MPEGTS_PARSE);
}

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // A category that already exists is kept, so code holding the pointer goes on using the same
  // one.
  if (pmf_mpegpesfilter_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_mpegpesfilter_debug, "mpegpesfilter", 0,
                            "MPEG-TS/PS PES filter output");
  if (pmf_mpegsectionfilter_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_mpegsectionfilter_debug, "mpegsectionfilter", 0,
                            "MPEG-TS Section filter output");
  if (pmf_tsdemux_payload_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_tsdemux_payload_debug, "mpegtspayload", 0,
                            "MPEG-TS payload key-frame detection");
  // The order of the entries is the order of registration, and a failure keeps the later ones from
  // being tried.
  static constexpr PmfPluginInitFunc kParts[] = {
      pmf::mpegdemux::pmf_qorps_demux_plugin_init,
      pmf::mpegdemux::pmf_mpegts_demux_plugin_init,
      register_mpegtsparse,
  };
  // Must come before the table runs, so that the parser's category exists when its type is
  // registered.
  pmf_mpegtsparse_init_debug();
  return pmf::register_table(plugin, kParts, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mpegdemux2", "MPEG demuxers", plugin_init, "0.10.22.1", "unknown",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
