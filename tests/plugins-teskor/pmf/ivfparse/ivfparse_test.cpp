// The ivfparse element as its module registers it, between test pads: framing and stamping of
// files ffmpeg writes and of hand-built streams, split headers, refused headers and hostile
// frame sizes.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace {

// Both test pads take ANY caps, so linking can't fail on the format and the caps on the output are
// the element's own choice.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Global because record_event gets no user data. It owns a reference to each event, and TearDown
// releases them and empties it for the next element.
std::vector<PmfEvent *> received_events;

// Keeps the event instead of releasing it. It is called from C code, which an exception must not
// unwind through, hence noexcept.
gboolean record_event(PmfPad *, PmfEvent *event) noexcept {
  received_events.push_back(event);
  return TRUE;
}

using Bytes = std::vector<guint8>;

// Appends the low |size| bytes of |value|, lowest first: 0x1234 with size 2 becomes 0x34, 0x12.
void put_le(Bytes *out, guint64 value, int size) {
  for (int i = 0; i < size; ++i)
    out->push_back(guint8(value >> (8 * i)));
}

// The defaults make a header the element accepts, at 30 frames a second, so a test sets only the
// field it is about. Both strings need at least four characters, since file_header copies exactly
// four.
struct HeaderFields {
  const char *signature = "DKIF";
  guint16 version = 0;
  guint16 header_size = 32;
  const char *fourcc = "VP80";
  guint16 width = 64;
  guint16 height = 48;
  guint32 rate = 30;
  guint32 scale = 1;
};

// Lays out 32 bytes: signature at 0, version at 4, header size at 6, fourcc at 8, width at 12,
// height at 14, rate at 16 and scale at 20. The header size is written as given and does not
// change the real length.
Bytes file_header(const HeaderFields &fields = {}) {
  Bytes out(fields.signature, fields.signature + 4);
  put_le(&out, fields.version, 2);
  put_le(&out, fields.header_size, 2);
  out.insert(out.end(), fields.fourcc, fields.fourcc + 4);
  put_le(&out, fields.width, 2);
  put_le(&out, fields.height, 2);
  put_le(&out, fields.rate, 4);
  put_le(&out, fields.scale, 4);
  // Stays 0 even when frames follow, and the tests still expect every frame to come out.
  put_le(&out, 0, 4);  // frame count
  put_le(&out, 0, 4);  // unused
  return out;
}

// Writes the 12-byte frame header, then the data. |size| counts only the data, so a frame takes 12
// + size bytes in the stream.
void append_frame(Bytes *out, guint64 pts, guint32 size, guint8 fill) {
  put_le(out, size, 4);
  put_le(out, pts, 8);
  out->insert(out->end(), size, fill);
}

// A frame of an IVF file as an independent reader sees it.
struct Frame {
  // In units of scale / rate seconds, not in nanoseconds.
  guint64 pts;
  Bytes data;
};

// Reads the file header's time base and the frames of |file|.
std::vector<Frame> read_ivf(const Bytes &file, guint32 *rate, guint32 *scale) {
  std::vector<Frame> frames;
  auto le = [&](std::size_t at, int size) {
    guint64 value = 0;
    // Goes from the highest byte down, shifting as it goes, the reverse of put_le. It does not
    // check bounds, so callers make sure the bytes exist.
    for (int i = size - 1; i >= 0; --i)
      value = (value << 8) | file[at + i];
    return value;
  };
  // A file too short for a header leaves |rate| and |scale| untouched; the caller starts them at 0
  // and asserts that they are greater.
  if (file.size() < 32)
    return frames;
  *rate = guint32(le(16, 4));
  *scale = guint32(le(20, 4));
  // Frames begin where the header's own size field says, normally at 32.
  std::size_t at = le(6, 2);
  while (at + 12 <= file.size()) {
    std::size_t size = le(at, 4);
    guint64 pts = le(at + 4, 8);
    // An incomplete last frame is dropped, so only whole frames are compared with the element's
    // output.
    if (at + 12 + size > file.size())
      break;
    frames.push_back({pts, Bytes(file.begin() + at + 12, file.begin() + at + 12 + size)});
    at += 12 + size;
  }
  return frames;
}

TEST(IvfParseModule, RegistersTheParserAsPrimary) {
  PmfElementFactory *factory = pmf_element_factory_find("ivfparse");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), guint(PMF_RANK_PRIMARY));
  EXPECT_STREQ(pmf_element_factory_get_longname(factory), "IVF parser");
  EXPECT_STREQ(pmf_element_factory_get_klass(factory), "Codec/Demuxer");
  EXPECT_STREQ(pmf_element_factory_get_description(factory), "Demuxes a IVF stream");
  pmf_object_unref(factory);
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), "ivfparse");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(pmf_plugin_get_description(plugin), "IVF parser");
  EXPECT_STREQ(pmf_plugin_get_license(plugin), "LGPL");
  pmf_object_unref(plugin);
}

class IvfParseTest : public ::testing::Test {
 protected:
  // Everything that receives output, the bus, the pads and the event function, is in place before
  // the element goes to PLAYING, so nothing it sends is missed.
  void SetUp() override {
    element_ = pmf_check_setup_element("ivfparse");
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    src_ = pmf_check_setup_src_pad(element_, &src_template, NULL);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, NULL);
    pmf_pad_set_event_function(sink_, record_event);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }

  // Also called in the middle of a test to change elements, so it must leave the shared buffer and
  // event lists empty, not just free the element.
  void TearDown() override {
    pmf_check_drop_buffers();
    for (PmfEvent *event : received_events)
      pmf_event_unref(event);
    received_events.clear();
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    // Detached before the queue is drained, so the element can post nothing more to this bus.
    pmf_element_set_bus(element_, NULL);
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_check_teardown_element(element_);
    pmf_object_unref(bus_);
  }

  PmfFlowReturn push_bytes(const guint8 *data, std::size_t size) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size)
      memcpy(PMF_BUFFER_DATA(buffer), data, size);
    return pmf_pad_push(src_, buffer);
  }

  // Pushes |stream| in pieces of |piece| bytes; stops at the first result other than ok.
  PmfFlowReturn push(const Bytes &stream, std::size_t piece) {
    PmfFlowReturn ret = PMF_FLOW_OK;
    // The last piece is whatever remains: 54 bytes in pieces of 50 go as 50 and 4. |piece| must
    // not be 0, or the loop would never advance.
    for (std::size_t at = 0; at < stream.size() && ret == PMF_FLOW_OK; at += piece)
      ret = push_bytes(stream.data() + at, MIN(piece, stream.size() - at));
    return ret;
  }

  // Collects from the check library's global list without taking references, so the pointers hold
  // only until the buffers are dropped in TearDown.
  std::vector<PmfBuffer *> output() const {
    std::vector<PmfBuffer *> out;
    for (GList *l = buffers; l; l = l->next)
      out.push_back(PMF_BUFFER(l->data));
    return out;
  }

  // The code of the first stream error posted, -1 when none.
  gint stream_error_code() {
    gint code = -1;
    // Drains the whole bus even after a match, so a second call sees only errors posted since.
    // Errors of other domains leave the code at -1.
    while (PmfMessage *message = pmf_bus_pop(bus_)) {
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR && code == -1) {
        GError *error = nullptr;
        pmf_message_parse_error(message, &error, NULL);
        if (error->domain == PMF_STREAM_ERROR)
          code = error->code;
        g_error_free(error);
      }
      pmf_message_unref(message);
    }
    return code;
  }

  PmfElement *element_ = nullptr;
  PmfBus *bus_ = nullptr;
  PmfPad *src_ = nullptr;
  PmfPad *sink_ = nullptr;
};

// How a VP8 file is written: by ffmpeg, plain or with four token partitions, or by vpxenc from
// the same pictures, with alternate reference frames (hidden frames sharing the next frame's
// pts) and four token partitions.
struct Encoding {
  // Doubles as the test name, so letters, digits and underscores only.
  const char *name;
  // Passed to whichever program does the encoding, so their syntax depends on |vpxenc|.
  std::vector<std::string> options;
  bool vpxenc;
};

class IvfParseEncodedTest : public IvfParseTest, public ::testing::WithParamInterface<Encoding> {};

// Checks the element against two other readers of the same file: read_ivf for data and times, and
// ffmpeg's packet list for sizes and times.
TEST_P(IvfParseEncodedTest, FileGivesItsFramesWithTimesFromTheTimeBase) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("out.ivf");
  const std::string pictures = dir.path("in.y4m");
  std::vector<std::string> argv = {PMF_TEST_FFMPEG,
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=64x48:rate=30",
                                   "-frames:v",
                                   "12"};
  // For vpxenc, ffmpeg only writes the raw pictures, and the encoding is a second run below.
  // Otherwise ffmpeg writes the IVF file directly.
  if (GetParam().vpxenc) {
    argv.insert(argv.end(), {"-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", pictures});
  } else {
    argv.insert(argv.end(), {"-c:v", "libvpx"});
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    argv.insert(argv.end(), {"-f", "ivf", file});
  }
  pmf::test::ProgramRun encode = pmf::test::run_program(argv, {});
  ASSERT_EQ(encode.exit_status, 0) << encode.err;
  if (GetParam().vpxenc) {
    std::vector<std::string> vpx = {PMF_TEST_VPXENC, "--codec=vp8", "--ivf", "-q"};
    vpx.insert(vpx.end(), GetParam().options.begin(), GetParam().options.end());
    vpx.insert(vpx.end(), {"-o", file, pictures});
    pmf::test::ProgramRun run = pmf::test::run_program(vpx, {});
    ASSERT_EQ(run.exit_status, 0) << run.err;
  }
  std::ifstream in(file, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  guint32 rate = 0, scale = 0;
  std::vector<Frame> frames = read_ivf(bytes, &rate, &scale);
  // Twelve pictures give at least twelve frames; hidden reference frames come on top.
  ASSERT_GE(frames.size(), 12u);
  // The alternate reference frames are there: a VP8 frame tag's show_frame bit is clear.
  bool hidden = false;
  for (const Frame &frame : frames)
    hidden |= !frame.data.empty() && !(frame.data[0] & 0x10);
  // More frames than pictures is expected exactly when some frame is hidden, which ties the count
  // to the frame tags.
  EXPECT_EQ(hidden, frames.size() > 12);
  ASSERT_GT(rate, 0u);
  ASSERT_GT(scale, 0u);

  // ffmpeg's own demuxing: one line per packet, "stream, dts, pts, duration, size, checksum".
  pmf::test::ProgramRun demux =
      pmf::test::run_program({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-i", file,
                              "-c", "copy", "-f", "framecrc", "-"},
                             {});
  ASSERT_EQ(demux.exit_status, 0) << demux.err;
  std::vector<std::size_t> ffmpeg_sizes;
  std::vector<long long> ffmpeg_pts;  // in the file's time base, as ffmpeg keeps it
  std::istringstream lines(demux.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    unsigned stream = 0;
    long long dts = 0, pts = 0, duration = 0;
    unsigned long size = 0;
    // Five converted fields make a packet line; the checksum after them is not read.
    if (sscanf(line.c_str(), "%u, %lld, %lld, %lld, %lu", &stream, &dts, &pts, &duration, &size) ==
        5) {
      ffmpeg_sizes.push_back(size);
      ffmpeg_pts.push_back(pts);
    }
  }
  // Fatal, because the loops below use one index for both lists.
  ASSERT_EQ(ffmpeg_sizes.size(), frames.size());

  // Pieces of 100 bytes cut the stream without regard to frame borders, so the element must join
  // data across buffers. The second round gives it the whole file at once, with many frames to
  // split out of one buffer.
  for (std::size_t piece : {std::size_t(100), bytes.size()}) {
    SCOPED_TRACE(piece);
    // Each way of cutting the file gets a fresh element.
    if (piece != 100) {
      // Called by hand because the fixture runs them only once per test. A used element would take
      // the second file header as frame data.
      TearDown();
      SetUp();
    }
    ASSERT_EQ(push(bytes, piece), PMF_FLOW_OK);
    std::vector<PmfBuffer *> out = output();
    ASSERT_EQ(out.size(), frames.size());
    const PmfClockTime duration = pmf_util_uint64_scale(PMF_SECOND, scale, rate);
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(PMF_BUFFER_SIZE(out[i]), ffmpeg_sizes[i]) << i;
      EXPECT_EQ(frames[i].pts, guint64(ffmpeg_pts[i])) << i;
      ASSERT_EQ(PMF_BUFFER_SIZE(out[i]), frames[i].data.size()) << i;
      EXPECT_EQ(memcmp(PMF_BUFFER_DATA(out[i]), frames[i].data.data(), frames[i].data.size()), 0)
          << i;
      // Multiplies before dividing, so the rounding does not add up: at 30/1, pts 3 gives
      // 100000000 ns, where three durations of 33333333 would give 99999999.
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]),
                pmf_util_uint64_scale(frames[i].pts * PMF_SECOND, scale, rate))
          << i;
      EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), duration) << i;
    }
    PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0);
    EXPECT_STREQ(pmf_structure_get_name(s), "video/x-vp8");
    gint width = 0, height = 0, num = 0, den = 0;
    EXPECT_TRUE(pmf_structure_get_int(s, "width", &width));
    EXPECT_TRUE(pmf_structure_get_int(s, "height", &height));
    EXPECT_TRUE(pmf_structure_get_fraction(s, "framerate", &num, &den));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    // The frame rate in the caps is the time base turned over: rate / scale frames a second.
    EXPECT_EQ(guint32(num), rate);
    EXPECT_EQ(guint32(den), scale);
    EXPECT_EQ(stream_error_code(), -1);
  }
}

TEST_F(IvfParseTest, HeaderSplitOverTwoBuffersAndASegmentFirst) {
  Bytes stream = file_header();
  append_frame(&stream, 0, 5, 0xA0);
  append_frame(&stream, 1, 7, 0xA1);
  append_frame(&stream, 2, 3, 0xA2);
  // 20 of the 32 header bytes: the element must keep them, and send nothing until the rest
  // arrives.
  ASSERT_EQ(push_bytes(stream.data(), 20), PMF_FLOW_OK);
  EXPECT_TRUE(received_events.empty());
  // The rest of the header and all three frames in one buffer.
  ASSERT_EQ(push_bytes(stream.data() + 20, stream.size() - 20), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 3u);
  // 1/30 and 2/30 of a second, cut to whole nanoseconds.
  const PmfClockTime expected[] = {0, 33333333, 66666666};
  const guint sizes[] = {5, 7, 3};
  for (guint i = 0; i < 3; ++i) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), expected[i]) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), PmfClockTime(33333333)) << i;
    EXPECT_EQ(PMF_BUFFER_SIZE(out[i]), sizes[i]) << i;
    // Each frame has its own fill byte, so a swapped or misplaced frame shows.
    EXPECT_EQ(PMF_BUFFER_DATA(out[i])[0], 0xA0 + i) << i;
  }
  ASSERT_FALSE(received_events.empty());
  // The first event to arrive has to be the segment.
  PmfEvent *segment = received_events.front();
  ASSERT_EQ(PMF_EVENT_TYPE(segment), PMF_EVENT_NEWSEGMENT);
  // The starting values differ from the expected ones wherever they are set, so a field the parser
  // left alone would fail.
  gboolean update = TRUE;
  gdouble rate = 0;
  PmfFormat format;
  gint64 start = -1, stop = 0, position = -1;
  pmf_event_parse_new_segment(segment, &update, &rate, &format, &start, &stop, &position);
  EXPECT_FALSE(update);
  EXPECT_EQ(rate, 1.0);
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  EXPECT_EQ(start, 0);
  // -1 means no known end.
  EXPECT_EQ(stop, -1);
  EXPECT_EQ(position, 0);
}

TEST_F(IvfParseTest, MillisecondTimeBaseAndFramesThatWaitForTheirBytes) {
  HeaderFields fields;
  // With scale 1, one pts unit is a millisecond, and so is each frame's duration.
  fields.rate = 1000;
  Bytes stream = file_header(fields);
  append_frame(&stream, 40, 10, 1);
  // Makes two pushes: the first ends 4 bytes before the end of the 10-byte frame, the second
  // brings those 4. One buffer must come out, not two parts.
  ASSERT_EQ(push(stream, stream.size() - 4), PMF_FLOW_OK);
  ASSERT_EQ(output().size(), 1u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(output()[0]), 40 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(output()[0]), PMF_MSECOND);

  // A bare 12-byte frame header of size 0 is not looked at: more than 12 bytes are needed.
  Bytes empty;
  append_frame(&empty, 41, 0, 0);
  ASSERT_EQ(push(empty, empty.size()), PMF_FLOW_OK);
  EXPECT_EQ(output().size(), 1u);
  Bytes next;
  append_frame(&next, 42, 2, 9);
  ASSERT_EQ(push(next, next.size()), PMF_FLOW_OK);
  // The 14 bytes of the next frame release the waiting empty frame too, so two buffers are added.
  // The empty one still carries its own time.
  ASSERT_EQ(output().size(), 3u);
  EXPECT_EQ(PMF_BUFFER_SIZE(output()[1]), 0u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(output()[1]), 41 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(output()[2]), 42 * PMF_MSECOND);
}

TEST_F(IvfParseTest, AHostileFrameSizeWaitsWithoutWrappingOrAllocating) {
  Bytes stream = file_header();
  // 0xFFFFFFF8 + 12 wraps to 4 in 32 bits, which the 16 bytes queued would satisfy.
  put_le(&stream, 0xFFFFFFF8u, 4);
  put_le(&stream, 0, 8);
  stream.insert(stream.end(), 16, 0x55);
  // The frame needs 4294967288 + 12 bytes, so the element just keeps waiting; that is neither a
  // flow error nor a stream error.
  ASSERT_EQ(push(stream, stream.size()), PMF_FLOW_OK);
  // These bytes, a valid file header included, count as data of the unfinished frame and must not
  // start a new stream.
  ASSERT_EQ(push(stream, 7), PMF_FLOW_OK);
  EXPECT_TRUE(output().empty());
  EXPECT_EQ(stream_error_code(), -1);
}

// --token-parts takes a power of two, so 2 asks for four partitions, as -slices 4 does for ffmpeg.
INSTANTIATE_TEST_SUITE_P(Encodings, IvfParseEncodedTest,
                         ::testing::Values(Encoding{"ffmpeg", {}, false},
                                           Encoding{"ffmpeg_partitions4", {"-slices", "4"}, false},
                                           Encoding{"vpxenc", {"--passes=1"}, true},
                                           Encoding{"vpxenc_altref_partitions4",
                                                    {"--passes=2", "--auto-alt-ref=1",
                                                     "--lag-in-frames=8", "--token-parts=2"},
                                                    true}),
                         [](const ::testing::TestParamInfo<Encoding> &param) {
                           return param.param.name;
                         });

struct BadHeader {
  const char *name;
  HeaderFields fields;
};

// Starts from a valid header and changes one thing, so a refusal can only come from that field.
// The lambdas passed must capture nothing, to convert to a function pointer.
HeaderFields with(void (*change)(HeaderFields *)) {
  HeaderFields fields;
  change(&fields);
  return fields;
}

class IvfParseBadHeaderTest : public IvfParseTest,
                              public ::testing::WithParamInterface<BadHeader> {};

TEST_P(IvfParseBadHeaderTest, IsRefusedAsTheWrongTypeAndTheNextHeaderIsRead) {
  Bytes bad = file_header(GetParam().fields);
  // Exactly the 32 header bytes are pushed, so nothing is left over to be mistaken for the next
  // header.
  EXPECT_EQ(push(bad, bad.size()), PMF_FLOW_ERROR);
  EXPECT_EQ(stream_error_code(), gint(PMF_STREAM_ERROR_WRONG_TYPE));
  EXPECT_TRUE(output().empty());
  // No segment may be sent for a header that is refused.
  EXPECT_TRUE(received_events.empty());
  // The refused 32 bytes are gone; the next 32 are taken as a header.
  Bytes good = file_header();
  append_frame(&good, 3, 4, 7);
  // Goes to the same element with no state change in between, so it must have returned to waiting
  // for a header by itself.
  ASSERT_EQ(push(good, good.size()), PMF_FLOW_OK);
  ASSERT_EQ(output().size(), 1u);
  // Pts 3 at 30 frames a second is 3/30 of a second.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(output()[0]), PmfClockTime(100000000));
}

// Rate is the divisor in every time calculation, so 0 must be refused before any frame is stamped;
// scale 0 would put all frames at time 0. Header size 64 is refused at once, without waiting for
// 32 more bytes.
INSTANTIATE_TEST_SUITE_P(
    Headers, IvfParseBadHeaderTest,
    ::testing::Values(BadHeader{"vp90", with([](HeaderFields *f) { f->fourcc = "VP90"; })},
                      BadHeader{"h264", with([](HeaderFields *f) { f->fourcc = "H264"; })},
                      BadHeader{"signature", with([](HeaderFields *f) { f->signature = "RIFF"; })},
                      BadHeader{"version1", with([](HeaderFields *f) { f->version = 1; })},
                      BadHeader{"headersize64", with([](HeaderFields *f) { f->header_size = 64; })},
                      BadHeader{"headersize0", with([](HeaderFields *f) { f->header_size = 0; })},
                      BadHeader{"rate0", with([](HeaderFields *f) { f->rate = 0; })},
                      BadHeader{"scale0", with([](HeaderFields *f) { f->scale = 0; })}),
    [](const ::testing::TestParamInfo<BadHeader> &param) { return param.param.name; });

}  // namespace
