// The vorbis module: the Vorbis encoder, decoder, parser and retagger.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>
#include <pmf/tag/musicbrainz.h>

#include "plugins-vellam/ext/vorbis/pmfvorbisdec.h"
#include "plugins-vellam/ext/vorbis/pmfvorbisenc.h"
#include "plugins-vellam/ext/vorbis/pmfvorbisparse.h"
#include "plugins-vellam/ext/vorbis/pmfvorbistag.h"

namespace {

// Registers the module's elements and prepares what they share at load time. The table gives each
// element's name, rank and type function, and plugin_init passes it to register_table before
// setting up the debug categories and the MusicBrainz tags.
constexpr pmf::ElementRegistration kElements[] = {
    {"vorbisenc", PMF_RANK_PRIMARY, pmf_vorbis_enc_get_type},
    {"vorbisdec", PMF_RANK_PRIMARY, pmf_vorbis_dec_get_type},
    {"vorbisparse", PMF_RANK_NONE, pmf_vorbis_parse_get_type},
    {"vorbistag", PMF_RANK_NONE, pmf_vorbis_tag_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The table is registered with the policy of stopping at the first failure. A failure makes the
  // whole plugin report FALSE, before any debug category or tag is set up.
  if (!pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure))
    return FALSE;
  PMF_DEBUG_CATEGORY_INIT(pmf_vorbisenc_debug, "vorbisenc", 0, "vorbis encoding element");
  PMF_DEBUG_CATEGORY_INIT(pmf_vorbisdec_debug, "vorbisdec", 0, "vorbis decoding element");
  PMF_DEBUG_CATEGORY_INIT(pmf_vorbisparse_debug, "vorbisparse", 0, "vorbis parsing element");
  PMF_DEBUG_CATEGORY_INIT(pmf_vorbistag_debug, "vorbistag", 0, "vorbis tagging element");
  pmf_tag_register_musicbrainz_tags();
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "vorbis", "Vorbis plugin library", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
