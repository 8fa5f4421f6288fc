// The cdxaparse module: the RIFF/CDXA parser, then the Video CD sector stripper.
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/cdxaparse/pmfcdxaparse.h"
#include "plugins-teskor/pmf/cdxaparse/pmfvcdparse.h"

namespace {

// Sets up the two debug categories and registers both elements with the same primary rank. The
// categories come first, so that they are ready before either element's code can log through them.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_cdxa_parse_debug, "cdxaparse", 0, "CDXA Parser");
  PMF_DEBUG_CATEGORY_INIT(pmf_vcd_parse_debug, "vcdparse", 0, "VCD Parser");
  if (!pmf_element_register(plugin, "cdxaparse", PMF_RANK_PRIMARY, PMF_TYPE_CDXA_PARSE))
    return FALSE;
  // The module loads only when both registrations succeed.
  return pmf_element_register(plugin, "vcdparse", PMF_RANK_PRIMARY, PMF_TYPE_VCD_PARSE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "cdxaparse", "Parse a .dat file (VCD) into raw mpeg1", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor",
                  "http://example.org/", "2012-01-14T20:54Z");
