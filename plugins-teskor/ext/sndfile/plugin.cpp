// The sndfile module: "sfsink" and "sfsrc".
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include <libintl.h>

#include "plugins-teskor/ext/sndfile/pmfsfsink.h"
#include "plugins-teskor/ext/sndfile/pmfsfsrc.h"

namespace {

// Registers the libsndfile writer and reader elements when the module is loaded. plugin_init binds
// the message translations first, then registers the table, and its result is the registration's.
constexpr const char *kTextDomain = "pmf-plugins-teskor-0.10";
constexpr const char *kLocaleDir = "/usr/share/locale";

constexpr pmf::ElementRegistration kElements[] = {
    {"sfsink", PMF_RANK_NONE, pmf_sf_sink_get_type},
    {"sfsrc", PMF_RANK_NONE, pmf_sf_src_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG("binding text domain %s to locale dir %s", kTextDomain, kLocaleDir);
  bindtextdomain(kTextDomain, kLocaleDir);
  // Translated messages are returned as UTF-8 whatever character set the locale uses.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  // A new element needs just another row in kElements.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "sndfile", "use libsndfile to read and write audio from and to files",
                  plugin_init, "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor",
                  "http://example.org/", "2012-01-14T20:54Z");
