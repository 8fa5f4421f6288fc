// The details and pads of the speex module's unbuilt elements.
#include "plugins-oskel/ext/speex/unbuilt.h"

namespace pmf::speex {

namespace {

const PmfUnbuiltElementInfo kPmfSpeexEnc = {
    "PmfSpeexEnc",
    "speexenc",
    "Speex audio encoder",
    "Codec/Encoder/Audio",
    "Encodes audio in Speex format",
    "audio/x-raw-int, rate = (int) [ 6000, 48000 ], channels = (int) [ 1, 2 ], endianness = (int) "
    "BYTE_ORDER, signed = (boolean) TRUE, width = (int) 16, depth = (int) 16",
    "audio/x-speex, rate = (int) [ 6000, 48000 ], channels = (int) [ 1, 2 ]"};

}  // namespace

GType speexenc_get_type() {
  return pmf_unbuilt_element_register(&kPmfSpeexEnc);
}

}  // namespace pmf::speex
