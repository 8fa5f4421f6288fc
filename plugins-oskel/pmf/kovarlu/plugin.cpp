// The kovarlu module: effects from the kovarlu project.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/kovarlu/pmfagingtv.h"
#include "plugins-oskel/pmf/kovarlu/pmfdicetv.h"
#include "plugins-oskel/pmf/kovarlu/pmfedgetv.h"
#include "plugins-oskel/pmf/kovarlu/pmfoptv.h"
#include "plugins-oskel/pmf/kovarlu/pmfquarktv.h"
#include "plugins-oskel/pmf/kovarlu/pmfradioactv.h"
#include "plugins-oskel/pmf/kovarlu/pmfrevtv.h"
#include "plugins-oskel/pmf/kovarlu/pmfrippletv.h"
#include "plugins-oskel/pmf/kovarlu/pmfshagadelictv.h"
#include "plugins-oskel/pmf/kovarlu/pmfstreaktv.h"
#include "plugins-oskel/pmf/kovarlu/pmfvertigotv.h"
#include "plugins-oskel/pmf/kovarlu/pmfwarptv.h"

namespace {

// Makes the kovarlu effects available as elements: the plugin definition at the end names
// plugin_init, which first creates the debug categories and then registers this table. Each row
// pairs an element name with its rank and the function that yields its type. The getters are
// stored as pointers, so building the table calls none of them. A new effect needs a row here and
// a category in plugin_init.
constexpr pmf::ElementRegistration kEffects[] = {
    {"edgetv", PMF_RANK_NONE, pmf_edgetv_get_type},
    {"agingtv", PMF_RANK_NONE, pmf_agingtv_get_type},
    {"dicetv", PMF_RANK_NONE, pmf_dicetv_get_type},
    {"warptv", PMF_RANK_NONE, pmf_warptv_get_type},
    {"shagadelictv", PMF_RANK_NONE, pmf_shagadelictv_get_type},
    {"vertigotv", PMF_RANK_NONE, pmf_vertigotv_get_type},
    {"revtv", PMF_RANK_NONE, pmf_revtv_get_type},
    {"quarktv", PMF_RANK_NONE, pmf_quarktv_get_type},
    {"optv", PMF_RANK_NONE, pmf_optv_get_type},
    {"radioactv", PMF_RANK_NONE, pmf_radioactv_get_type},
    {"streaktv", PMF_RANK_NONE, pmf_streaktv_get_type},
    {"rippletv", PMF_RANK_NONE, pmf_rippletv_get_type},
};

// Registration stops at the first failure.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The categories come before the registration so that they exist by the time any element code
  // runs. The edgetv, agingtv and dicetv sources define their category variable and make it their
  // default for logging, but leave its creation to this function.
  PMF_DEBUG_CATEGORY_INIT(pmf_edgetv_debug, "edgetv", 0, "edgetv");
  PMF_DEBUG_CATEGORY_INIT(pmf_agingtv_debug, "agingtv", 0, "agingtv");
  PMF_DEBUG_CATEGORY_INIT(pmf_dicetv_debug, "dicetv", 0, "dicetv");
  PMF_DEBUG_CATEGORY_INIT(pmf_warptv_debug, "warptv", 0, "warptv");
  PMF_DEBUG_CATEGORY_INIT(pmf_shagadelictv_debug, "shagadelictv", 0, "shagadelictv");
  PMF_DEBUG_CATEGORY_INIT(pmf_vertigotv_debug, "vertigotv", 0, "vertigotv");
  PMF_DEBUG_CATEGORY_INIT(pmf_revtv_debug, "revtv", 0, "revtv");
  PMF_DEBUG_CATEGORY_INIT(pmf_quarktv_debug, "quarktv", 0, "quarktv");
  PMF_DEBUG_CATEGORY_INIT(pmf_optv_debug, "optv", 0, "optv");
  PMF_DEBUG_CATEGORY_INIT(pmf_radioactv_debug, "radioactv", 0, "radioactv");
  PMF_DEBUG_CATEGORY_INIT(pmf_streaktv_debug, "streaktv", 0, "streaktv");
  PMF_DEBUG_CATEGORY_INIT(pmf_rippletv_debug, "rippletv", 0, "rippletv");
  // The result becomes that of plugin_init. If "dicetv", the third row, failed, the nine rows
  // after it would not be registered.
  return pmf::register_table(plugin, kEffects, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

// plugin_init has internal linkage, so this definition has to stay in the same source file, after
// the function.
PMF_PLUGIN_DEFINE(0, 10, "kovarlu", "effect plugins from the kovarlu project", plugin_init,
                  "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "",
                  "2012-01-13T19:16Z");
