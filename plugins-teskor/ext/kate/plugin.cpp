// The kate module: the Kate decoder, encoder, parser and tagger.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/ext/kate/pmfkatedec.h"
#include "plugins-teskor/ext/kate/pmfkateenc.h"
#include "plugins-teskor/ext/kate/pmfkateparse.h"
#include "plugins-teskor/ext/kate/pmfkatetag.h"

// Defined with the elements (kateutil.cpp), created here.
PMF_DEBUG_CATEGORY_EXTERN(pmf_katedec_debug);
PMF_DEBUG_CATEGORY_EXTERN(pmf_kateenc_debug);
PMF_DEBUG_CATEGORY_EXTERN(pmf_kateparse_debug);
PMF_DEBUG_CATEGORY_EXTERN(pmf_katetag_debug);
PMF_DEBUG_CATEGORY_EXTERN(pmf_kateutil_debug);

namespace {

// Each entry gives the element's factory name, its rank and its type function. Only the decoder is
// ranked above none.
constexpr pmf::ElementRegistration kElements[] = {
    {"katedec", PMF_RANK_PRIMARY, pmf_kate_dec_get_type},
    {"kateenc", PMF_RANK_NONE, pmf_kate_enc_get_type},
    {"kateparse", PMF_RANK_NONE, pmf_kate_parse_get_type},
    {"katetag", PMF_RANK_NONE, pmf_kate_tag_get_type},
};

// Creates the debug categories before registering the elements, since the element sources and
// kateutil.cpp log through them. Each is created only while its pointer is null, so a category
// that already exists is kept. It is noexcept because it is handed over as a plain callback.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf_katedec_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_katedec_debug, "katedec", 0, "Kate decoder");
  if (!pmf_kateenc_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_kateenc_debug, "kateenc", 0, "Kate encoder");
  if (!pmf_kateparse_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_kateparse_debug, "kateparse", 0, "Kate parser");
  if (!pmf_katetag_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_katetag_debug, "katetag", 0, "Kate tagger");
  if (!pmf_kateutil_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_kateutil_debug, "kateutil", 0, "Kate utility functions");
  // Registration is asked to stop at the first failure, so table order decides which elements were
  // handled before it. The outcome becomes the module's own result.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "kate", "Kate plugin", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
