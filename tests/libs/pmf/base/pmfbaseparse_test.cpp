// The base parser, through a test parser of a small framed format: the same frames whatever
// the chunk sizes, garbage skipped, the last frame drained at the end, timestamps from the
// frame rate, dropped frames, queries, seeks in time turned into byte seeks, and pull mode
// with its seeks.

#include "tests/libs/pmf/base/element_harness.h"
#include "tests/support/pmf_parser_media.h"
#include "tests/support/pmf_test_tempdir.h"

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_range.h"

#include <pmf/base/pmfbaseparse.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using pmf::CapsRef;
using pmf::kAdopt;
using pmf::test::BufferRef;
using pmf::test::bytes_of;
using pmf::test::ElementHarness;
using Bytes = std::vector<guint8>;

// The format: a frame is the sync word A5 5A, a length byte L and L payload bytes; L 0 means
// the frame runs to the next sync word, or to the end of the stream; for L 0xFF the parser
// claims a frame of no bytes. Payload bytes stay below 0x80, so they never hold a sync word.
// A payload starting with 0x7F marks a frame the parser drops.
constexpr guint8 kSync0 = 0xA5, kSync1 = 0x5A;
constexpr guint kParsing = 0x10000;  // the frame flag: an open-ended frame is being scanned

struct TestParse {
  PmfBaseParse parent;
  guint resume;                // where the scan for the end of an open-ended frame goes on
  gint checks;                 // calls of check_valid_frame
  gint parsed;                 // calls of parse_frame
  bool rate_from_first_frame;  // the frame rate is set by the first frame, not at start
};
struct TestParseClass {
  PmfBaseParseClass parent_class;
};

TestParse *test_of(PmfBaseParse *parse) {
  return reinterpret_cast<TestParse *>(parse);
}

// The offset of the first sync word at or after |from|, or |size| when none.
guint find_sync(const guint8 *data, guint size, guint from) {
  for (guint i = from; i + 1 < size; ++i)
    if (data[i] == kSync0 && data[i + 1] == kSync1)
      return i;
  return size;
}

gboolean test_start(PmfBaseParse *parse) {
  pmf_base_parse_set_min_frame_size(parse, 3);
  if (!test_of(parse)->rate_from_first_frame)
    pmf_base_parse_set_frame_rate(parse, 25, 1, 1, 0);
  pmf_base_parse_set_latency(parse, 40 * PMF_MSECOND, 40 * PMF_MSECOND);
  return TRUE;
}

gboolean test_check_valid_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                                gint *skipsize) {
  TestParse *self = test_of(parse);
  ++self->checks;
  const guint8 *data = PMF_BUFFER_DATA(frame->buffer);
  const guint size = PMF_BUFFER_SIZE(frame->buffer);
  if (size < 3)
    return FALSE;
  if (data[0] != kSync0 || data[1] != kSync1) {
    // Keep a last byte that may begin a sync word.
    const guint sync = find_sync(data, size, 1);
    *skipsize = static_cast<gint>(sync == size ? size - 1 : sync);
    return FALSE;
  }
  if (data[2] == 0xFF) {
    *framesize = 0;  // claims an empty frame, as a faulty parser might
    return TRUE;
  }
  if (data[2] != 0) {
    *framesize = 3u + data[2];
    return TRUE;
  }
  if (!(frame->flags & kParsing)) {
    frame->flags |= kParsing;
    self->resume = 3;
  }
  const guint end = find_sync(data, size, self->resume);
  if (end < size) {
    *framesize = end;
    return TRUE;
  }
  if (PMF_BASE_PARSE_DRAINING(parse)) {
    *framesize = size;
    return TRUE;
  }
  self->resume = size - 1;
  *skipsize = 0;
  return FALSE;
}

PmfFlowReturn test_parse_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  if (++test_of(parse)->parsed == 1 && test_of(parse)->rate_from_first_frame)
    pmf_base_parse_set_frame_rate(parse, 25, 1, 1, 0);
  if (!PMF_PAD_CAPS(parse->srcpad)) {
    CapsRef caps(kAdopt, pmf_caps_from_string("test/parsed"));
    pmf_pad_set_caps(parse->srcpad, caps.get());
  }
  const PmfBuffer *buffer = frame->buffer;
  const bool marked = PMF_BUFFER_SIZE(buffer) > 3 && PMF_BUFFER_DATA(buffer)[3] == 0x7F;
  return marked ? PMF_BASE_PARSE_FLOW_DROPPED : PMF_FLOW_OK;
}

void test_parse_class_init(gpointer g_class, gpointer) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                          pmf_caps_from_string("test/framed")));
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                          pmf_caps_from_string("test/parsed")));
  pmf_element_class_set_details_simple(element_class, "Test parser", "Codec/Parser",
                                       "Frames the test format", "Plumora developers");
  PmfBaseParseClass *klass = PMF_BASE_PARSE_CLASS(g_class);
  klass->start = test_start;
  klass->check_valid_frame = test_check_valid_frame;
  klass->parse_frame = test_parse_frame;
}

GType test_parse_get_type() {
  static GType type = 0;
  if (!type) {
    const GTypeInfo info = {sizeof(TestParseClass),
                            nullptr,
                            nullptr,
                            test_parse_class_init,
                            nullptr,
                            nullptr,
                            sizeof(TestParse),
                            0,
                            nullptr,
                            nullptr};
    type = g_type_register_static(PMF_TYPE_BASE_PARSE, "TestParse", &info, GTypeFlags(0));
  }
  return type;
}

PmfElement *make_parser() {
  return PMF_ELEMENT(pmf_object_ref_sink(g_object_new(test_parse_get_type(), nullptr)));
}

// A stream: frames (sync, length, payload), with garbage before some of them.
struct Stream {
  Bytes bytes;
  std::vector<Bytes> frames;    // every frame's bytes, as the parser should push them
  std::vector<guint64> starts;  // where each frame begins in the stream
  guint64 frame_bytes = 0;      // bytes of all frames pushed
};

void add_frame(Stream &stream, Bytes garbage, guint payload, bool open_ended = false,
               bool marked = false) {
  stream.bytes.insert(stream.bytes.end(), garbage.begin(), garbage.end());
  Bytes frame{kSync0, kSync1, static_cast<guint8>(open_ended ? 0 : payload)};
  for (guint i = 0; i < payload; ++i)
    frame.push_back(static_cast<guint8>(marked && i == 0 ? 0x7F : (i * 7) % 0x7F));
  if (!marked) {
    stream.starts.push_back(stream.bytes.size());
    stream.frames.push_back(frame);
    stream.frame_bytes += frame.size();
  }
  stream.bytes.insert(stream.bytes.end(), frame.begin(), frame.end());
}

// Garbage, ordinary frames, garbage after a frame, an open-ended frame in the middle, a
// dropped frame and an open-ended last frame that only the end of the stream closes.
Stream make_stream() {
  Stream stream;
  add_frame(stream, {0x00, 0xA5, 0x13, 0xA5}, 10);
  add_frame(stream, {}, 1);
  add_frame(stream, {0x5A, 0x01, 0x02}, 25);
  add_frame(stream, {}, 40, true);
  add_frame(stream, {}, 4, false, true);
  add_frame(stream, {}, 200);
  add_frame(stream, {}, 33, true);
  return stream;
}

// Feeds |stream| in chunks of |chunk| bytes, each in the caps of the sink template, then the
// end of the stream.
void feed(ElementHarness &harness, const Stream &stream, guint chunk) {
  CapsRef input_caps(kAdopt, pmf_caps_from_string("test/framed"));
  for (guint at = 0; at < stream.bytes.size(); at += chunk) {
    const guint size = std::min<guint>(chunk, stream.bytes.size() - at);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
    std::memcpy(PMF_BUFFER_DATA(buffer), stream.bytes.data() + at, size);
    pmf_buffer_set_caps(buffer, input_caps.get());
    ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);
  }
  EXPECT_TRUE(harness.push_event(pmf_event_new_eos()));
}

struct ChunkCase {
  const char *name;
  guint chunk;
};

class ParseChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(ParseChunks, FramesTheStreamWhateverTheChunkSizes) {
  const Stream stream = make_stream();
  ElementHarness harness(make_parser());
  feed(harness, stream, GetParam().chunk);

  auto out = harness.buffers();
  ASSERT_EQ(out.size(), stream.frames.size());
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    PmfBuffer *buffer = out[i].get();
    EXPECT_EQ(bytes_of(buffer), stream.frames[i]);
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), stream.starts[i]);
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer), 40 * PMF_MSECOND);
    EXPECT_EQ(pmf::test::caps_text(PMF_BUFFER_CAPS(buffer)), "test/parsed");
  }
  // The dropped fifth frame keeps its place in time.
  const PmfClockTime expected_times[] = {0, 40, 80, 120, 200, 240};
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i].get()), expected_times[i] * PMF_MSECOND);
  }
  // Discontinuities: the start, after skipped garbage, not elsewhere.
  std::vector<bool> discont;
  for (const BufferRef &buffer : out)
    discont.push_back(PMF_BUFFER_IS_DISCONT(buffer.get()));
  EXPECT_EQ(discont, (std::vector<bool>{true, false, true, false, false, false}));
  EXPECT_EQ(harness.events(), (std::vector<std::string>{"newsegment", "eos"}));
}

TEST(ParseCaps, FramesLeaveInTheSourceCapsNotInTheirInputBuffersCaps) {
  // Each frame comes in a buffer of its own, so that the frame is that very buffer.
  Stream stream;
  add_frame(stream, {}, 10);
  add_frame(stream, {}, 20);
  ElementHarness harness(make_parser());
  CapsRef input_caps(kAdopt, pmf_caps_from_string("test/framed"));
  for (const Bytes &frame : stream.frames) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(frame.size()));
    std::memcpy(PMF_BUFFER_DATA(buffer), frame.data(), frame.size());
    pmf_buffer_set_caps(buffer, input_caps.get());
    ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);
  }
  EXPECT_TRUE(harness.push_event(pmf_event_new_eos()));
  auto out = harness.buffers();
  ASSERT_EQ(out.size(), 2u);
  for (const BufferRef &buffer : out) {
    EXPECT_EQ(pmf::test::caps_text(PMF_BUFFER_CAPS(buffer.get())), "test/parsed");
  }
}

const ChunkCase kChunkCases[] = {
    {"Bytes", 1}, {"Pairs", 2}, {"Threes", 3}, {"Sevens", 7}, {"Large", 64}, {"Whole", 4096},
};

INSTANTIATE_TEST_SUITE_P(Chunks, ParseChunks, testing::ValuesIn(kChunkCases),
                         pmf::test::CaseName());

// What the feeder answers and does upstream of the parser.
struct Upstream {
  gint64 size = -1;                // its duration in bytes
  std::vector<gint64> byte_seeks;  // starts of the byte seeks it received
};
Upstream upstream;

gboolean upstream_query(PmfPad *, PmfQuery *query) noexcept {
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_DURATION: {
      PmfFormat format;
      pmf_query_parse_duration(query, &format, nullptr);
      if (format != PMF_FORMAT_BYTES)
        return FALSE;
      pmf_query_set_duration(query, format, upstream.size);
      return TRUE;
    }
    case PMF_QUERY_SEEKING: {
      PmfFormat format;
      pmf_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      pmf_query_set_seeking(query, format, format == PMF_FORMAT_BYTES, 0, upstream.size);
      return TRUE;
    }
    case PMF_QUERY_LATENCY:
      pmf_query_set_latency(query, FALSE, 10 * PMF_MSECOND, 20 * PMF_MSECOND);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean upstream_event(PmfPad *, PmfEvent *event) noexcept {
  gboolean handled = FALSE;
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK) {
    gdouble rate;
    PmfFormat format;
    PmfSeekFlags flags;
    PmfSeekType start_type, stop_type;
    gint64 start, stop;
    pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format == PMF_FORMAT_BYTES) {
      upstream.byte_seeks.push_back(start);
      handled = TRUE;
    }
  }
  pmf_event_unref(event);
  return handled;
}

class ParseQueries : public testing::Test {
 protected:
  void SetUp() override {
    upstream = Upstream{};
    upstream.size = static_cast<gint64>(stream_.bytes.size());
    pmf_pad_set_query_function(harness_.feeder(), upstream_query);
    pmf_pad_set_event_function(harness_.feeder(), upstream_event);
    src_ = pmf::ObjectRef<PmfPad>(kAdopt, pmf_element_get_static_pad(harness_.element(), "src"));
  }

  Stream stream_ = make_stream();
  ElementHarness harness_{make_parser()};
  pmf::ObjectRef<PmfPad> src_;
};

TEST_F(ParseQueries, AnswersPositionAndEstimatedDuration) {
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 value = -1;
  // Nothing parsed yet: no bitrate to estimate from.
  EXPECT_FALSE(pmf_pad_query_duration(src_.get(), &format, &value));
  feed(harness_, stream_, 16);

  ASSERT_TRUE(pmf_pad_query_position(src_.get(), &format, &value));
  EXPECT_EQ(value, 280 * PMF_MSECOND);  // the end of the last frame
  ASSERT_TRUE(pmf_pad_query_duration(src_.get(), &format, &value));
  // Six frames of 40 ms in |frame_bytes| bytes; upstream holds the whole stream.
  EXPECT_EQ(value, static_cast<gint64>(pmf_util_uint64_scale(
                       stream_.bytes.size(), 6 * 40 * PMF_MSECOND, stream_.frame_bytes)));

  // A duration the subclass knows wins.
  pmf_base_parse_set_duration(PMF_BASE_PARSE(harness_.element()), PMF_FORMAT_TIME, PMF_SECOND, 0);
  ASSERT_TRUE(pmf_pad_query_duration(src_.get(), &format, &value));
  EXPECT_EQ(value, PMF_SECOND);
}

TEST_F(ParseQueries, AddsItsLatencyToUpstreams) {
  pmf::MiniObjectRef<PmfQuery> query(kAdopt, pmf_query_new_latency());
  ASSERT_TRUE(pmf_pad_query(src_.get(), query.get()));
  gboolean live;
  PmfClockTime min_latency, max_latency;
  pmf_query_parse_latency(query.get(), &live, &min_latency, &max_latency);
  EXPECT_EQ(min_latency, 50 * PMF_MSECOND);
  EXPECT_EQ(max_latency, 60 * PMF_MSECOND);
}

TEST_F(ParseQueries, SeeksInTimeThroughBytesUpstream) {
  feed(harness_, stream_, 4096);
  pmf::MiniObjectRef<PmfQuery> seeking(kAdopt, pmf_query_new_seeking(PMF_FORMAT_TIME));
  ASSERT_TRUE(pmf_pad_query(src_.get(), seeking.get()));
  gboolean seekable = FALSE;
  pmf_query_parse_seeking(seeking.get(), nullptr, &seekable, nullptr, nullptr);
  EXPECT_TRUE(seekable);

  // A seek to 120 ms starts one frame (the lead-in) earlier, at 80 ms in bytes.
  ASSERT_TRUE(pmf_pad_send_event(
      src_.get(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                     120 * PMF_MSECOND, PMF_SEEK_TYPE_NONE, -1)));
  const gint64 byte_start = static_cast<gint64>(
      pmf_util_uint64_scale(80 * PMF_MSECOND, stream_.frame_bytes, 6 * 40 * PMF_MSECOND));
  EXPECT_EQ(upstream.byte_seeks, std::vector<gint64>{byte_start});

  // Upstream's answer, a segment in bytes, goes on in time from the seek's time.
  harness_.push_event(pmf_event_new_flush_start());
  harness_.push_event(pmf_event_new_flush_stop());
  harness_.push_event(
      pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, byte_start, -1, byte_start));
  // The position is the new segment's start until its first frame, then that frame's end:
  // never where the frames before the seek ended.
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 position = -1;
  ASSERT_TRUE(pmf_pad_query_position(src_.get(), &format, &position));
  EXPECT_EQ(position, 80 * PMF_MSECOND);
  PmfBuffer *frame = pmf_buffer_new_and_alloc(5);
  const guint8 bytes[] = {kSync0, kSync1, 2, 1, 2};
  std::memcpy(PMF_BUFFER_DATA(frame), bytes, sizeof bytes);
  PMF_BUFFER_FLAG_SET(frame, PMF_BUFFER_FLAG_DISCONT);
  ASSERT_EQ(harness_.push(frame), PMF_FLOW_OK);
  auto out = harness_.buffers();
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out.back().get()), 80 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_OFFSET(out.back().get()), static_cast<guint64>(byte_start));
  ASSERT_TRUE(pmf_pad_query_position(src_.get(), &format, &position));
  EXPECT_EQ(position, 120 * PMF_MSECOND);
}

TEST(BaseParse, PassesWholeBuffersAsFramesInPassthrough) {
  ElementHarness harness(make_parser());
  auto *parse = PMF_BASE_PARSE(harness.element());
  pmf_base_parse_set_passthrough(parse, TRUE);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(harness.push(pmf::test::counting_buffer(5)), PMF_FLOW_OK);
  }
  EXPECT_EQ(harness.buffers().size(), 3u);
  EXPECT_EQ(test_of(parse)->parsed, 3);
  EXPECT_EQ(test_of(parse)->checks, 0);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(harness.buffers()[2].get()), 80 * PMF_MSECOND);
}

// A parser learns the frame rate from the stream's first frame: that frame already lasts a
// frame, so the untimed frames after it follow at the rate.
TEST(BaseParse, TimesFramesByARateTheFirstFrameSets) {
  PmfElement *parser = make_parser();
  test_of(PMF_BASE_PARSE(parser))->rate_from_first_frame = true;
  ElementHarness harness(parser);
  const Bytes bytes{kSync0, kSync1, 1, 9, kSync0, kSync1, 1, 8, kSync0, kSync1, 1, 7};
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(bytes.size());
  std::memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);
  EXPECT_TRUE(harness.push_event(pmf_event_new_eos()));
  auto out = harness.buffers();
  ASSERT_EQ(out.size(), 3u);
  for (guint i = 0; i < 3; ++i) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i].get()), i * 40 * PMF_MSECOND);
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i].get()), 40 * PMF_MSECOND);
  }
}

// Pull mode: from filesrc, the parser pulls the stream itself and frames it as pushed bytes;
// a seek starts at the last key frame at or before its time less the lead-in of one frame
// (every frame of the test format is a key frame), the segment at the seek's time.
TEST(BaseParse, PullsTheStreamAndSeeksToAKeyFrame) {
  ASSERT_TRUE(pmf_element_register(nullptr, "testparse", PMF_RANK_NONE, test_parse_get_type()));
  const Stream stream = make_stream();
  pmf::test::TempDir dir;
  const std::string file =
      dir.write_file("stream", std::string(stream.bytes.begin(), stream.bytes.end()));
  const auto from_start = pmf::test::parse_after_pull_seek("testparse", file, 0);
  EXPECT_TRUE(from_start.frames == stream.frames);
  const auto seeked = pmf::test::parse_after_pull_seek("testparse", file, 90 * PMF_MSECOND);
  ASSERT_EQ(seeked.frames.size(), stream.frames.size() - 1);
  EXPECT_TRUE(std::equal(seeked.frames.begin(), seeked.frames.end(), stream.frames.begin() + 1));
  EXPECT_EQ(seeked.times.front(), 40 * PMF_MSECOND);
}

TEST(BaseParse, SkipsPastAFrameOfNoBytes) {
  ElementHarness harness(make_parser());
  const Bytes bytes{kSync0, kSync1, 0xFF, kSync0, kSync1, 1, 9};
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(bytes.size());
  std::memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);
  auto out = harness.buffers();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(bytes_of(out[0].get()), (Bytes{kSync0, kSync1, 1, 9}));
}

TEST(BaseParse, DropsTheUnframedRestAtTheEnd) {
  ElementHarness harness(make_parser());
  const Bytes bytes{kSync0, kSync1, 9, 1, 2};  // a frame cut short
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(bytes.size());
  std::memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);
  EXPECT_TRUE(harness.push_event(pmf_event_new_eos()));
  EXPECT_TRUE(harness.buffers().empty());
  // Downstream still gets a segment before the end.
  EXPECT_EQ(harness.events(), (std::vector<std::string>{"newsegment", "eos"}));
}

// Upstream that serves ranges: the parser pulls the stream in its task, frames it as in push
// mode, and a flushing seek in time moves the task to the frame one frame's lead-in before
// it, in a segment from the seek's time.
TEST(BaseParsePull, FramesWhatItPullsAndSeeksWithin) {
  Stream stream;
  for (guint i = 0; i < 200; ++i)
    add_frame(stream, {}, 50);
  pmf::test::RangeSource source(stream.bytes);
  pmf::test::Collector sink;
  pmf::ObjectRef<PmfElement> parser(kAdopt, make_parser());
  pmf::ObjectRef<PmfPad> sinkpad(kAdopt, pmf_element_get_static_pad(parser.get(), "sink"));
  pmf::ObjectRef<PmfPad> srcpad(kAdopt, pmf_element_get_static_pad(parser.get(), "src"));
  ASSERT_EQ(pmf_pad_link(source.pad(), sinkpad.get()), PMF_PAD_LINK_OK);
  ASSERT_EQ(pmf_pad_link(srcpad.get(), sink.pad()), PMF_PAD_LINK_OK);
  ASSERT_NE(pmf_element_set_state(parser.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(sink.wait_eos());
  std::vector<BufferRef> out = sink.buffers();
  ASSERT_EQ(out.size(), stream.frames.size());
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(bytes_of(out[i].get()), stream.frames[i]) << "frame " << i;
    ASSERT_EQ(PMF_BUFFER_OFFSET(out[i].get()), stream.starts[i]) << "frame " << i;
    ASSERT_EQ(PMF_BUFFER_TIMESTAMP(out[i].get()), i * 40 * PMF_MSECOND) << "frame " << i;
  }

  sink.clear();
  // From downstream, as a sink would send it.
  ASSERT_TRUE(pmf_pad_send_event(
      srcpad.get(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                       4 * PMF_SECOND, PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_TRUE(sink.wait_eos(2));
  out = sink.buffers();
  ASSERT_EQ(out.size(), 101u);
  EXPECT_EQ(PMF_BUFFER_OFFSET(out[0].get()), stream.starts[99]);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0].get()), 3960 * PMF_MSECOND);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[0].get()));
  EXPECT_EQ(bytes_of(out.back().get()), stream.frames.back());
  std::vector<std::string> kinds;
  gint64 segment_start = -1;
  for (const auto &event : sink.events()) {
    kinds.push_back(PMF_EVENT_TYPE_NAME(event.get()));
    if (PMF_EVENT_TYPE(event.get()) == PMF_EVENT_NEWSEGMENT)
      pmf_event_parse_new_segment(event.get(), nullptr, nullptr, nullptr, &segment_start, nullptr,
                                  nullptr);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"flush-start", "flush-stop", "newsegment", "eos"}));
  EXPECT_EQ(segment_start, gint64(4 * PMF_SECOND));
  ASSERT_EQ(pmf_element_set_state(parser.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
}

}  // namespace
