// The mxf module: MXF files.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-teskor/pmf/mxf/mxfessencehandlers.h"
#include "plugins-teskor/pmf/mxf/mxfquark.h"
#include "plugins-teskor/pmf/mxf/pmfmxfdemux.h"
#include "plugins-teskor/pmf/mxf/pmfmxfmux.h"

PMF_DEBUG_CATEGORY_STATIC(mxf_debug);

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"mxfdemux", PMF_RANK_PRIMARY, pmf_mxf_demux_get_type},
    {"mxfmux", PMF_RANK_PRIMARY, pmf_mxf_mux_get_type},
};

void register_tags() {
  pmf_tag_register("mxf-umid", PMF_TAG_FLAG_META, G_TYPE_STRING, "UMID",
                   "Unique Material Identifier", NULL);
  pmf_tag_register("mxf-structure", PMF_TAG_FLAG_META, PMF_TYPE_STRUCTURE, "Structure",
                   "Structural metadata of the MXF file", NULL);
  pmf_tag_register("mxf-descriptive-metadata-framework", PMF_TAG_FLAG_META, PMF_TYPE_STRUCTURE,
                   "DM Framework", "Descriptive metadata framework", NULL);
}

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(mxf_debug, "mxf", 0, "MXF");
  register_tags();
  mxf_quark_initialize();
  mxf_aes_bwf_init();
  mxf_alaw_init();
  mxf_d10_init();
  mxf_dv_dif_init();
  mxf_jpeg2000_init();
  mxf_mpeg_init();
  mxf_up_init();
  mxf_vc3_init();
  pmf_mxf_mux_register_writers();
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mxf", "MXF plugin library", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", PMF_PACKAGE_ORIGIN, "2012-01-14T20:54Z");
