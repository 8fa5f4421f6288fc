// mpeg4videoparse as its module registers it, between test pads: streams that ffmpeg writes
// (Simple profile, Advanced Simple with B-frames, libxvid) come out one buffer per VOP with the
// configuration as codec_data; hand-built streams show framing around the configuration,
// skipped garbage, frame rate and latency, dropping until configured, configuration from caps
// and its re-insertion before key frames.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/plugins-teskor/pmf/mpeg4videoparse/mpeg4_bits.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::mpeg4videoparse::test {
namespace {

// Runs the parser element between two pads that accept any caps: bytes are pushed into it from
// one, and what it sends to the other collects in the check library's global buffer list. A test
// builds or encodes a stream, pushes it, sends EOS so that the frame still held back comes out,
// then compares buffers, flags and caps. The fixture starts an element for each test and can
// replace it midway with other properties. Buffers and recorded events live in globals, so
// teardown has to empty both before the next element starts.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Holds one reference to each event that reached the sink pad; TearDown releases them and empties
// the vector.
std::vector<PmfEvent *> received_events;

// The handler owns the event it is given and passes that reference to the vector, so it must not
// unref here.
gboolean record_event(PmfPad *, PmfEvent *event) noexcept {
  received_events.push_back(event);
  return TRUE;
}

// Upstream of the parser: no latency of its own.
gboolean answer_latency(PmfPad *, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return FALSE;
  // With zero added upstream, the minimum and maximum that the tests read are the parser's own
  // contribution.
  pmf_query_set_latency(query, FALSE, 0, 0);
  return TRUE;
}

TEST(Mpeg4VideoParseModule, RegistersTheParserAsSecondaryWithItsProperties) {
  PmfElementFactory *factory = pmf_element_factory_find("mpeg4videoparse");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), guint(PMF_RANK_SECONDARY));
  EXPECT_STREQ(pmf_element_factory_get_longname(factory), "MPEG 4 video elementary stream parser");
  EXPECT_STREQ(pmf_element_factory_get_klass(factory), "Codec/Parser/Video");
  EXPECT_STREQ(pmf_element_factory_get_description(factory),
               "Parses MPEG-4 Part 2 elementary video streams");
  PmfElement *element = pmf_element_factory_create(factory, NULL);
  ASSERT_NE(element, nullptr);
  // Both variables start at values other than the expected defaults, so a read that leaves them
  // untouched fails the checks.
  gboolean drop = FALSE;
  guint interval = 7;
  g_object_get(element, "drop", &drop, "config-interval", &interval, NULL);
  EXPECT_TRUE(drop);
  EXPECT_EQ(interval, 0u);
  // The spec belongs to the object class and is not unreferenced, unlike the factory, element and
  // plugin.
  GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "config-interval");
  ASSERT_NE(spec, nullptr);
  EXPECT_STREQ(g_param_spec_get_nick(spec), "Configuration Send Interval");
  EXPECT_EQ(G_PARAM_SPEC_UINT(spec)->maximum, 3600u);
  pmf_object_unref(element);
  pmf_object_unref(factory);
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), "mpeg4videoparse");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(pmf_plugin_get_description(plugin), "MPEG-4 video parser");
  EXPECT_STREQ(pmf_plugin_get_license(plugin), "LGPL");
  pmf_object_unref(plugin);
}

class Mpeg4VideoParseTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // Pads, their callbacks and the properties are all in place before the element goes to PLAYING,
  // so the first buffer already meets the requested settings.
  void start(bool drop = true, guint interval = 0) {
    element_ = pmf_check_setup_element("mpeg4videoparse");
    // A bool passed through variable arguments is promoted to int, which is what a gboolean
    // property reads; the NULL ends the list.
    g_object_set(element_, "drop", drop, "config-interval", interval, NULL);
    src_ = pmf_check_setup_src_pad(element_, &src_template, NULL);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, NULL);
    pmf_pad_set_event_function(sink_, record_event);
    pmf_pad_set_query_function(src_, answer_latency);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }

  // Also called by restart() in the middle of a test, so it must leave the globals empty and the
  // pads and element released, ready for another start().
  void TearDown() override {
    pmf_check_drop_buffers();
    for (PmfEvent *event : received_events)
      pmf_event_unref(event);
    received_events.clear();
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    pmf_check_teardown_element(element_);
  }

  // Pointers from output() and the old pads are stale after this. The framework's own TearDown
  // later releases the element created here.
  void restart(bool drop, guint interval = 0) {
    TearDown();
    start(drop, interval);
  }

  // Copies the bytes into a new buffer and hands it to the pad, which takes ownership even when
  // the push fails. The caps stay the caller's, who still has to unref them.
  PmfFlowReturn push(const Bytes &data, PmfClockTime ts = PMF_CLOCK_TIME_NONE,
                     PmfCaps *caps = nullptr) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(data.size()));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty())
      memcpy(PMF_BUFFER_DATA(buffer), data.data(), data.size());
    PMF_BUFFER_TIMESTAMP(buffer) = ts;
    if (caps)
      pmf_buffer_set_caps(buffer, caps);
    return pmf_pad_push(src_, buffer);
  }

  void eos() { ASSERT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos())); }

  // The pointers are borrowed from the global list and take no reference; they last until
  // TearDown() or restart() drops the buffers.
  static std::vector<PmfBuffer *> output() {
    std::vector<PmfBuffer *> out;
    for (GList *l = buffers; l; l = l->next)
      out.push_back(PMF_BUFFER(l->data));
    return out;
  }

  static Bytes bytes_of(PmfBuffer *buffer) {
    return Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  }

  // Empty when the caps have no codec_data field, which is how a test checks that no configuration
  // was announced.
  static Bytes codec_data(PmfCaps *caps) {
    const GValue *value = pmf_structure_get_value(pmf_caps_get_structure(caps, 0), "codec_data");
    if (!value)
      return {};
    return bytes_of(pmf_value_get_buffer(value));
  }

  PmfElement *element_ = nullptr;
  PmfPad *src_ = nullptr;
  PmfPad *sink_ = nullptr;
};

// The offsets of the VOP start codes of |data|, and whether each VOP is intra coded.
struct Vop {
  std::size_t offset;
  bool intra;
};
// The top two bits of the byte after the start code are the coding type, and 0 means intra: a byte
// of 0x10 gives 0x10 & 0xC0 = 0, so intra, while 0x50 gives 0x40, so not.
std::vector<Vop> vops_of(const Bytes &data) {
  std::vector<Vop> out;
  // Adding to i rather than subtracting from the unsigned size keeps data shorter than four bytes
  // from wrapping round. A start code without a byte after it is not counted, since its type could
  // not be read.
  for (std::size_t i = 0; i + 4 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6)
      out.push_back({i, (data[i + 4] & 0xC0) == 0});
  return out;
}

struct Encoder {
  // Also becomes the suffix of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char *name;
  std::vector<std::string> options;
  bool fixed_rate;  // the layer header has fixed_vop_rate set
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Encoder; without it a failing parameter prints as raw bytes.
void PrintTo(const Encoder &encoder, std::ostream *os) {
  *os << encoder.name;
}

class Mpeg4VideoParseEncodedTest : public Mpeg4VideoParseTest,
                                   public ::testing::WithParamInterface<Encoder> {};

TEST_P(Mpeg4VideoParseEncodedTest, OneBufferPerVopWithTheConfigurationAsCodecData) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("out.m4v");
  std::vector<std::string> argv = {PMF_TEST_FFMPEG,
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=176x144:rate=30000/1001",
                                   "-frames:v",
                                   "24",
                                   "-vf",
                                   "setsar=12/11"};
  // ffmpeg applies options to the next file named, so the encoder's options go after the input and
  // before the output.
  argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
  argv.insert(argv.end(), {"-f", "m4v", file});
  pmf::test::ProgramRun encode = pmf::test::run_program(argv, {});
  ASSERT_EQ(encode.exit_status, 0) << encode.err;
  std::ifstream in(file, std::ios::binary);
  const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<Vop> vops = vops_of(stream);
  // A lower bound only: the number of buffers is later compared with the VOPs found here, not with
  // the 24 frames requested.
  ASSERT_GE(vops.size(), 24u);

  // The 700-byte pieces ignore VOP boundaries, so the parser has to join frames across buffers and
  // split buffers that hold several; the last piece is whatever remains.
  for (std::size_t at = 0; at < stream.size(); at += 700)
    ASSERT_EQ(push(Bytes(stream.begin() + at, stream.begin() + std::min(at + 700, stream.size()))),
              PMF_FLOW_OK);
  eos();

  // One buffer per VOP, each ending where the next VOP's headers begin, the first with the
  // configuration in front; together they are the stream.
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), vops.size());
  Bytes joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    Bytes frame = bytes_of(out[i]);
    // Joining the outputs and comparing with the input shows that no byte was lost, repeated or
    // moved, which the per-buffer checks alone would not.
    append(&joined, frame);
    const std::size_t vops_inside = vops_of(frame).size();
    EXPECT_EQ(vops_inside, 1u) << i;
    EXPECT_EQ(!PMF_BUFFER_FLAG_IS_SET(out[i], PMF_BUFFER_FLAG_DELTA_UNIT), vops[i].intra) << i;
  }
  EXPECT_EQ(joined, stream);

  // The configuration is everything before the first GOP or VOP.
  PmfCaps *caps = PMF_PAD_CAPS(sink_);
  ASSERT_NE(caps, nullptr);
  // Stays at the first VOP unless a group header (0xB3) comes earlier, in which case the loop
  // moves it back to that header.
  std::size_t config_end = vops[0].offset;
  for (std::size_t i = 0; i + 3 < config_end; ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB3) {
      config_end = i;
      break;
    }
  EXPECT_EQ(codec_data(caps), Bytes(stream.begin(), stream.begin() + config_end));
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint width = 0, height = 0, par_n = 0, par_d = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "width", &width));
  EXPECT_TRUE(pmf_structure_get_int(s, "height", &height));
  EXPECT_EQ(width, 176);
  EXPECT_EQ(height, 144);
  EXPECT_TRUE(pmf_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d));
  EXPECT_EQ(par_n, 12);
  EXPECT_EQ(par_d, 11);
  // The first start code takes bytes 0 to 3, so byte 4 is the profile and level. The caps carry it
  // as decimal text: a byte of 3 gives "3".
  EXPECT_STREQ(pmf_structure_get_string(s, "profile-level-id"), std::to_string(stream[4]).c_str());
  gboolean parsed = FALSE;
  EXPECT_TRUE(pmf_structure_get_boolean(s, "parsed", &parsed));
  EXPECT_TRUE(parsed);

  // A fixed VOP rate gives the frame rate and a latency of one frame.
  gint fps_n = 0, fps_d = 0;
  // The field must be absent, not merely zero, when the layer header fixes no rate.
  EXPECT_EQ(bool(pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d)),
            GetParam().fixed_rate);
  if (GetParam().fixed_rate) {
    EXPECT_EQ(fps_n, 30000);
    EXPECT_EQ(fps_d, 1001);
    PmfQuery *query = pmf_query_new_latency();
    // This returns a new reference to the pad, which is released below along with the query.
    PmfPad *srcpad = pmf_element_get_static_pad(element_, "src");
    ASSERT_TRUE(pmf_pad_query(srcpad, query));
    gboolean live = TRUE;
    PmfClockTime min_latency = 0, max_latency = 0;
    pmf_query_parse_latency(query, &live, &min_latency, &max_latency);
    EXPECT_EQ(min_latency, 33366666u);
    EXPECT_EQ(max_latency, 33366666u);
    pmf_query_unref(query);
    pmf_object_unref(srcpad);
  }
}

// A key frame interval of 10 over 24 frames puts several intra VOPs in each stream, so the delta
// flag is checked both ways. Only the libxvid stream is expected to announce a frame rate and
// latency.
INSTANTIATE_TEST_SUITE_P(
    Encoders, Mpeg4VideoParseEncodedTest,
    ::testing::Values(Encoder{"simple", {"-c:v", "mpeg4", "-bf", "0", "-g", "10"}, false},
                      Encoder{"asp_bframes", {"-c:v", "mpeg4", "-bf", "2", "-g", "10"}, false},
                      Encoder{"xvid", {"-c:v", "libxvid", "-bf", "2", "-g", "10"}, true}),
    [](const ::testing::TestParamInfo<Encoder> &param) { return std::string(param.param.name); });

// 30000 ticks a second and 1001 ticks a VOP make 30000/1001 frames a second. Fifteen bits are the
// fewest that hold tick values up to 29999, as 2^14 is 16384 and 2^15 is 32768.
VolFields ntsc_vol() {
  VolFields vol;
  vol.resolution = 30000, vol.increment = 1001, vol.increment_bits = 15;
  vol.aspect_ratio_info = 15, vol.par_w = 64, vol.par_h = 45;
  return vol;
}

TEST_F(Mpeg4VideoParseTest, FramesAroundTheConfigurationWithRateAndLatency) {
  const Bytes config = visual_object_sequence(3, ntsc_vol());
  Bytes stream = config;
  append(&stream, gov());
  append(&stream, vop(0));
  // The first output buffer should run to here: configuration, group header and first VOP
  // together.
  const std::size_t first_end = stream.size();
  append(&stream, vop(1));
  append(&stream, vop(2));
  // Garbage before the stream is skipped.
  Bytes garbage = {0x12, 0x00, 0x00, 0x07, 0x00};
  // The garbage has two zeros followed by 7, which is no start code, and ends in a zero that
  // touches the zeros of the first real one. The first output must begin without that extra zero.
  append(&garbage, stream);
  ASSERT_EQ(push(garbage), PMF_FLOW_OK);
  eos();

  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(bytes_of(out[0]), Bytes(stream.begin(), stream.begin() + first_end));
  EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(out[0], PMF_BUFFER_FLAG_DELTA_UNIT));
  EXPECT_EQ(bytes_of(out[1]), vop(1));
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[1], PMF_BUFFER_FLAG_DELTA_UNIT));
  // At the end of the stream the last frame is everything left.
  EXPECT_EQ(bytes_of(out[2]), vop(2));
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[2], PMF_BUFFER_FLAG_DELTA_UNIT));
  // Frames after the configuration last one period of the fixed rate.
  EXPECT_EQ(PMF_BUFFER_DURATION(out[1]), 33366666u);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[2]), 33366666u);

  PmfCaps *caps = PMF_PAD_CAPS(sink_);
  ASSERT_NE(caps, nullptr);
  // The group header travels in the first buffer but is not part of codec_data.
  EXPECT_EQ(codec_data(caps), config);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint fps_n = 0, fps_d = 0, par_n = 0, par_d = 0;
  EXPECT_TRUE(pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d));
  EXPECT_EQ(fps_n, 30000);
  EXPECT_EQ(fps_d, 1001);
  EXPECT_TRUE(pmf_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d));
  EXPECT_EQ(par_n, 64);
  EXPECT_EQ(par_d, 45);
  EXPECT_STREQ(pmf_structure_get_string(s, "profile-level-id"), "3");

  PmfQuery *query = pmf_query_new_latency();
  PmfPad *srcpad = pmf_element_get_static_pad(element_, "src");
  ASSERT_TRUE(pmf_pad_query(srcpad, query));
  gboolean live = TRUE;
  PmfClockTime min_latency = 0, max_latency = 0;
  pmf_query_parse_latency(query, &live, &min_latency, &max_latency);
  EXPECT_EQ(min_latency, 33366666u);
  EXPECT_EQ(max_latency, 33366666u);
  pmf_query_unref(query);
  pmf_object_unref(srcpad);
}

// Dropping is on here, yet both frames come out, so an object layer without a sequence header in
// front is enough to configure the parser.
TEST_F(Mpeg4VideoParseTest, UserDataStartCodeFirstIsSkipped) {
  Bytes stream = user_data("leading");
  append(&stream, video_object_layer({}));
  append(&stream, vop(0));
  append(&stream, vop(1));
  ASSERT_EQ(push(stream), PMF_FLOW_OK);
  eos();
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 2u);
  Bytes first = video_object_layer({});
  append(&first, vop(0));
  EXPECT_EQ(bytes_of(out[0]), first);
  EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(out[0], PMF_BUFFER_FLAG_DELTA_UNIT));
  // The last frame, cut by the end of the stream, is marked by its own VOP.
  EXPECT_EQ(bytes_of(out[1]), vop(1));
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[1], PMF_BUFFER_FLAG_DELTA_UNIT));
}

// The same three pictures go through twice: with dropping on nothing comes out even at EOS, and
// with it off all three do, under caps that lack codec_data.
TEST_F(Mpeg4VideoParseTest, DropsFramesUntilConfiguredUnlessToldNotTo) {
  Bytes pictures = vop(0);
  append(&pictures, vop(1));
  append(&pictures, vop(1));
  ASSERT_EQ(push(pictures), PMF_FLOW_OK);
  eos();
  EXPECT_TRUE(output().empty());

  restart(false);
  ASSERT_EQ(push(pictures), PMF_FLOW_OK);
  eos();
  EXPECT_EQ(output().size(), 3u);
  ASSERT_NE(PMF_PAD_CAPS(sink_), nullptr);
  EXPECT_TRUE(codec_data(PMF_PAD_CAPS(sink_)).empty());
}

TEST_F(Mpeg4VideoParseTest, ConfigurationFromCapsAndTheSameInTheStreamKeepTheCaps) {
  const Bytes config = visual_object_sequence(1, ntsc_vol());
  PmfBuffer *codec = pmf_buffer_new_and_alloc(guint(config.size()));
  memcpy(PMF_BUFFER_DATA(codec), config.data(), config.size());
  PmfCaps *caps = pmf_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 4, "parsed",
                                      G_TYPE_BOOLEAN, FALSE, "systemstream", G_TYPE_BOOLEAN, FALSE,
                                      "codec_data", PMF_TYPE_BUFFER, codec, NULL);
  // The caps hold their own reference to the buffer, so this one can go at once.
  pmf_buffer_unref(codec);
  // Pictures without configuration pass: it came with the caps.
  Bytes pictures = vop(0);
  append(&pictures, vop(1));
  ASSERT_EQ(push(pictures, 0, caps), PMF_FLOW_OK);
  // The second push repeats in the stream the configuration that the caps already gave, which must
  // not count as a change.
  Bytes again = config;
  append(&again, vop(0));
  append(&again, vop(1));
  ASSERT_EQ(push(again, PMF_SECOND, caps), PMF_FLOW_OK);
  eos();
  pmf_caps_unref(caps);

  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 4u);
  for (PmfBuffer *buffer : out) {
    // Compares pointers, not contents: the parser must keep the same caps object and not replace
    // it with an equal one.
    EXPECT_EQ(PMF_BUFFER_CAPS(buffer), PMF_BUFFER_CAPS(out[0]));
    EXPECT_EQ(codec_data(PMF_BUFFER_CAPS(buffer)), config);
  }
}

TEST_F(Mpeg4VideoParseTest, ConfigIntervalInsertsBeforeKeyFramesOncePerInterval) {
  // An interval of one second; the default of 0 would insert nothing.
  restart(true, 1);
  const Bytes config = visual_object_sequence(1, ntsc_vol());
  // Key frames at 0, 0.5, 1.0, 1.5 and 2.5 s, a P frame between; the first frame carries
  // the configuration already.
  struct Pushed {
    PmfClockTime ts;
    guint type;
  };
  const Pushed frames[] = {{0, 0},
                           {PMF_SECOND / 4, 1},
                           {PMF_SECOND / 2, 0},
                           {PMF_SECOND, 0},
                           {PMF_SECOND * 5 / 4, 1},
                           {PMF_SECOND * 3 / 2, 0},
                           {PMF_SECOND * 5 / 2, 0},
                           {PMF_SECOND * 3, 1}};
  for (std::size_t i = 0; i < G_N_ELEMENTS(frames); ++i) {
    Bytes data = i == 0 ? config : Bytes{};
    // The output loop rebuilds each VOP with these same arguments, so both calls must change
    // together.
    append(&data, vop(frames[i].type, 8 + i));
    ASSERT_EQ(push(data, frames[i].ts), PMF_FLOW_OK);
  }
  eos();

  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), G_N_ELEMENTS(frames));
  // The configuration in the first buffer counts as sent at 0. The key frame at 0.5 s is too
  // early, the one at 1.0 s is exactly due, 1.5 s is only half a second later, and 2.5 s is due
  // again. The P frames never get one.
  const bool inserted[] = {false, false, false, true, false, false, true, false};
  for (std::size_t i = 0; i < out.size(); ++i) {
    Bytes expected = i == 0 || inserted[i] ? config : Bytes{};
    append(&expected, vop(frames[i].type, 8 + i));
    EXPECT_EQ(bytes_of(out[i]), expected) << i;
    // A buffer with the configuration put in front keeps the timestamp of its frame.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), frames[i].ts) << i;
  }
}

}  // namespace
}  // namespace pmf::mpeg4videoparse::test
