// The unbuilt elements of the audioparsers module: their details and pads.
#include "plugins-oskel/pmf/audioparsers/audioparsers.h"

#include <pmf/base/pmfunbuiltelement.h>

namespace {

// Supplies the GTypes of six audio parser elements, each by handing a constant description to
// pmf_unbuilt_element_register; no framing is done here. A description gives, by position, the
// type name, the factory name, three texts for the element's details, then the sink and the source
// caps as strings. The factory names match those plugin.cpp registers the types under, so the two
// have to change together.
const PmfUnbuiltElementInfo kAacParse = {
    "PmfAacParse",
    "aacparse",
    "AAC audio stream parser",
    "Codec/Parser/Audio",
    "Frames Advanced Audio Coding streams (ADTS, ADIF or raw) for decoders",
    "audio/mpeg, mpegversion = (int) { 2, 4 }",
    "audio/mpeg, mpegversion = (int) { 2, 4 }, framed = (boolean) true, stream-format = (string) { "
    "raw, adts, adif }"};

// The sink takes the storage formats, while the source caps name the bare codecs with the one rate
// each can have.
const PmfUnbuiltElementInfo kAmrParse = {
    "PmfAmrParse",
    "amrparse",
    "AMR audio stream parser",
    "Codec/Parser/Audio",
    "Frames adaptive multi-rate narrow-band and wide-band speech",
    "audio/x-amr-nb-sh; audio/x-amr-wb-sh",
    "audio/AMR, rate = (int) 8000, channels = (int) 1; audio/AMR-WB, rate = (int) 16000, channels "
    "= (int) 1"};

// The sink also takes audio/ac3, but output is named only audio/x-ac3 or audio/x-eac3. Six
// channels are five full-bandwidth ones plus the LFE channel.
const PmfUnbuiltElementInfo kAc3Parse = {
    "PmfAc3Parse",
    "ac3parse",
    "AC3 audio stream parser",
    "Codec/Parser/Audio",
    "Frames AC-3 and E-AC-3 audio streams",
    "audio/x-ac3; audio/x-eac3; audio/ac3",
    "audio/x-ac3, framed = (boolean) true, channels = (int) [ 1, 6 ], rate = (int) [ 8000, 48000 "
    "]; audio/x-eac3, framed = (boolean) true, channels = (int) [ 1, 6 ], rate = (int) [ 8000, "
    "48000 ]"};

const PmfUnbuiltElementInfo kDcaParse = {"PmfDcaParse",
                                         "dcaparse",
                                         "DTS coherent acoustics audio stream parser",
                                         "Codec/Parser/Audio",
                                         "Frames DTS coherent acoustics audio streams",
                                         "audio/x-dts",
                                         "audio/x-dts, framed = (boolean) true, channels = (int) [ "
                                         "1, 8 ], rate = (int) [ 8000, 192000 ]"};

// The top rate is the largest a frame header can carry: 65535 in units of 10 Hz, or 655350.
const PmfUnbuiltElementInfo kFlacParse = {
    "PmfFlacParse",
    "flacparse",
    "FLAC audio stream parser",
    "Codec/Parser/Audio",
    "Frames FLAC audio streams",
    "audio/x-flac",
    "audio/x-flac, framed = (boolean) true, channels = (int) [ 1, 8 ], rate = (int) [ 1, 655350 ]"};

const PmfUnbuiltElementInfo kMpegAudioParser = {
    "PmfMpegAudioParser",
    "mpegaudioparse",
    "MPEG1 audio stream parser",
    "Codec/Parser/Audio",
    "Frames MPEG-1 layer 1, 2 and 3 audio streams",
    "audio/mpeg, mpegversion = (int) 1",
    "audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ], rate = (int) [ 8000, 48000 ], "
    "channels = (int) [ 1, 2 ], parsed = (boolean) true"};

}  // namespace

// The header declares these getters with C linkage, and plugin.cpp puts their addresses in its
// element table.
GType pmf_aac_parse_get_type(void) {
  return pmf_unbuilt_element_register(&kAacParse);
}
GType pmf_amr_parse_get_type(void) {
  return pmf_unbuilt_element_register(&kAmrParse);
}
GType pmf_ac3_parse_get_type(void) {
  return pmf_unbuilt_element_register(&kAc3Parse);
}
GType pmf_dca_parse_get_type(void) {
  return pmf_unbuilt_element_register(&kDcaParse);
}
GType pmf_flac_parse_get_type(void) {
  return pmf_unbuilt_element_register(&kFlacParse);
}
GType pmf_mpeg_audio_parser_get_type(void) {
  return pmf_unbuilt_element_register(&kMpegAudioParser);
}
