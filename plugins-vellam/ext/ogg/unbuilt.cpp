// The details of the ogg module's unbuilt elements and their registration functions.
#include "plugins-vellam/ext/ogg/unbuilt.h"

namespace pmf::ogg {

namespace {

const PmfUnbuiltElementInfo kOggAviParse = {
    "PmfOggAviParse",
    "oggaviparse",
    "Ogg AVI parser",
    "Codec/Decoder",
    "parse an ogg avi stream into pages (info about ogg: http://xiph.org)",
    "application/x-ogg-avi",
    "ANY"};

}  // namespace

gboolean ogg_avi_parse_plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_unbuilt_element_register_factory(plugin, &kOggAviParse, PMF_RANK_PRIMARY);
}

}  // namespace pmf::ogg
