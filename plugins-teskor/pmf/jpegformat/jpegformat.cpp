// The unbuilt elements of the jpegformat module: their details and pads.
#include "plugins-teskor/pmf/jpegformat/jpegformat.h"

#include <pmf/base/pmfunbuiltelement.h>

namespace {

const PmfUnbuiltElementInfo kJpegParse = {
    "PmfJpegParse",
    "jpegparse",
    "JPEG stream parser",
    "Codec/Parser/Video",
    "Frames JPEG images out of a byte stream",
    "image/jpeg",
    "image/jpeg, parsed = (boolean) true, width = (int) [ 0, MAX ], height = (int) [ 0, MAX ], "
    "framerate = (fraction) [ 0/1, MAX ]"};

const PmfUnbuiltElementInfo kJifMux = {
    "PmfJifMux",
    "jifmux",
    "JPEG stream muxer",
    "Video/Formatter",
    "Writes JPEG images as JFIF or Exif files with their metadata",
    "image/jpeg",
    "image/jpeg"};

}  // namespace

GType pmf_jpeg_parse_get_type(void) {
  return pmf_unbuilt_element_register(&kJpegParse);
}
GType pmf_jif_mux_get_type(void) {
  return pmf_unbuilt_element_register(&kJifMux);
}
