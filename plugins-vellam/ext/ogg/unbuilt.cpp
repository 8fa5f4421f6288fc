// The details of the ogg module's unbuilt elements and their registration functions.
#include "plugins-vellam/ext/ogg/unbuilt.h"

namespace pmf::ogg {

namespace {

const PmfUnbuiltElementInfo kOgmAudioParse = {"PmfOgmAudioParse",
                                              "ogmaudioparse",
                                              "OGM audio stream parser",
                                              "Codec/Decoder/Audio",
                                              "parse an OGM audio header and stream",
                                              "application/x-ogm-audio",
                                              "ANY"};
const PmfUnbuiltElementInfo kOgmVideoParse = {"PmfOgmVideoParse",
                                              "ogmvideoparse",
                                              "OGM video stream parser",
                                              "Codec/Decoder/Video",
                                              "parse an OGM video header and stream",
                                              "application/x-ogm-video",
                                              "ANY"};
const PmfUnbuiltElementInfo kOgmTextParse = {"PmfOgmTextParse",
                                             "ogmtextparse",
                                             "OGM text stream parser",
                                             "Codec/Decoder/Subtitle",
                                             "parse an OGM text header and stream",
                                             "application/x-ogm-text",
                                             "text/plain"};
const PmfUnbuiltElementInfo kOggAviParse = {
    "PmfOggAviParse",
    "oggaviparse",
    "Ogg AVI parser",
    "Codec/Decoder",
    "parse an ogg avi stream into pages (info about ogg: http://xiph.org)",
    "application/x-ogg-avi",
    "ANY"};

}  // namespace

gboolean ogm_parse_plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_unbuilt_element_register_factory(plugin, &kOgmAudioParse, PMF_RANK_PRIMARY) &&
         pmf_unbuilt_element_register_factory(plugin, &kOgmVideoParse, PMF_RANK_PRIMARY) &&
         pmf_unbuilt_element_register_factory(plugin, &kOgmTextParse, PMF_RANK_PRIMARY);
}

gboolean ogg_avi_parse_plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_unbuilt_element_register_factory(plugin, &kOggAviParse, PMF_RANK_PRIMARY);
}

}  // namespace pmf::ogg
