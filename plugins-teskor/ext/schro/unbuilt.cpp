// The details and pads of the schro module's unbuilt elements.
#include "plugins-teskor/ext/schro/unbuilt.h"

namespace pmf::schro {

namespace {

// Describes a Dirac decoder and encoder as constant records and registers a type from each, with
// no decoding or encoding code behind them. The last two strings are the caps taken in and the
// caps given out.
const PmfUnbuiltElementInfo kPmfSchroDec = {
    "PmfSchroDec",
    "schrodec",
    "Dirac Decoder",
    "Codec/Decoder/Video",
    "Decode Dirac streams",
    "video/x-dirac",
    "video/x-raw-yuv, format = (fourcc) { I420, YUY2, AYUV }, width = (int) [ 1, MAX ], height = "
    "(int) [ 1, MAX ], framerate = (fraction) [ 0/1, MAX ]"};
// The caps run the other way round here, and the raw side also lists UYVY, which the decoder does
// not offer.
const PmfUnbuiltElementInfo kPmfSchroEnc = {
    "PmfSchroEnc",
    "schroenc",
    "Dirac Encoder",
    "Codec/Encoder/Video",
    "Encode raw video into Dirac streams",
    "video/x-raw-yuv, format = (fourcc) { I420, YUY2, UYVY, AYUV }, width = (int) [ 1, MAX ], "
    "height = (int) [ 1, MAX ], framerate = (fraction) [ 0/1, MAX ]",
    "video/x-dirac"};

}  // namespace

GType schrodec_get_type() {
  return pmf_unbuilt_element_register(&kPmfSchroDec);
}

GType schroenc_get_type() {
  return pmf_unbuilt_element_register(&kPmfSchroEnc);
}

}  // namespace pmf::schro
