// The registrations of the network modules tcp, rtsp, fragmented, rtmp, kdp, sdp and udp's
// multi and dynamic sinks: each factory is in its module at its rank, with the module's
// description and version, and makes its element (each is tested with its own module).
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
};

const Registration kRegistrations[] = {
    {"tcpclientsink", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1"},
    {"tcpclientsrc", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1"},
    {"tcpserversink", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1"},
    {"tcpserversrc", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1"},
    {"multifdsink", "tcp", 0, "transfer data over the network via TCP", "0.10.35.1"},
    {"multiudpsink", "udp", 0, "transfer data via UDP", "0.10.30.1"},
    {"dynudpsink", "udp", 0, "transfer data via UDP", "0.10.30.1"},
    {"rtpdec", "rtsp", 0, "transfer data via RTSP", "0.10.30.1"},
    {"hlsdemux", "fragmented", 256, "Fragmented streaming plugins", "0.10.22.1"},
    {"rtmpsrc", "rtmp", 256, "RTMP source and sink", "0.10.22.1"},
    {"rtmpsink", "rtmp", 256, "RTMP source and sink", "0.10.22.1"},
    {"kdpdepay", "kdp", 0, "Payload/depayload KDP packets", "0.10.35.1"},
    {"kdppay", "kdp", 0, "Payload/depayload KDP packets", "0.10.35.1"},
    {"sdpdemux", "sdp", 128, "configure streaming sessions using SDP", "0.10.22.1"},
};

TEST(NetworkRegistrationsTest, FactoriesModulesAndRanks) {
  for (const Registration &r : kRegistrations) {
    PmfElementFactory *factory = pmf_element_factory_find(r.factory);
    ASSERT_NE(factory, nullptr) << r.factory;
    PmfPluginFeature *feature = PMF_PLUGIN_FEATURE(factory);
    EXPECT_STREQ(pmf_plugin_feature_get_plugin_name(feature), r.module) << r.factory;
    EXPECT_EQ(pmf_plugin_feature_get_rank(feature), r.rank) << r.factory;
    PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), r.module);
    ASSERT_NE(plugin, nullptr) << r.module;
    EXPECT_STREQ(pmf_plugin_get_description(plugin), r.description);
    EXPECT_STREQ(pmf_plugin_get_version(plugin), r.version);
    pmf_object_unref(plugin);

    PmfElement *element = pmf_element_factory_create(factory, NULL);
    ASSERT_NE(element, nullptr) << r.factory;
    pmf_object_unref(pmf_object_ref_sink(element));
    pmf_object_unref(factory);
  }
}

}  // namespace
}  // namespace pmf::rtsp::test
