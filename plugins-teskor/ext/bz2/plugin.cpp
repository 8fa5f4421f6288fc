// The bz2 module: the bzip2 compressor and decompressor.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/bz2/pmfbz2dec.h"
#include "plugins-teskor/ext/bz2/pmfbz2enc.h"

namespace {

// Each row holds the factory name, the rank and the function that returns the element's type.
constexpr pmf::ElementRegistration kElements[] = {
    {"bz2enc", PMF_RANK_NONE, pmf_bz2enc_get_type},
    {"bz2dec", PMF_RANK_MARGINAL, pmf_bz2dec_get_type},
};

// The debug categories are created before the types are registered, since an element logs to its
// category as soon as its instance init runs into an error.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_bz2enc_debug, "bz2enc", 0, "BZ2 compressor");
  PMF_DEBUG_CATEGORY_INIT(pmf_bz2dec_debug, "bz2dec", 0, "BZ2 decompressor");
  // The outcome of the registration is the module's own result.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "bz2", "Compress or decompress streams", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
