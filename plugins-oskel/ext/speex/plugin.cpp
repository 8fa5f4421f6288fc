// The speex module: the Speex encoder and decoder.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>
#include <pmf/tag/musicbrainz.h>

#include "plugins-oskel/ext/speex/pmfspeexdec.h"
#include "plugins-oskel/ext/speex/pmfspeexenc.h"

namespace {

// Registers the Speex encoder and decoder from one table, after setting up their debug categories.
// If the table cannot be registered the module fails to load; otherwise the MusicBrainz tags are
// registered too.
constexpr pmf::ElementRegistration kElements[] = {
    {"speexenc", PMF_RANK_PRIMARY, pmf_speex_enc_get_type},
    {"speexdec", PMF_RANK_PRIMARY, pmf_speex_dec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Both categories are defined with their elements and set up here, before either element can be
  // created and log.
  PMF_DEBUG_CATEGORY_INIT(pmf_speexenc_debug, "speexenc", 0, "speex encoding element");
  PMF_DEBUG_CATEGORY_INIT(pmf_speexdec_debug, "speexdec", 0, "speex decoding element");
  if (!pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure))
    return FALSE;
  pmf_tag_register_musicbrainz_tags();
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "speex", "Speex plugin library", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
