// The unbuilt elements of the videoparsersteskor module: their details and pads.
#include "plugins-teskor/pmf/videoparsers/videoparsers.h"

#include <pmf/base/pmfunbuiltelement.h>

namespace {

const PmfUnbuiltElementInfo kH263Parse = {
    "PmfH263Parse",
    "h263parse",
    "H.263 parser",
    "Codec/Parser/Video",
    "Frames H.263 video streams",
    "video/x-h263, variant = (string) itu",
    "video/x-h263, variant = (string) itu, parsed = (boolean) true"};

const PmfUnbuiltElementInfo kH264Parser = {
    "PmfH264Parser",
    "h264parse",
    "H.264 parser",
    "Codec/Parser/Video",
    "Frames H.264 video streams into access units or NAL units",
    "video/x-h264",
    "video/x-h264, parsed = (boolean) true, stream-format = (string) { avc, byte-stream }, "
    "alignment = (string) { au, nal }"};

const PmfUnbuiltElementInfo kDiracParse = {"PmfDiracParse",
                                           "diracparse",
                                           "Dirac parser",
                                           "Codec/Parser/Video",
                                           "Frames Dirac video streams",
                                           "video/x-dirac",
                                           "video/x-dirac, parsed = (boolean) true"};

}  // namespace

GType pmf_h263_parse_get_type(void) {
  return pmf_unbuilt_element_register(&kH263Parse);
}
GType pmf_h264_parser_get_type(void) {
  return pmf_unbuilt_element_register(&kH264Parser);
}
GType pmf_dirac_parse_get_type(void) {
  return pmf_unbuilt_element_register(&kDiracParse);
}
