// The details and pads of the theora module's unbuilt elements.
#include "plugins-vellam/ext/theora/unbuilt.h"

namespace pmf::theora {

namespace {

const PmfUnbuiltElementInfo kPmfTheoraEnc = {
    "PmfTheoraEnc",
    "theoraenc",
    "Theora video encoder",
    "Codec/Encoder/Video",
    "encode raw YUV video to a theora stream",
    "video/x-raw-yuv, format = (fourcc) { I420, Y42B, Y444 }, framerate = (fraction) [ 1/MAX, MAX "
    "], width = (int) [ 1, 1048575 ], height = (int) [ 1, 1048575 ]",
    "video/x-theora"};
const PmfUnbuiltElementInfo kPmfTheoraParse = {
    "PmfTheoraParse",           "theoraparse",    "Theora video parser", "Codec/Parser/Video",
    "parse raw theora streams", "video/x-theora", "video/x-theora"};

}  // namespace

GType theoraenc_get_type() {
  return pmf_unbuilt_element_register(&kPmfTheoraEnc);
}

GType theoraparse_get_type() {
  return pmf_unbuilt_element_register(&kPmfTheoraParse);
}

}  // namespace pmf::theora
