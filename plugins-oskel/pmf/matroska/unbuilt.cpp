// The details of the matroska module's unbuilt parser.
#include "plugins-oskel/pmf/matroska/unbuilt.h"

namespace pmf::matroska {

namespace {

const PmfUnbuiltElementInfo kMatroskaParse = {
    "PmfMatroskaParse",
    "matroskaparse",
    "Matroska parser",
    "Codec/Parser",
    "Parses Matroska/WebM streams into video/audio/subtitles",
    "video/x-matroska; video/webm; audio/x-matroska",
    "video/x-matroska; video/webm; audio/x-matroska"};

}  // namespace

GType matroskaparse_get_type() {
  return pmf_unbuilt_element_register(&kMatroskaParse);
}

}  // namespace pmf::matroska
