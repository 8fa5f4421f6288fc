// The details and pads of the flac module's unbuilt elements.
#include "plugins-oskel/ext/flac/unbuilt.h"

namespace pmf::flac {

namespace {

const PmfUnbuiltElementInfo kPmfFlacEnc = {
    "PmfFlacEnc",
    "flacenc",
    "FLAC audio encoder",
    "Codec/Encoder/Audio",
    "Encodes audio with the FLAC lossless audio encoder",
    "audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, width = (int) 8, "
    "depth = (int) 8, rate = (int) [ 1, 655350 ], channels = (int) [ 1, 8 ]; audio/x-raw-int, "
    "endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, width = (int) 16, depth = (int) { 12, "
    "16 }, rate = (int) [ 1, 655350 ], channels = (int) [ 1, 8 ]; audio/x-raw-int, endianness = "
    "(int) BYTE_ORDER, signed = (boolean) TRUE, width = (int) 32, depth = (int) { 20, 24 }, rate = "
    "(int) [ 1, 655350 ], channels = (int) [ 1, 8 ]",
    "audio/x-flac"};
const PmfUnbuiltElementInfo kPmfFlacTag = {"PmfFlacTag",
                                           "flactag",
                                           "FLAC tagger",
                                           "Formatter/Metadata",
                                           "Rewrites the Vorbis comment block of FLAC streams",
                                           "audio/x-flac",
                                           "audio/x-flac"};

}  // namespace

GType flacenc_get_type() {
  return pmf_unbuilt_element_register(&kPmfFlacEnc);
}

GType flactag_get_type() {
  return pmf_unbuilt_element_register(&kPmfFlacTag);
}

}  // namespace pmf::flac
