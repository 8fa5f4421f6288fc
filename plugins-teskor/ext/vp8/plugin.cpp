// The vp8 module: the VP8 decoder and encoder.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/ext/vp8/pmfvp8dec.h"
#include "plugins-teskor/ext/vp8/pmfvp8enc.h"

namespace {

// Registers libvpx's decoder and encoder elements when the plugin loads, both at primary rank so
// that automatic element selection can consider them.
constexpr pmf::ElementRegistration kElements[] = {
    {"vp8dec", PMF_RANK_PRIMARY, pmf_vp8_dec_get_type},
    {"vp8enc", PMF_RANK_PRIMARY, pmf_vp8_enc_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The categories are created before the types are registered, so they exist before any instance
  // can log to them.
  PMF_DEBUG_CATEGORY_INIT(pmf_vp8dec_debug, "vp8dec", 0, "VP8 Decoder");
  PMF_DEBUG_CATEGORY_INIT(pmf_vp8enc_debug, "vp8enc", 0, "VP8 Encoder");
  return pmf::register_table(plugin, kElements, pmf::Combine::kIgnore);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "vp8", "VP8 plugin", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
