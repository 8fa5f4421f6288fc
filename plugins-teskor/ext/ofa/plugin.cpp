// The ofa module.
#include "plugins-teskor/ext/ofa/pmfofa.h"

#include <ofa1/ofa.h>

namespace {

// Logs the libofa version, then registers the "ofa" element and the fingerprint tag that the
// element puts into its tag lists. The tag comes last: if the element is refused, the function
// returns FALSE without registering it.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_ofa_debug, "ofa", 0, "ofa element");
  int major, minor, revision;
  ofa_get_version(&major, &minor, &revision);
  PMF_DEBUG("libofa %d.%d.%d", major, minor, revision);
  if (!pmf_element_register(plugin, "ofa", PMF_RANK_NONE, PMF_TYPE_OFA))
    return FALSE;
  pmf_tag_register(PMF_TAG_OFA_FINGERPRINT, PMF_TAG_FLAG_META, G_TYPE_STRING, "ofa fingerprint",
                   "OFA fingerprint", nullptr);
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "ofa", "Calculate MusicIP fingerprint from audio files", plugin_init,
                  "0.10.22.1", "GPL", "pmf-plugins-teskor", "Plumora Teskor", "",
                  "2012-01-14T20:54Z");
