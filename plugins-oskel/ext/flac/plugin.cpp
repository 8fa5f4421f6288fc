// The flac module: the FLAC encoder, decoder and tagger.
#include <libintl.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>
#include <pmf/tag/musicbrainz.h>

#include "plugins-oskel/ext/flac/pmfflacdec.h"
#include "plugins-oskel/ext/flac/pmfflacenc.h"
#include "plugins-oskel/ext/flac/pmfflactag.h"

// Prepares logging and translations for the module, then registers its three elements and, once
// all of them have succeeded, the MusicBrainz tags.
PMF_DEBUG_CATEGORY_STATIC(pmf_flac_debug);
#define PMF_CAT_DEFAULT pmf_flac_debug

namespace {

constexpr char kTextDomain[] = "pmf-plugins-oskel-0.10";
constexpr char kLocaleDir[] = "/usr/share/locale";

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // This must come before the PMF_DEBUG call below, which logs to this category by default. Each
  // category is initialised only while still unset.
  if (!pmf_flac_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_flac_debug, "flac", 0, "FLAC module");
  if (!pmf_flacenc_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_flacenc_debug, "flacenc", 0, "flac encoder");
  if (!pmf_flacdec_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_flacdec_debug, "flacdec", 0, "flac decoder");
  if (!pmf_flactag_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_flactag_debug, "flactag", 0, "flac tag rewriter");
  PMF_DEBUG("binding text domain %s to locale dir %s", kTextDomain, kLocaleDir);
  bindtextdomain(kTextDomain, kLocaleDir);
  // Messages are converted to UTF-8 even under a locale with another charset.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  // The first failure ends the setup: if flacdec cannot be registered, flactag is not tried and
  // the tags below are not registered either.
  if (!pmf_element_register(plugin, "flacenc", PMF_RANK_PRIMARY, pmf_flac_enc_get_type()))
    return FALSE;
  if (!pmf_element_register(plugin, "flacdec", PMF_RANK_PRIMARY, pmf_flac_dec_get_type()))
    return FALSE;
  if (!pmf_element_register(plugin, "flactag", PMF_RANK_PRIMARY, pmf_flac_tag_get_type()))
    return FALSE;
  pmf_tag_register_musicbrainz_tags();
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "flac", "The FLAC Lossless compressor Codec", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:16Z");
