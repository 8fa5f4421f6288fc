// The jp2k module: the JPEG 2000 image decoder and encoder over OpenJPEG.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/jp2k/pmfjp2kdec.h"
#include "plugins-teskor/ext/jp2k/pmfjp2kenc.h"

namespace {

// The strings are the element names; the type functions keep another prefix, so the two must be
// matched by hand here.
constexpr pmf::ElementRegistration kElements[] = {
    {"jp2kdec", PMF_RANK_MARGINAL, pmf_jasper_dec_get_type},
    {"jp2kenc", PMF_RANK_MARGINAL, pmf_jasper_enc_get_type},
};

// The order of the table matters: a failure at the decoder ends registration before the encoder is
// reached.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "jp2k", "Jasper-based JPEG2000 image decoder/encoder", plugin_init,
                  "1.900.1", "LGPL", "jasper", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
