// The details of the mxf module's unbuilt elements.
#include "plugins-teskor/pmf/mxf/unbuilt.h"

namespace pmf::mxf {

namespace {

const PmfUnbuiltElementInfo kMxfDemux = {"PmfMXFDemux",   "mxfdemux",        "MXF Demuxer",
                                         "Codec/Demuxer", "Demux MXF files", "application/mxf",
                                         nullptr};
const PmfUnbuiltElementInfo kMxfMux = {"PmfMXFMux",
                                       "mxfmux",
                                       "MXF muxer",
                                       "Codec/Muxer",
                                       "Muxes video/audio streams into a MXF stream",
                                       nullptr,
                                       "application/mxf"};

}  // namespace

GType mxfdemux_get_type() {
  return pmf_unbuilt_element_register(&kMxfDemux);
}

GType mxfmux_get_type() {
  return pmf_unbuilt_element_register(&kMxfMux);
}

}  // namespace pmf::mxf
