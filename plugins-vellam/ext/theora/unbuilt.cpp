// The details and pads of the theora module's unbuilt element.
#include "plugins-vellam/ext/theora/unbuilt.h"

namespace pmf::theora {

namespace {

const PmfUnbuiltElementInfo kPmfTheoraParse = {
    "PmfTheoraParse",           "theoraparse",    "Theora video parser", "Codec/Parser/Video",
    "parse raw theora streams", "video/x-theora", "video/x-theora"};

}  // namespace

GType theoraparse_get_type() {
  return pmf_unbuilt_element_register(&kPmfTheoraParse);
}

}  // namespace pmf::theora
