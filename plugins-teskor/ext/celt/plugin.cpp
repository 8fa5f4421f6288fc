// The celt module: the CELT encoder and decoder.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>
#include <pmf/tag/musicbrainz.h>

#include "plugins-teskor/ext/celt/pmfceltdec.h"
#include "plugins-teskor/ext/celt/pmfceltenc.h"

namespace {

// Registers the CELT encoder and decoder and then the MusicBrainz tags; the table stops at the
// first element that fails to register, in which case plugin_init returns FALSE and the tags are
// not registered.
constexpr pmf::ElementRegistration kElements[] = {
    {"celtenc", PMF_RANK_NONE, pmf_celt_enc_get_type},
    {"celtdec", PMF_RANK_PRIMARY, pmf_celt_dec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure))
    return FALSE;
  pmf_tag_register_musicbrainz_tags();
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "celt", "CELT plugin library", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
