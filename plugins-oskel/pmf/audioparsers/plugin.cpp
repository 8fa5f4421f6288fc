// The audioparsers module: the audio parsers.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/audioparsers/audioparsers.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"aacparse", PMF_RANK_PRIMARY + 1, pmf_aac_parse_get_type},
    {"amrparse", PMF_RANK_PRIMARY + 1, pmf_amr_parse_get_type},
    {"ac3parse", PMF_RANK_PRIMARY + 1, pmf_ac3_parse_get_type},
    {"dcaparse", PMF_RANK_PRIMARY + 1, pmf_dca_parse_get_type},
    {"flacparse", PMF_RANK_PRIMARY + 1, pmf_flac_parse_get_type},
    {"mpegaudioparse", PMF_RANK_PRIMARY + 2, pmf_mpeg_audio_parser_get_type},
};

// Every factory is registered; the module loads only when all of them were.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "audioparsers", "Parsers for various audio formats", plugin_init,
                  "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "http://example.org/",
                  "2012-01-13T19:16Z");
