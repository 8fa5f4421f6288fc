// The multifile module: sequentially named files read and written as buffers.
#include <glib/gi18n-lib.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-oskel/pmf/multifile/pmfmultifilesink.h"
#include "plugins-oskel/pmf/multifile/pmfmultifilesrc.h"
#include "plugins-oskel/pmf/multifile/pmfsplitfilesrc.h"

namespace {

// Registers the module's elements when the plugin is loaded: each table row ties a factory name
// and a rank to a type function, and the init function hands the whole table over in one call.
constexpr pmf::ElementRegistration kElements[] = {
    {"multifilesrc", PMF_RANK_NONE, pmf_multi_file_src_get_type},
    {"multifilesink", PMF_RANK_NONE, pmf_multi_file_sink_get_type},
    {"splitfilesrc", PMF_RANK_NONE, pmf_split_file_src_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The debug categories are set up before any type is registered, so an element cannot log before
  // its category exists.
  PMF_DEBUG_CATEGORY_INIT(pmf_multi_file_src_debug, "multifilesrc", 0, "multifilesrc element");
  PMF_DEBUG_CATEGORY_INIT(pmf_multi_file_sink_debug, "multifilesink", 0, "multifilesink element");
  PMF_DEBUG_CATEGORY_INIT(pmf_split_file_src_debug, "splitfilesrc", 0, "splitfilesrc element");
  // The elements' _() error texts are looked up in this catalogue; the codeset call makes gettext
  // return UTF-8 whatever the locale's charset is.
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  return pmf::register_table(plugin, kElements, pmf::Combine::kIgnore);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "multifile", "Reads/Writes buffers from/to sequentially named files",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel",
                  PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
