// The videoparsersteskor module: the video parsers.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/videoparsers/pmfdiracparse.h"
#include "plugins-teskor/pmf/videoparsers/pmfh263parse.h"
#include "plugins-teskor/pmf/videoparsers/pmfh264parser.h"
#include "plugins-teskor/pmf/videoparsers/pmfmpegvideoparser.h"

namespace {

// Ties each element name to its rank and type function; plugin_init hands the whole table to the
// registration helper when the module loads. Three parsers rank one above primary, so autoplugging
// prefers them to primary-ranked elements. diracparse has no rank and is used only where a
// pipeline names it.
constexpr pmf::ElementRegistration kElements[] = {
    {"h263parse", PMF_RANK_PRIMARY + 1, pmf_h263_parse_get_type},
    {"h264parse", PMF_RANK_PRIMARY + 1, pmf_h264_parser_get_type},
    {"diracparse", PMF_RANK_NONE, pmf_dirac_parse_get_type},
    {"mpegvideoparse", PMF_RANK_PRIMARY + 1, pmf_mpeg_video_parser_get_type},
};

// Every factory is registered; the module loads when one of them was.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kAny);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "videoparsersteskor", "videoparsers", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
