// The details and pads of the jpeg module's unbuilt elements.
#include "plugins-oskel/ext/jpeg/unbuilt.h"

namespace pmf::jpeg {

namespace {

// Describes two elements as constant tables of type name, element name, details and pad caps, and
// hands each table to the registering helper, which yields the GType. The fields are positional,
// with the input caps before the output caps, so the decoder's table holds the encoder's two caps
// strings in swapped order.
const PmfUnbuiltElementInfo kPmfSmokeEnc = {
    "PmfSmokeEnc",
    "smokeenc",
    "Smoke video encoder",
    "Codec/Encoder/Image",
    "Encode images into the Smoke format",
    "video/x-raw-yuv, format = (fourcc) I420, width = (int) [ 16, 4096 ], height = (int) [ 16, "
    "4096 ], framerate = (fraction) [ 0/1, MAX ]",
    "video/x-smoke, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], framerate = "
    "(fraction) [ 0/1, MAX ]"};
const PmfUnbuiltElementInfo kPmfSmokeDec = {
    "PmfSmokeDec",
    "smokedec",
    "Smoke video decoder",
    "Codec/Decoder/Image",
    "Decode images from the Smoke format",
    "video/x-smoke, width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], framerate = "
    "(fraction) [ 0/1, MAX ]",
    "video/x-raw-yuv, format = (fourcc) I420, width = (int) [ 16, 4096 ], height = (int) [ 16, "
    "4096 ], framerate = (fraction) [ 0/1, MAX ]"};

}  // namespace

// The table has static storage, so its address stays valid while the module is loaded.
GType smokeenc_get_type() {
  return pmf_unbuilt_element_register(&kPmfSmokeEnc);
}

GType smokedec_get_type() {
  return pmf_unbuilt_element_register(&kPmfSmokeDec);
}

}  // namespace pmf::jpeg
