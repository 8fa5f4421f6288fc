// The jp2kdecimator module as it registers: the element between test pads on code streams
// opj_compress writes in every progression order, with SOP, EPH, PLT, tiles and precincts,
// checked by what opj_decompress makes of the output; pass-through at the defaults; refused
// streams; events, queries and caps through the element.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <string>
#include <vector>

#include "plugins-teskor/pmf/jp2kdecimator/jp2kcodestream.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_jp2k.h"

namespace pmf::jp2kdecimator::test {
namespace {

using pmf::test::jp2k::Bytes;

// A 96x80 RGB test picture encoded by opj_compress with three layers and two decomposition
// levels and |options|.
Bytes encode(const std::vector<std::string> &options) {
  pmf::test::TempDir dir;
  const std::string picture = dir.path("in.ppm");
  pmf::test::jp2k::write_test_frame(picture, "rgb24", 96, 80, "image2");
  std::vector<std::string> all = {"-n", "3", "-r", "40,10,1"};
  all.insert(all.end(), options.begin(), options.end());
  return pmf::test::jp2k::opj_compress(dir, picture, all);
}

class DecimatorTest : public ::testing::Test {
 protected:
  PmfFlowReturn push(const Bytes &stream) {
    PmfCaps *caps = pmf_caps_from_string("image/x-jpc");
    const PmfFlowReturn ret =
        harness_.push(stream.data(), stream.size(), caps, 3 * PMF_SECOND, PMF_SECOND / 25);
    pmf_caps_unref(caps);
    return ret;
  }

  Bytes output(std::size_t i) const {
    PmfBuffer *buffer = harness_.output().at(i);
    return Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  }

  void set_limits(int max_layers, int max_decomposition_levels) {
    g_object_set(harness_.element(), "max-layers", max_layers, "max-decomposition-levels",
                 max_decomposition_levels, nullptr);
  }

  pmf::test::CheckedElement harness_{"jp2kdecimator"};
};

// Parses |stream| again: it must be one whole code stream whose size is the one the model
// gives for it.
void expect_reparses_to_its_size(const Bytes &stream) {
  PmfByteReader reader = PMF_BYTE_READER_INIT(stream.data(), stream.size());
  MainHeader header;
  ASSERT_EQ(parse_main_header(nullptr, &reader, &header), PMF_FLOW_OK);
  EXPECT_EQ(pmf_byte_reader_get_pos(&reader), stream.size());
  EXPECT_EQ(sizeof_main_header(nullptr, header), stream.size());
  reset_main_header(nullptr, &header);
}

TEST(DecimatorModule, RegistersTheElement) {
  pmf::test::expect_factory_details(
      "jp2kdecimator", PMF_RANK_NONE, "jp2kdecimator", "JPEG2000 decimator", "Filter/Image",
      "Removes information from JPEG2000 streams without recompression");
}

struct StreamCase {
  const char *name;
  std::vector<std::string> options;
};

class DecimatorStreamTest : public DecimatorTest,
                            public ::testing::WithParamInterface<StreamCase> {};

// One layer kept: OpenJPEG decodes the output exactly as it decodes the input with one layer.
// Resolutions 0 and 1 kept: the output decodes at half size exactly as the input does, and
// lost detail at full size.
TEST_P(DecimatorStreamTest, OutputDecodesAsTheInputWithLessInformation) {
  const Bytes stream = encode(GetParam().options);
  ASSERT_FALSE(stream.empty());

  set_limits(1, -1);
  ASSERT_EQ(push(stream), PMF_FLOW_OK);
  set_limits(0, 1);
  ASSERT_EQ(push(stream), PMF_FLOW_OK);
  set_limits(1, 0);
  ASSERT_EQ(push(stream), PMF_FLOW_OK);
  ASSERT_EQ(harness_.output().size(), 3u);

  const Bytes one_layer = output(0);
  EXPECT_LT(one_layer.size(), stream.size());
  expect_reparses_to_its_size(one_layer);
  const Bytes expected_layer = pmf::test::jp2k::opj_decompress(stream, {"-l", "1"});
  ASSERT_EQ(expected_layer.size(), 96u * 80u * 3u);
  EXPECT_EQ(pmf::test::jp2k::opj_decompress(one_layer), expected_layer);

  const Bytes two_resolutions = output(1);
  EXPECT_LT(two_resolutions.size(), stream.size());
  expect_reparses_to_its_size(two_resolutions);
  EXPECT_EQ(pmf::test::jp2k::opj_decompress(two_resolutions, {"-r", "1"}),
            pmf::test::jp2k::opj_decompress(stream, {"-r", "1"}));
  EXPECT_NE(pmf::test::jp2k::opj_decompress(two_resolutions),
            pmf::test::jp2k::opj_decompress(stream));

  // Both limits: the first layer of the lowest resolution.
  const Bytes smallest = output(2);
  EXPECT_LT(smallest.size(), two_resolutions.size());
  expect_reparses_to_its_size(smallest);
  EXPECT_EQ(pmf::test::jp2k::opj_decompress(smallest, {"-r", "2"}),
            pmf::test::jp2k::opj_decompress(stream, {"-r", "2", "-l", "1"}));

  // Timestamps, flags and caps come from the input.
  PmfBuffer *out = harness_.output()[0];
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out), 3 * PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(out), PMF_SECOND / 25);
  ASSERT_NE(PMF_BUFFER_CAPS(out), nullptr);
  EXPECT_TRUE(
      pmf_structure_has_name(pmf_caps_get_structure(PMF_BUFFER_CAPS(out), 0), "image/x-jpc"));
}

const std::vector<std::string> kPrecincts = {"-c", "[16,16],[16,16],[8,8]"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, DecimatorStreamTest,
    ::testing::Values(StreamCase{"LRCP_SOP", {"-p", "LRCP", "-SOP"}},
                      StreamCase{"RLCP_SOP_EPH", {"-p", "RLCP", "-SOP", "-EPH"}},
                      StreamCase{"RPCL_PLT_precincts", with({"-p", "RPCL", "-PLT"}, kPrecincts)},
                      StreamCase{"PCRL_SOP_PLT_tiles",
                                 {"-p", "PCRL", "-SOP", "-PLT", "-t", "48,48"}},
                      StreamCase{"CPRL_SOP_EPH_precincts_tiles",
                                 with({"-p", "CPRL", "-SOP", "-EPH", "-t", "40,32"}, kPrecincts)}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(DecimatorTest, DefaultsPassTheInputBufferThrough) {
  // Not even a code stream: nothing is parsed.
  PmfBuffer *in = pmf_buffer_new_and_alloc(5);
  pmf_buffer_ref(in);
  ASSERT_EQ(pmf_pad_push(harness_.src(), in), PMF_FLOW_OK);
  ASSERT_EQ(harness_.output().size(), 1u);
  EXPECT_EQ(harness_.output()[0], in);
  pmf_buffer_unref(in);
}

// Nothing dropped but the stream rebuilt: segments in the writer's order, tile-part lengths
// and PLTs recomputed, and the picture unchanged.
TEST_F(DecimatorTest, LimitsThatDropNothingStillRebuildTheStream) {
  const Bytes stream = encode({"-p", "RPCL", "-PLT", "-SOP", "-t", "48,48"});
  set_limits(3, 5);
  ASSERT_EQ(push(stream), PMF_FLOW_OK);
  ASSERT_EQ(harness_.output().size(), 1u);
  const Bytes out = output(0);
  expect_reparses_to_its_size(out);
  EXPECT_EQ(pmf::test::jp2k::opj_decompress(out), pmf::test::jp2k::opj_decompress(stream));
}

// Streams the parser does not take: the chain returns the failure and pushes nothing, and no
// message goes to the bus.
TEST_F(DecimatorTest, RefusedStreamsPushNothing) {
  struct Case {
    const char *name;
    Bytes stream;
    PmfFlowReturn expected;
  };
  const Bytes good = encode({"-SOP"});
  Bytes truncated(good.begin(), good.end() - 40);
  Bytes two_streams = good;
  two_streams.insert(two_streams.end(), good.begin(), good.end());
  two_streams[good.size() - 1] = 0;  // the first EOC gone
  const Case cases[] = {
      {"POC", encode({"-SOP", "-POC", "T1=0,0,3,1,3,RLCP/T1=1,0,3,3,3,CPRL"}), PMF_FLOW_ERROR},
      {"tile-parts", encode({"-PLT", "-TP", "R"}), PMF_FLOW_ERROR},
      {"neither PLT nor SOP", encode({}), PMF_FLOW_ERROR},
      {"truncated", truncated, PMF_FLOW_ERROR},
      {"two streams", two_streams, PMF_FLOW_ERROR},
      {"EOC before SOT", {0xFF, 0x4F, 0xFF, 0xD9}, PMF_FLOW_UNEXPECTED},
  };
  set_limits(1, -1);
  for (const Case &c : cases) {
    EXPECT_EQ(push(c.stream), c.expected) << c.name;
    EXPECT_TRUE(harness_.output().empty()) << c.name;
  }
  EXPECT_TRUE(harness_.pop_messages(PMF_MESSAGE_ERROR).empty());
}

gboolean answer_duration(PmfPad *, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_DURATION)
    return FALSE;
  pmf_query_set_duration(query, PMF_FORMAT_TIME, 7 * PMF_SECOND);
  return TRUE;
}

PmfCaps *offer_jpc_with_size(PmfPad *) noexcept {
  return pmf_caps_from_string("image/x-jpc, width = (int) 96; video/x-raw-rgb");
}

std::vector<PmfEventType> upstream_events;

gboolean record_upstream_event(PmfPad *, PmfEvent *event) noexcept {
  upstream_events.push_back(PMF_EVENT_TYPE(event));
  pmf_event_unref(event);
  return TRUE;
}

TEST_F(DecimatorTest, EventsQueriesAndCapsGoThroughBothWays) {
  // Downstream answers a duration query asked on the sink pad; upstream sees the QoS event
  // sent on the source pad.
  pmf_pad_set_query_function(harness_.src(), answer_duration);
  pmf_pad_set_event_function(harness_.src(), record_upstream_event);
  pmf_pad_set_getcaps_function(harness_.sink(), offer_jpc_with_size);

  PmfPad *srcpad = pmf_element_get_static_pad(harness_.element(), "src");
  PmfPad *sinkpad = pmf_element_get_static_pad(harness_.element(), "sink");
  PmfQuery *query = pmf_query_new_duration(PMF_FORMAT_TIME);
  ASSERT_TRUE(pmf_pad_query(srcpad, query));
  gint64 duration = 0;
  pmf_query_parse_duration(query, nullptr, &duration);
  EXPECT_EQ(duration, gint64(7 * PMF_SECOND));
  pmf_query_unref(query);

  ASSERT_TRUE(pmf_pad_push_event(harness_.sink(), pmf_event_new_qos(0.5, 0, PMF_SECOND)));
  EXPECT_EQ(upstream_events, std::vector<PmfEventType>{PMF_EVENT_QOS});
  upstream_events.clear();

  // The sink pad offers what downstream takes of the template.
  PmfCaps *caps = pmf_pad_get_caps(sinkpad);
  PmfCaps *expected = pmf_caps_from_string("image/x-jpc, width = (int) 96");
  EXPECT_TRUE(pmf_caps_is_equal(caps, expected));
  pmf_caps_unref(caps);
  pmf_caps_unref(expected);

  // Caps set on the sink pad are set on the source pad.
  PmfCaps *stream_caps = pmf_caps_from_string("image/x-jpc, width = (int) 96");
  ASSERT_TRUE(pmf_pad_set_caps(sinkpad, stream_caps));
  EXPECT_TRUE(pmf_caps_is_equal(PMF_PAD_CAPS(srcpad), stream_caps));
  pmf_caps_unref(stream_caps);
  pmf_object_unref(srcpad);
  pmf_object_unref(sinkpad);
}

}  // namespace
}  // namespace pmf::jp2kdecimator::test
