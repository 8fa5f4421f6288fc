// The details and pads of the kate module's unbuilt elements.
#include "plugins-teskor/ext/kate/unbuilt.h"

namespace pmf::kate {

namespace {

// Describes the four Kate elements as constant records and registers a type for each on request.
// Each record ends with the sink caps and then the source caps, so the decoder and the encoder use
// these two strings in opposite order.
constexpr gchar kKateCaps[] = "subtitle/x-kate; application/x-kate";
constexpr gchar kTextCaps[] = "text/plain; text/x-pango-markup";

// The records are constants that last as long as the module, so the pointers handed over at
// registration stay valid.
const PmfUnbuiltElementInfo kKateDec = {"PmfKateDec",
                                        "katedec",
                                        "Kate stream text decoder",
                                        "Codec/Decoder/Subtitle",
                                        "Decodes the text of Kate streams",
                                        kKateCaps,
                                        kTextCaps};
// Type name, factory name, details and caps repeat those in pmfkateenc.cpp; change them together.
const PmfUnbuiltElementInfo kKateEnc = {"PmfKateEnc",
                                        "kateenc",
                                        "Kate stream encoder",
                                        "Codec/Encoder/Subtitle",
                                        "Encodes text into Kate streams",
                                        kTextCaps,
                                        kKateCaps};
// Kate goes in and Kate comes out, for the parser as for the tagger.
const PmfUnbuiltElementInfo kKateParse = {"PmfKateParse",
                                          "kateparse",
                                          "Kate stream parser",
                                          "Codec/Parser/Subtitle",
                                          "Parses Kate streams into headers and packets",
                                          kKateCaps,
                                          kKateCaps};
const PmfUnbuiltElementInfo kKateTag = {
    "PmfKateTag", "katetag", "Kate stream tagger", "Formatter/Metadata", "Retags Kate streams",
    kKateCaps,    kKateCaps};

}  // namespace

// The type name is the real element's, and GObject type names are unique within a process, so only
// one of the two can be registered.
GType katedec_get_type() {
  return pmf_unbuilt_element_register(&kKateDec);
}

GType kateenc_get_type() {
  return pmf_unbuilt_element_register(&kKateEnc);
}

GType kateparse_get_type() {
  return pmf_unbuilt_element_register(&kKateParse);
}

GType katetag_get_type() {
  return pmf_unbuilt_element_register(&kKateTag);
}

}  // namespace pmf::kate
