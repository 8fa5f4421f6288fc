// The details of the mxf module's unbuilt elements.
#include "plugins-teskor/pmf/mxf/unbuilt.h"

namespace pmf::mxf {

namespace {

const PmfUnbuiltElementInfo kMxfDemux = {"PmfMXFDemux",   "mxfdemux",        "MXF Demuxer",
                                         "Codec/Demuxer", "Demux MXF files", "application/mxf",
                                         nullptr};
}  // namespace

GType mxfdemux_get_type() {
  return pmf_unbuilt_element_register(&kMxfDemux);
}

}  // namespace pmf::mxf
