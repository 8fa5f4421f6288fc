// The musicbrainz module: the MusicBrainz tags and the "trm" element.
#include <pmf/tag/musicbrainz.h>

#include "plugins-teskor/ext/musicbrainz/pmftrm.h"

namespace {

// Registers the MusicBrainz tags first and then the "trm" element, whose type comes from
// pmftrm.cpp. If the element is refused, the function returns FALSE before the debug category is
// created; the tags stay registered.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_tag_register_musicbrainz_tags();
  if (!pmf_element_register(plugin, "trm", PMF_RANK_NONE, PMF_TYPE_TRM))
    return FALSE;
  PMF_DEBUG_CATEGORY_INIT(pmf_trm_debug, "trm", 0, "TRM calculation element");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "musicbrainz", "A TRM signature producer based on libmusicbrainz",
                  plugin_init, "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "",
                  "2012-01-14T20:54Z");
