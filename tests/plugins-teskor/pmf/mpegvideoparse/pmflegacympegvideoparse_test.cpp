// legacympegvideoparse as its module registers it, between test pads: streams that ffmpeg
// writes (MPEG-1, MPEG-2 4:2:2 interlaced, a size change mid-stream) come out byte for byte in
// sequence, GOP and picture buffers with caps, tags and delta flags; hand-built streams show
// held segments, refused headers, discontinuities and reverse playback.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugins-teskor/pmf/mpegvideoparse/mpegpacketiser.h"
#include "tests/plugins-teskor/pmf/mpegvideoparse/mpegvideo_bytes.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::mpegvideoparse::test {
namespace {

// The pad from which the test feeds the element. ANY leaves the choice of format to the element's
// own pads.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
// The pad that catches the element's output. It accepts any caps, so a test sees whatever the
// element sets.
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// What reaches the test's sink pad, in order: buffers as their index in |buffers|, events.
struct Item {
  PmfEvent *event;  // null for a buffer
  guint buffer_index;
};
// The pad callbacks are plain functions with no access to the fixture, so their record is global.
// clear_received must empty it between tests, or one test would see the output of another.
std::vector<Item> received;
// Each buffer is held with the reference it arrived with, until clear_received drops it.
std::vector<PmfBuffer *> received_buffers;

// Keeps the event's reference instead of releasing it; clear_received does that later. TRUE tells
// the sender that the event was handled.
gboolean record_event(PmfPad *, PmfEvent *event) noexcept {
  received.push_back({event, 0});
  return TRUE;
}

PmfFlowReturn record_buffer(PmfPad *, PmfBuffer *buffer) noexcept {
  // The index is the size before the buffer is added, so the first buffer gets 0. Swapping this
  // line with the next would make each index one too high.
  received.push_back({nullptr, guint(received_buffers.size())});
  received_buffers.push_back(buffer);
  return PMF_FLOW_OK;
}

TEST(MpegVideoParseModule, RegistersTheParserWithNoRank) {
  PmfElementFactory *factory = pmf_element_factory_find("legacympegvideoparse");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), guint(PMF_RANK_NONE));
  EXPECT_STREQ(pmf_element_factory_get_longname(factory), "MPEG video elementary stream parser");
  EXPECT_STREQ(pmf_element_factory_get_klass(factory), "Codec/Parser/Video");
  EXPECT_STREQ(pmf_element_factory_get_description(factory),
               "Parses and frames MPEG-1 and MPEG-2 elementary video streams");
  pmf_object_unref(factory);
  // The plugin goes by another name than its element, so both lookups are needed.
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), "mpegvideoparse");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(pmf_plugin_get_description(plugin), "MPEG-1 and MPEG-2 video parser");
  EXPECT_STREQ(pmf_plugin_get_license(plugin), "LGPL");
  pmf_object_unref(plugin);
}

// Runs the element between two test pads, with events and buffers recorded in arrival order. Some
// tests call TearDown and SetUp themselves to get a fresh element in a loop, so the two must stay
// balanced and leave nothing behind.
class MpegVideoParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    element_ = pmf_check_setup_element("legacympegvideoparse");
    // The element has no pipeline around it, so the test supplies the bus for its messages.
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    src_ = pmf_check_setup_src_pad(element_, &src_template, NULL);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, NULL);
    // The recording functions replace those the helper installed. They must be in place before the
    // pads are active and data can arrive.
    pmf_pad_set_event_function(sink_, record_event);
    pmf_pad_set_chain_function(sink_, record_buffer);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    // The change must finish at once; an asynchronous answer would fail here.
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }

  void TearDown() override {
    // Recorded buffers and events go first, while the element they came from still exists.
    clear_received();
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    pmf_element_set_bus(element_, NULL);
    // Messages hold a reference to the element that posted them. Draining the detached bus lets
    // the element's last reference go in the teardown below.
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_check_teardown_element(element_);
    pmf_object_unref(bus_);
  }

  // Releases what the callbacks kept. Pointers from events_of and caps read from a recorded buffer
  // are not to be used afterwards unless the test holds its own reference.
  static void clear_received() {
    for (Item &item : received)
      if (item.event)
        pmf_event_unref(item.event);
    received.clear();
    for (PmfBuffer *buffer : received_buffers)
      pmf_buffer_unref(buffer);
    received_buffers.clear();
  }

  // Sends one buffer into the element and returns the flow result. The push takes the buffer over,
  // so it is not released here.
  PmfFlowReturn push(const Bytes &data, PmfClockTime ts = PMF_CLOCK_TIME_NONE,
                     bool discont = false) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(data.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for a
    // length of 0.
    if (!data.empty())
      memcpy(PMF_BUFFER_DATA(buffer), data.data(), data.size());
    PMF_BUFFER_TIMESTAMP(buffer) = ts;
    if (discont)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    return pmf_pad_push(src_, buffer);
  }

  // Pushes |stream| in pieces of |piece| bytes, each stamped with its index in seconds.
  PmfFlowReturn push_pieces(const Bytes &stream, std::size_t piece) {
    PmfFlowReturn ret = PMF_FLOW_OK;
    // Stops at the first result that is not OK; the last piece may be shorter. As |at| is a
    // multiple of |piece|, the division is exact: at 2000 with pieces of 1000 the time is 2
    // seconds.
    for (std::size_t at = 0; at < stream.size() && ret == PMF_FLOW_OK; at += piece)
      ret = push(Bytes(stream.begin() + at, stream.begin() + std::min(at + piece, stream.size())),
                 at / piece * PMF_SECOND);
    return ret;
  }

  // A failed assertion here leaves just this helper; the test that called it goes on.
  void eos() { ASSERT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos())); }

  static Bytes bytes_of(PmfBuffer *buffer) {
    return Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  }

  // Joins the recorded buffers in order, so that lost, repeated or reordered bytes show up in one
  // comparison.
  static Bytes all_output() {
    Bytes out;
    for (PmfBuffer *buffer : received_buffers)
      append(&out, bytes_of(buffer));
    return out;
  }

  // The events stay owned by |received|; the caller must not release them.
  static std::vector<PmfEvent *> events_of(PmfEventType type) {
    std::vector<PmfEvent *> out;
    for (const Item &item : received)
      if (item.event && PMF_EVENT_TYPE(item.event) == type)
        out.push_back(item.event);
    return out;
  }

  PmfElement *element_ = nullptr;
  PmfBus *bus_ = nullptr;
  // Named from the test's side: src_ feeds the element's input and sink_ receives its output.
  PmfPad *src_ = nullptr;
  PmfPad *sink_ = nullptr;
};

// A stream that ffmpeg writes, and what its caps must say.
struct Encoded {
  const char *name;
  // Each list of options writes one part; the parts are concatenated.
  std::vector<std::vector<std::string>> parts;
  // The caps fields from here on describe the last part, since later caps replace earlier ones.
  gint mpegversion;
  bool interlaced;
  const char *profile;  // null: none in the caps
  const char *level;
  gint last_width, last_height;  // the caps after the last part
};

// Makes a failure print the stream's name; without it gtest would dump the struct's bytes.
void PrintTo(const Encoded &encoded, std::ostream *os) {
  *os << encoded.name;
}

// Adds the stream parameter to the fixture and leaves its set-up and tear-down as they are.
class MpegVideoParseEncodedTest : public MpegVideoParseTest,
                                  public ::testing::WithParamInterface<Encoded> {};

TEST_P(MpegVideoParseEncodedTest, StreamComesOutWholeInBlocksWithCapsTagsAndFlags) {
  const Encoded &p = GetParam();
  pmf::test::TempDir dir;
  Bytes stream;
  std::size_t pictures = 0, intra = 0;
  // Each part is a whole elementary stream with its own sequence header, so joining the files
  // gives a valid stream that changes format in the middle.
  for (std::size_t i = 0; i < p.parts.size(); ++i) {
    const std::string file = dir.path("part" + std::to_string(i));
    // The arguments end with the lavfi format because each part's list begins with -i, to which
    // that format applies. A list that began otherwise would break the command.
    std::vector<std::string> argv = {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel",
                                     "error",         "-f",           "lavfi"};
    argv.insert(argv.end(), p.parts[i].begin(), p.parts[i].end());
    // Options apply to the file named after them, so the output comes last.
    argv.push_back(file);
    pmf::test::ProgramRun encode = pmf::test::run_program(argv, {});
    ASSERT_EQ(encode.exit_status, 0) << encode.err;
    std::ifstream in(file, std::ios::binary);
    append(&stream, Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    // ffprobe's count of pictures and of I pictures.
    pmf::test::ProgramRun probe =
        pmf::test::run_program({PMF_TEST_FFPROBE, "-v", "error", "-show_entries", "frame=pict_type",
                                "-of", "csv=p=0", file},
                               {});
    ASSERT_EQ(probe.exit_status, 0) << probe.err;
    for (const std::string &line : pmf::test::lines_of(probe.out)) {
      if (line.empty())
        continue;
      pictures++;
      // Just the first character is read, so anything ffprobe prints behind the picture type does
      // no harm.
      if (line[0] == 'I')
        intra++;
    }
  }
  // Guards the comparisons below against a stream in which nothing was counted.
  ASSERT_GT(intra, 0u);

  ASSERT_TRUE(
      pmf_pad_push_event(src_, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  // Pieces of 1000 bytes ignore the stream's structure, so start codes and headers may be cut
  // anywhere.
  ASSERT_EQ(push_pieces(stream, 1000), PMF_FLOW_OK);
  eos();

  // Nothing is lost or added, and the held segment comes before the first buffer.
  EXPECT_EQ(all_output(), stream);
  ASSERT_FALSE(received.empty());
  // Counts the events ahead of the first buffer; the segment has to be among them.
  std::size_t first_buffer = 0;
  while (first_buffer < received.size() && received[first_buffer].event)
    first_buffer++;
  bool segment_first = false;
  for (std::size_t i = 0; i < first_buffer; ++i)
    segment_first |= PMF_EVENT_TYPE(received[i].event) == PMF_EVENT_NEWSEGMENT;
  EXPECT_TRUE(segment_first);

  std::size_t out_pictures = 0, out_intra = 0, sequences = 0;
  for (PmfBuffer *buffer : received_buffers) {
    const guint8 *d = PMF_BUFFER_DATA(buffer);
    // The four bytes of a start code are read below, so a shorter buffer has to stop the test.
    ASSERT_GE(PMF_BUFFER_SIZE(buffer), 4u);
    ASSERT_EQ(d[0] | d[1], 0);
    ASSERT_EQ(d[2], 1);
    EXPECT_NE(PMF_BUFFER_CAPS(buffer), nullptr);
    // Sequence headers travel in buffers of their own and carry no time. Skipping them leaves just
    // pictures to count.
    if (d[3] == 0xB3) {
      sequences++;
      EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(buffer));
      continue;
    }
    // Pictures, alone or behind their GOP header.
    out_pictures++;
    const bool delta = PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
    if (!delta)
      out_intra++;
  }
  EXPECT_EQ(out_pictures, pictures);
  EXPECT_EQ(out_intra, intra);
  // Not an exact count, because an encoder may repeat the header within a part.
  EXPECT_GE(sequences, p.parts.size());
  // Every buffer's timestamp is the time of a piece it began in; the first picture's is 0.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(received_buffers[1]), 0u);

  // The pad holds the caps set last, which is why a stream that changes size is checked against
  // its second part.
  PmfCaps *caps = PMF_PAD_CAPS(sink_);
  ASSERT_NE(caps, nullptr);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint version = 0, width = 0, height = 0, fps_n = 0, fps_d = 0, par_n = 0, par_d = 0;
  gboolean interlaced = FALSE, parsed = FALSE;
  EXPECT_TRUE(pmf_structure_get_int(s, "mpegversion", &version));
  EXPECT_EQ(version, p.mpegversion);
  EXPECT_TRUE(pmf_structure_get_int(s, "width", &width));
  EXPECT_TRUE(pmf_structure_get_int(s, "height", &height));
  EXPECT_EQ(width, p.last_width);
  EXPECT_EQ(height, p.last_height);
  EXPECT_TRUE(pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d));
  // Multiplying across accepts any form of 25 frames per second, such as 25/1 or 50/2.
  EXPECT_EQ(fps_n * 1, 25 * fps_d);
  EXPECT_TRUE(pmf_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d));
  EXPECT_TRUE(pmf_structure_get_boolean(s, "interlaced", &interlaced));
  EXPECT_EQ(bool(interlaced), p.interlaced);
  EXPECT_TRUE(pmf_structure_get_boolean(s, "parsed", &parsed));
  EXPECT_TRUE(parsed);
  // A missing field reads as null, and two null strings count as equal, so a null expectation
  // means the field must be absent.
  EXPECT_STREQ(pmf_structure_get_string(s, "profile"), p.profile);
  EXPECT_STREQ(pmf_structure_get_string(s, "level"), p.level);
  // The codec data is the last sequence header block.
  const GValue *codec_data = pmf_structure_get_value(s, "codec_data");
  ASSERT_NE(codec_data, nullptr);
  PmfBuffer *header = pmf_value_get_buffer(codec_data);
  PmfBuffer *last_sequence = nullptr;
  // Runs through to the end without stopping, so the last match stays.
  for (PmfBuffer *buffer : received_buffers)
    if (PMF_BUFFER_DATA(buffer)[3] == 0xB3)
      last_sequence = buffer;
  EXPECT_EQ(bytes_of(header), bytes_of(last_sequence));

  // The bit rate of the first header as a tag (none for a variable rate).
  std::vector<PmfEvent *> tags = events_of(PMF_EVENT_TAG);
  // The 18-bit rate fills bytes 8 and 9 and the top two bits of byte 10; the offsets hold because
  // the stream opens with a sequence header. Bytes 2, 113 and 0 would give 2048 + 452 = 2500, or
  // 1000000 bit/s.
  const guint value = (guint(stream[8]) << 10) | (guint(stream[9]) << 2) | (stream[10] >> 6);
  if (value == 0x3FFFF) {
    EXPECT_TRUE(tags.empty());
  } else {
    ASSERT_FALSE(tags.empty());
    PmfTagList *list = nullptr;
    pmf_event_parse_tag(tags[0], &list);
    guint bitrate = 0;
    EXPECT_TRUE(pmf_tag_list_get_uint(list, PMF_TAG_BITRATE, &bitrate));
    EXPECT_EQ(bitrate, value * 400);
  }
}

// Twenty frames with groups of at most 12 need more than one group, and the B pictures make coded
// order differ from display order.
const std::vector<std::string> kMpeg1 = {"-i",        "testsrc=size=176x144:rate=25",
                                         "-frames:v", "20",
                                         "-c:v",      "mpeg1video",
                                         "-g",        "12",
                                         "-bf",       "2",
                                         "-b:v",      "800k",
                                         "-f",        "mpeg1video"};
const std::vector<std::string> kMpeg2Interlaced422 = {"-i",        "testsrc=size=176x144:rate=25",
                                                      "-frames:v", "20",
                                                      "-c:v",      "mpeg2video",
                                                      "-pix_fmt",  "yuv422p",
                                                      "-flags",    "+ilme+ildct",
                                                      "-g",        "12",
                                                      "-bf",       "2",
                                                      "-f",        "mpeg2video"};
// Larger, progressive and without the 4:2:2 format, so that size, interlacing and profile all
// change when it follows the list above.
const std::vector<std::string> kMpeg2Large = {"-i",        "testsrc=size=352x288:rate=25",
                                              "-frames:v", "7",
                                              "-c:v",      "mpeg2video",
                                              "-g",        "6",
                                              "-f",        "mpeg2video"};

// The parameter's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, MpegVideoParseEncodedTest,
    ::testing::Values(
        Encoded{"mpeg1", {kMpeg1}, 1, false, nullptr, nullptr, 176, 144},
        Encoded{"mpeg2_422_interlaced", {kMpeg2Interlaced422}, 2, true, "4:2:2", "main", 176, 144},
        Encoded{
            "size_change", {kMpeg2Interlaced422, kMpeg2Large}, 2, false, "main", "main", 352, 288}),
    [](const ::testing::TestParamInfo<Encoded> &param) { return std::string(param.param.name); });

TEST_F(MpegVideoParseTest, ReversePlaybackOfAnEncodedChunkGoesGroupByGroup) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("two-gops.m2v");
  std::vector<std::string> argv = {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel",
                                   "error",         "-f",           "lavfi"};
  argv.insert(argv.end(), kMpeg2Interlaced422.begin(), kMpeg2Interlaced422.end());
  argv.push_back(file);
  pmf::test::ProgramRun encode = pmf::test::run_program(argv, {});
  ASSERT_EQ(encode.exit_status, 0) << encode.err;
  std::ifstream in(file, std::ios::binary);
  const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Where the I pictures begin.
  std::vector<std::size_t> intra;
  for (std::size_t i = 0; i + 5 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0 &&
        ((stream[i + 5] >> 3) & 7) == 1)
      intra.push_back(i);
  ASSERT_EQ(intra.size(), 2u);

  ASSERT_TRUE(
      pmf_pad_push_event(src_, pmf_event_new_new_segment(FALSE, -1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  // The first piece alone is marked discont, so the whole file counts as one chunk.
  for (std::size_t at = 0; at < stream.size(); at += 999)
    ASSERT_EQ(push(Bytes(stream.begin() + at, stream.begin() + std::min(at + 999, stream.size())),
                   PMF_CLOCK_TIME_NONE, at == 0),
              PMF_FLOW_OK);
  // The chunk is over once nothing more can follow, and the gathered pictures can go out.
  eos();

  std::vector<Bytes> runs;
  for (PmfBuffer *buffer : received_buffers) {
    // A discont buffer opens a new run. The test for an empty list keeps back() valid should the
    // first buffer lack the flag.
    if (PMF_BUFFER_IS_DISCONT(buffer) || runs.empty())
      runs.emplace_back();
    append(&runs.back(), bytes_of(buffer));
  }
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], Bytes(stream.begin() + intra[1], stream.end()));
  // The cut is at the picture start code, so headers standing between the groups belong to this
  // earlier run and not to the later group.
  EXPECT_EQ(runs[1], Bytes(stream.begin() + intra[0], stream.begin() + intra[1]));
  EXPECT_EQ(runs[2], Bytes(stream.begin(), stream.begin() + intra[0]));
}

// A small MPEG-2 stream: sequence header, GOP with an I picture, P and B pictures.
Bytes small_stream(const SeqFields &fields) {
  Bytes out = sequence_header(fields);
  append(&out, gop_header());
  append(&out, picture(kPictureTypeI));
  append(&out, picture(kPictureTypeP));
  append(&out, picture(kPictureTypeB));
  return out;
}

// Without the extension the header would be MPEG-1 and |profile_level| would not be written at
// all.
SeqFields mpeg2_fields(guint profile_level) {
  SeqFields f;
  f.extension = true;
  f.profile_level = profile_level;
  return f;
}

TEST_F(MpegVideoParseTest, NamesMpeg2ProfilesAndLevels) {
  // A null name means that the caps must not carry that field.
  struct Case {
    guint profile_level;
    const char *profile;
    const char *level;
  };
  // The high digit is normally the profile and the low digit the level: 0x48 is profile 4 at level
  // 8. Values from 0x80 up are named as a whole, so 0x85 is 4:2:2 at main level. 0x47 has a known
  // profile alone, 0x08 a known level alone, and 0x81 neither.
  const Case cases[] = {{0x48, "main", "main"},      {0x85, "4:2:2", "main"},
                        {0x8A, "multiview", "high"}, {0x82, "4:2:2", "high"},
                        {0x5A, "simple", "low"},     {0x14, "high", "high"},
                        {0x46, "main", "high-1440"}, {0x47, "main", nullptr},
                        {0x08, nullptr, "main"},     {0x81, nullptr, nullptr}};
  for (const Case &c : cases) {
    // The trace prints the number in decimal, so 0x48 shows as 72.
    SCOPED_TRACE(c.profile_level);
    ASSERT_EQ(push(small_stream(mpeg2_fields(c.profile_level))), PMF_FLOW_OK);
    eos();
    ASSERT_NE(PMF_PAD_CAPS(sink_), nullptr);
    const PmfStructure *s = pmf_caps_get_structure(PMF_PAD_CAPS(sink_), 0);
    EXPECT_STREQ(pmf_structure_get_string(s, "profile"), c.profile);
    EXPECT_STREQ(pmf_structure_get_string(s, "level"), c.level);
    // A new element for each row, so that a missing name cannot be hidden by the caps of the row
    // before. The last SetUp leaves an element for the fixture's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(MpegVideoParseTest, HoldsEverythingUntilTheFirstSequenceHeader) {
  ASSERT_TRUE(
      pmf_pad_push_event(src_, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  // A GOP and pictures without a sequence header before them.
  Bytes stream = gop_header();
  append(&stream, picture(kPictureTypeI));
  append(&stream, picture(kPictureTypeP));
  append(&stream, small_stream({}));
  ASSERT_EQ(push(stream, 0), PMF_FLOW_OK);
  eos();

  // The two picture blocks ahead of the header are dropped, not kept for later: the four buffers
  // are those of the small stream.
  ASSERT_EQ(received_buffers.size(), 4u);
  // The held segment comes out just before the sequence header, which has the new caps.
  ASSERT_GE(received.size(), 2u);
  // The list's size stands for not found, so a missing segment fails the comparison below.
  std::size_t segment_at = received.size(), first_buffer_at = received.size();
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (received[i].event && PMF_EVENT_TYPE(received[i].event) == PMF_EVENT_NEWSEGMENT)
      segment_at = std::min(segment_at, i);
    if (!received[i].event)
      first_buffer_at = std::min(first_buffer_at, i);
  }
  EXPECT_LT(segment_at, first_buffer_at);
  EXPECT_EQ(bytes_of(received_buffers[0]), sequence_header({}));
  EXPECT_NE(PMF_BUFFER_CAPS(received_buffers[0]), nullptr);
  // The held segment must not be sent a second time.
  EXPECT_EQ(events_of(PMF_EVENT_NEWSEGMENT).size(), 1u);
}

TEST_F(MpegVideoParseTest, RepeatedHeaderKeepsTheCapsAndANewOneChangesThem) {
  ASSERT_EQ(push(small_stream({})), PMF_FLOW_OK);
  // The same header again closes the pending B picture, but brings neither new caps nor another
  // tag.
  ASSERT_EQ(push(small_stream({})), PMF_FLOW_OK);
  ASSERT_FALSE(received_buffers.empty());
  // The extra reference keeps the object alive, so comparing its address later is meaningful.
  PmfCaps *first = pmf_caps_ref(PMF_BUFFER_CAPS(received_buffers[0]));
  SeqFields larger;
  larger.width = 704;
  ASSERT_EQ(push(small_stream(larger)), PMF_FLOW_OK);
  eos();
  // The element has pushed all but the last picture with the first caps, unchanged.
  ASSERT_EQ(received_buffers.size(), 12u);
  // Compares addresses: the first two streams must share one caps object, not merely equal ones.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(PMF_BUFFER_CAPS(received_buffers[i]), first) << i;
  }
  gint width = 0;
  pmf_structure_get_int(pmf_caps_get_structure(PMF_BUFFER_CAPS(received_buffers[8]), 0), "width",
                        &width);
  // Buffer 8 is the third stream's sequence header, so the new width is in force from the header
  // itself and not just from its first picture.
  EXPECT_EQ(width, 704);
  // One bit-rate tag per accepted header.
  EXPECT_EQ(events_of(PMF_EVENT_TAG).size(), 2u);
  pmf_caps_unref(first);
}

TEST_F(MpegVideoParseTest, DropsHeadersOutsideTheSizeRangeAndWhatFollowsThem) {
  SeqFields narrow;
  // The narrow header fails at the lower end of the range, the wide one at the upper end.
  narrow.width = 8;
  SeqFields wide;
  // 4095 fills the 12-bit field, and the extension adds 4096, giving 8191.
  wide.width = 4095, wide.extension = true, wide.width_ext = 1;
  for (const SeqFields &fields : {narrow, wide}) {
    // Refusing the header is not a flow error: the push still succeeds and the pictures after it
    // simply do not come out.
    ASSERT_EQ(push(small_stream(fields)), PMF_FLOW_OK);
    eos();
    EXPECT_TRUE(received_buffers.empty());
    EXPECT_EQ(PMF_PAD_CAPS(sink_), nullptr);
    // Each header has to meet an element that has not accepted one before.
    TearDown();
    SetUp();
  }
}

TEST_F(MpegVideoParseTest, CorruptedPictureIsDroppedAndTheNextOutputIsDiscont) {
  Bytes stream = small_stream({});
  append(&stream, picture(0));  // coding type 0 is forbidden
  append(&stream, picture(kPictureTypeP));
  append(&stream, picture(kPictureTypeB));
  ASSERT_EQ(push(stream), PMF_FLOW_OK);
  eos();
  // Seven blocks go in and the forbidden picture is missing. Index 4 is the first block after the
  // gap and has the discont flag; the one after it is normal again.
  ASSERT_EQ(received_buffers.size(), 6u);
  EXPECT_EQ(bytes_of(received_buffers[4]), picture(kPictureTypeP));
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(received_buffers[4]));
  EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(received_buffers[5]));
}

TEST_F(MpegVideoParseTest, DiscontPushesTheBlockBeingBuiltAndMarksTheNextOutput) {
  // Without an end of stream, the fourth block stays inside the element.
  ASSERT_EQ(push(small_stream({}), 0), PMF_FLOW_OK);
  // The last B picture is still being built: nothing has ended it yet.
  ASSERT_EQ(received_buffers.size(), 3u);
  for (PmfBuffer *buffer : received_buffers) {
    EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(buffer));
  }
  Bytes after = picture(kPictureTypeP);
  append(&after, picture(kPictureTypeB));
  // The push marked discont closes the pending B picture first; then the new P picture is closed
  // by the B picture behind it, which stays pending in turn.
  ASSERT_EQ(push(after, PMF_SECOND, true), PMF_FLOW_OK);
  // The unfinished picture went out whole before the new data, flagged discont.
  ASSERT_EQ(received_buffers.size(), 5u);
  EXPECT_EQ(bytes_of(received_buffers[3]), picture(kPictureTypeB));
  // The flag goes to the first buffer pushed after the discontinuity arrived, which is the old
  // picture, so the new P picture does not carry it.
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(received_buffers[3]));
  EXPECT_EQ(bytes_of(received_buffers[4]), picture(kPictureTypeP));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(received_buffers[4]), PMF_SECOND);
  EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(received_buffers[4]));
}

TEST_F(MpegVideoParseTest, ByteSegmentArrivesAsATimeSegmentFromZero) {
  ASSERT_TRUE(pmf_pad_push_event(
      src_, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 1000, 50000, 1000)));
  // The segment is held until a sequence header gives the caps, so data is needed before it can be
  // seen.
  ASSERT_EQ(push(small_stream({})), PMF_FLOW_OK);
  std::vector<PmfEvent *> segments = events_of(PMF_EVENT_NEWSEGMENT);
  ASSERT_EQ(segments.size(), 1u);
  PmfFormat format;
  gint64 start, stop, position;
  pmf_event_parse_new_segment(segments[0], NULL, NULL, &format, &start, &stop, &position);
  // Neither 1000 nor 50000 survives: byte positions say nothing about time, so the segment is
  // open-ended from 0.
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(stop, -1);
  EXPECT_EQ(position, 0);
  // Once configured, segments go through at once.
  ASSERT_TRUE(
      pmf_pad_push_event(src_, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 5, -1, 5)));
  // No data was pushed in between, so the second segment was not held.
  EXPECT_EQ(events_of(PMF_EVENT_NEWSEGMENT).size(), 2u);
}

// The slices of the four pictures have 30 to 33 bytes, so a picture in the wrong place changes the
// bytes compared.
TEST_F(MpegVideoParseTest, ReversePlaybackPushesTheLaterGroupFirstEachInStreamOrder) {
  ASSERT_TRUE(
      pmf_pad_push_event(src_, pmf_event_new_new_segment(FALSE, -1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  // One chunk of two groups, cut into pieces that split the second group's I picture header.
  Bytes group1 = sequence_header({});
  append(&group1, gop_header());
  append(&group1, picture(kPictureTypeI, 30));
  append(&group1, picture(kPictureTypeB, 31));
  Bytes group2 = gop_header();
  append(&group2, picture(kPictureTypeI, 32));
  append(&group2, picture(kPictureTypeP, 33));
  Bytes chunk = group1;
  append(&chunk, group2);
  const std::size_t cut = group1.size() + gop_header().size() + 3;
  ASSERT_EQ(push(Bytes(chunk.begin(), chunk.begin() + 50), PMF_CLOCK_TIME_NONE, true), PMF_FLOW_OK);
  ASSERT_EQ(push(Bytes(chunk.begin() + 50, chunk.begin() + cut)), PMF_FLOW_OK);
  ASSERT_EQ(push(Bytes(chunk.begin() + cut, chunk.end())), PMF_FLOW_OK);
  // In reverse the order is known only once the chunk is complete, so nothing may come out yet.
  EXPECT_TRUE(received_buffers.empty());
  eos();

  // The second group from its I picture, then the first from its I picture, then what came
  // before the first I picture; each run starts with a discont buffer.
  std::vector<Bytes> runs;
  for (PmfBuffer *buffer : received_buffers) {
    if (PMF_BUFFER_IS_DISCONT(buffer) || runs.empty())
      runs.emplace_back();
    append(&runs.back(), bytes_of(buffer));
  }
  const std::size_t group1_i = sequence_header({}).size() + gop_header().size();
  const std::size_t group2_i = group1.size() + gop_header().size();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], Bytes(chunk.begin() + group2_i, chunk.end()));
  EXPECT_EQ(runs[1], Bytes(chunk.begin() + group1_i, chunk.begin() + group2_i));
  EXPECT_EQ(runs[2], Bytes(chunk.begin(), chunk.begin() + group1_i));
  // One segment serves all three runs.
  EXPECT_EQ(events_of(PMF_EVENT_NEWSEGMENT).size(), 1u);
}

}  // namespace
}  // namespace pmf::mpegvideoparse::test
