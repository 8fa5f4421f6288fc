// The details and pads of the vp8 module's unbuilt elements.
#include "plugins-teskor/ext/vp8/unbuilt.h"

namespace pmf::vp8 {

namespace {

const PmfUnbuiltElementInfo kPmfVP8Enc = {
    "PmfVP8Enc",
    "vp8enc",
    "On2 VP8 Encoder",
    "Codec/Encoder/Video",
    "Encode VP8 video",
    "video/x-raw-yuv, format = (fourcc) I420, width = (int) [ 1, 16383 ], height = (int) [ 1, "
    "16383 ], framerate = (fraction) [ 0/1, MAX ]",
    "video/x-vp8"};

}  // namespace

GType vp8enc_get_type() {
  return pmf_unbuilt_element_register(&kPmfVP8Enc);
}

}  // namespace pmf::vp8
