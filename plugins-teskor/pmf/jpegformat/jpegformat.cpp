// The unbuilt elements of the jpegformat module: their details and pads.
#include "plugins-teskor/pmf/jpegformat/jpegformat.h"

#include <pmf/base/pmfunbuiltelement.h>

namespace {

const PmfUnbuiltElementInfo kJifMux = {
    "PmfJifMux",
    "jifmux",
    "JPEG stream muxer",
    "Video/Formatter",
    "Writes JPEG images as JFIF or Exif files with their metadata",
    "image/jpeg",
    "image/jpeg"};

}  // namespace

GType pmf_jif_mux_get_type(void) {
  return pmf_unbuilt_element_register(&kJifMux);
}
