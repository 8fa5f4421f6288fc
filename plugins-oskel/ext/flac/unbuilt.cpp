// The details and pads of the flac module's unbuilt element.
#include "plugins-oskel/ext/flac/unbuilt.h"

namespace pmf::flac {

namespace {

const PmfUnbuiltElementInfo kPmfFlacTag = {"PmfFlacTag",
                                           "flactag",
                                           "FLAC tagger",
                                           "Formatter/Metadata",
                                           "Rewrites the Vorbis comment block of FLAC streams",
                                           "audio/x-flac",
                                           "audio/x-flac"};

}  // namespace

GType flactag_get_type() {
  return pmf_unbuilt_element_register(&kPmfFlacTag);
}

}  // namespace pmf::flac
