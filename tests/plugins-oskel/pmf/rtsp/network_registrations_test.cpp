// The registrations of the network modules tcp, rtsp, fragmented, rtmp, kdp, sdp and udp's
// multi and dynamic sinks: each factory is in its module at its rank, with the module's
// description and version; those whose processing is not built fail their first state change,
// the others start.
// The registrations of the network modules (tcp, rtsp, fragmented, rtmp, kdp, sdp, and udp's
// multi and dynamic sinks): each factory is in its module at its rank, with the module's
// description and version; those not built fail their first state change.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

namespace pmf::rtsp::test {
namespace {

struct Registration {
  const char *factory;
  const char *module;
  guint rank;
  const char *description;
  const char *version;
  bool built;
};

const Registration kRegistrations[] = {
    {"tcpclientsink", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1", true},
    {"tcpclientsrc", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1", true},
    {"tcpserversink", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1", true},
    {"tcpserversrc", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1", true},
    {"multifdsink", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1", true},
    {"multiudpsink", "udp", 0, "transfer data via UDP", "0.10.30.1", true},
    {"dynudpsink", "udp", 0, "transfer data via UDP", "0.10.30.1", true},
    {"rtpdec", "rtsp", 0, "transfer data via RTSP", "0.10.30.1", true},
    {"hlsdemux", "fragmented", 256, "Fragmented streaming plugins", "0.10.22.1", false},
    {"rtmpsrc", "rtmp", 256, "RTMP source and sink", "0.10.22.1", false},
    {"rtmpsink", "rtmp", 256, "RTMP source and sink", "0.10.22.1", false},
    {"kdpdepay", "kdp", 0, "Payload/depayload KDP packets", "0.10.35.1", true},
    {"kdppay", "kdp", 0, "Payload/depayload KDP packets", "0.10.35.1", true},
    {"sdpdemux", "sdp", 128, "configure streaming sessions using SDP", "0.10.22.1", false},
    {"tcpclientsink", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1"},
    {"tcpclientsrc", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1"},
    {"tcpserversink", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1"},
    {"tcpserversrc", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1"},
    {"multifdsink", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1"},
    {"multiudpsink", "udp", 0, "transfer data via UDP", "0.10.30.1"},
    {"dynudpsink", "udp", 0, "transfer data via UDP", "0.10.30.1"},
    {"rtpdec", "rtsp", 0, "transfer data via RTSP", "0.10.30.1"},
    {"kdpdepay", "kdp", 0, "Payload/depayload KDP packets", "0.10.35.1"},
    {"kdppay", "kdp", 0, "Payload/depayload KDP packets", "0.10.35.1"},
};

// The built elements of these modules: registered the same way, tested with their modules.
const Registration kBuiltRegistrations[] = {
    {"hlsdemux", "fragmented", 256, "Fragmented streaming plugins", "0.10.22.1"},
    {"rtmpsrc", "rtmp", 256, "RTMP source and sink", "0.10.22.1"},
    {"rtmpsink", "rtmp", 256, "RTMP source and sink", "0.10.22.1"},
    {"sdpdemux", "sdp", 128, "configure streaming sessions using SDP", "0.10.22.1"},
};

// Checks the factory of |r| in its module; returns it (transfer full), or NULL.
PmfElementFactory *check_registration(const Registration &r) {
  PmfElementFactory *factory = pmf_element_factory_find(r.factory);
  EXPECT_NE(factory, nullptr) << r.factory;
  if (factory == nullptr)
    return nullptr;
  PmfPluginFeature *feature = PMF_PLUGIN_FEATURE(factory);
  EXPECT_STREQ(pmf_plugin_feature_get_plugin_name(feature), r.module) << r.factory;
  EXPECT_EQ(pmf_plugin_feature_get_rank(feature), r.rank) << r.factory;
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), r.module);
  EXPECT_NE(plugin, nullptr) << r.module;
  if (plugin != nullptr) {
    EXPECT_STREQ(pmf_plugin_get_description(plugin), r.description);
    EXPECT_STREQ(pmf_plugin_get_version(plugin), r.version);
    pmf_object_unref(plugin);
  }
  return factory;
}

TEST(NetworkRegistrationsTest, BuiltFactoriesModulesAndRanks) {
  for (const Registration &r : kBuiltRegistrations) {
    PmfElementFactory *factory = check_registration(r);
    if (factory != nullptr)
      pmf_object_unref(factory);
  }
}

TEST(NetworkRegistrationsTest, FactoriesModulesAndRanks) {
  for (const Registration &r : kRegistrations) {
    PmfElementFactory *factory = check_registration(r);
    ASSERT_NE(factory, nullptr) << r.factory;
    PmfElement *element = pmf_element_factory_create(factory, NULL);
    ASSERT_NE(element, nullptr) << r.factory;
    EXPECT_EQ(pmf_element_set_state(element, PMF_STATE_READY) == PMF_STATE_CHANGE_FAILURE, !r.built)
        << r.factory;
    pmf_element_set_state(element, PMF_STATE_NULL);
    pmf_object_unref(element);
    pmf_object_unref(factory);
  }
}

}  // namespace
}  // namespace pmf::rtsp::test
