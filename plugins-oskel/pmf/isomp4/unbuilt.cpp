// The details of the isomp4 module's unbuilt elements.
#include "plugins-oskel/pmf/isomp4/unbuilt.h"

namespace pmf::isomp4 {

namespace {

// Describes the RTP QuickTime depayloader in constant data, from which the function below
// registers its type.
const PmfUnbuiltElementInfo kRtpXQtDepay = {
    "PmfRtpXQTDepay",
    "rtpxqtdepay",
    "RTP packet depayloader",
    "Codec/Depayloader/Network",
    "Extracts Quicktime audio/video from RTP packets",
    "application/x-rtp, payload = (int) [ 96, 127 ], media = (string) { audio, video }, "
    "clock-rate = (int) [ 1, MAX ], encoding-name = (string) { X-QT, X-QUICKTIME }",
    "ANY"};
}  // namespace

// The description is passed by address; its static storage keeps it valid until the program ends.
GType rtpxqtdepay_get_type() {
  return pmf_unbuilt_element_register(&kRtpXQtDepay);
}

}  // namespace pmf::isomp4
