// The details of the udp module's unbuilt elements.

#include "plugins-oskel/pmf/udp/unbuilt.h"

namespace pmf::udp {

namespace {

// Holds the fixed descriptions of two elements and hands each to the shared unbuilt-element
// registration when its type is asked for. The records have static storage, so the pointers passed
// on stay valid for the life of the process.
const PmfUnbuiltElementInfo kMultiUdpSink = {"PmfMultiUDPSink",
                                             "multiudpsink",
                                             "UDP packet sender",
                                             "Sink/Network",
                                             "Send data over the network via UDP",
                                             "ANY",
                                             nullptr};
// Differs from the record above in its type name and factory name alone, which keep the two
// registrations apart.
const PmfUnbuiltElementInfo kDynUdpSink = {"PmfDynUDPSink",
                                           "dynudpsink",
                                           "UDP packet sender",
                                           "Sink/Network",
                                           "Send data over the network via UDP",
                                           "ANY",
                                           nullptr};

}  // namespace

GType multiudpsink_get_type() {
  return pmf_unbuilt_element_register(&kMultiUdpSink);
}

GType dynudpsink_get_type() {
  return pmf_unbuilt_element_register(&kDynUdpSink);
}

}  // namespace pmf::udp
