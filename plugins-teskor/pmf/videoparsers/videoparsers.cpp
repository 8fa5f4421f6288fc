// The unbuilt elements of the videoparsersteskor module: their details and pads.
#include "plugins-teskor/pmf/videoparsers/videoparsers.h"

#include <pmf/base/pmfunbuiltelement.h>

namespace {

const PmfUnbuiltElementInfo kH264Parser = {
    "PmfH264Parser",
    "h264parse",
    "H.264 parser",
    "Codec/Parser/Video",
    "Frames H.264 video streams into access units or NAL units",
    "video/x-h264",
    "video/x-h264, parsed = (boolean) true, stream-format = (string) { avc, byte-stream }, "
    "alignment = (string) { au, nal }"};

}  // namespace

GType pmf_h264_parser_get_type(void) {
  return pmf_unbuilt_element_register(&kH264Parser);
}
