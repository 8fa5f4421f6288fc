// The real module: the RealVideo and RealAudio decoders.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/real/pmfrealaudiodec.h"
#include "plugins-teskor/ext/real/pmfrealvideodec.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"realvideodec", PMF_RANK_MARGINAL, pmf_real_video_dec_get_type},
    {"realaudiodec", PMF_RANK_MARGINAL, pmf_real_audio_dec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure))
    return FALSE;
  // Codec libraries added to these directories change what the decoders offer.
  pmf_plugin_add_dependency_simple(
      plugin, nullptr,
      "/usr/lib64/win32:/usr/lib64/codecs:/usr/local/lib64/win32:/usr/local/lib64/codecs", nullptr,
      PMF_PLUGIN_DEPENDENCY_FLAG_NONE);
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "real", "Decode REAL streams", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
