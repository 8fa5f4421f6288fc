// The decoder base class with a small test decoder between test pads: negotiation (the format
// from the sink caps, the source caps set once however often they are said), timestamps from
// the input and the units decoded, drain at end of stream before the event, a flush that
// restarts time, conversions and the latency query, and runs of bad input counted into
// warnings and a final error, segments the subclass refuses and source queries it answers
// before the base class.
//
// The test decoder reads one byte per packet: a byte of value n decodes to n units of two
// bytes each at the rate of its caps; 0xff is a bad packet. It holds back the last packet's
// units until the next packet or the end of stream, and says so as one packet of latency. It
// refuses segments in bytes and answers position queries itself (the units it holds back). In
// reverse playback it finishes a chunk by giving out the units it held back of it.

#include "tests/libs/pmf/base/element_harness.h"

#include <pmf/base/pmfdecoder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using pmf::CapsRef;
using pmf::kAdopt;
using pmf::test::BufferRef;
using pmf::test::ElementHarness;

constexpr guint8 kBadPacket = 0xff;

struct TestDecoder {
  PmfDecoder parent;
  gint formats;  // calls of set_format
  gint flushes;  // calls of flush
  gint rate;
  guint held;                                         // units of the packet held back
  std::vector<std::pair<gint64, gboolean>> segments;  // start and update of each new segment
};

struct TestDecoderClass {
  PmfDecoderClass parent_class;
};

TestDecoder *test_of(PmfDecoder *dec) {
  return reinterpret_cast<TestDecoder *>(dec);
}

gboolean set_format(PmfDecoder *dec, PmfCaps *caps) {
  TestDecoder *test = test_of(dec);
  ++test->formats;
  if (!pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "rate", &test->rate))
    return FALSE;
  pmf_decoder_set_output_units(dec, test->rate, 1, 2);
  CapsRef out(kAdopt, pmf_caps_new_simple("test/decoded", "rate", G_TYPE_INT, test->rate, nullptr));
  return pmf_decoder_set_src_caps(dec, out.get());
}

// Output buffers released so far.
std::atomic<guint> outputs_freed{0};

void free_output(gpointer data) {
  g_free(data);
  ++outputs_freed;
}

PmfFlowReturn push_held(PmfDecoder *dec) {
  TestDecoder *test = test_of(dec);
  if (test->held == 0)
    return PMF_FLOW_OK;
  const guint units = std::exchange(test->held, 0u);
  PmfBuffer *out = pmf_buffer_new();
  PMF_BUFFER_MALLOCDATA(out) = PMF_BUFFER_DATA(out) = static_cast<guint8 *>(g_malloc0(units * 2));
  PMF_BUFFER_SIZE(out) = units * 2;
  PMF_BUFFER_FREE_FUNC(out) = free_output;
  return pmf_decoder_finish_buffer(dec, out, units);
}

PmfFlowReturn handle_buffer(PmfDecoder *dec, PmfBuffer *buffer) {
  BufferRef in(kAdopt, buffer);
  pmf_codec_clock_track(&dec->clock, buffer);
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (guint i = 0; i < PMF_BUFFER_SIZE(buffer) && ret == PMF_FLOW_OK; ++i) {
    const guint8 packet = PMF_BUFFER_DATA(buffer)[i];
    if (packet == kBadPacket) {
      ret = PMF_DECODER_ERROR(dec, ("bad packet"), ("packet %u", i));
      continue;
    }
    ret = push_held(dec);
    test_of(dec)->held = packet;
  }
  return ret;
}

void drain(PmfDecoder *dec) {
  push_held(dec);
}

// The chunk before ends: what it held goes out with it, and time starts again from the next.
PmfFlowReturn finish_chunk(PmfDecoder *dec) {
  const PmfFlowReturn ret = push_held(dec);
  pmf_codec_clock_reset(&dec->clock);
  return ret;
}

void flush(PmfDecoder *dec) {
  ++test_of(dec)->flushes;
  test_of(dec)->held = 0;
}

void new_segment(PmfDecoder *dec, gboolean update) {
  test_of(dec)->segments.emplace_back(dec->segment.start, update);
}

gboolean check_segment(PmfDecoder *, PmfEvent *event) {
  PmfFormat format;
  pmf_event_parse_new_segment(event, nullptr, nullptr, &format, nullptr, nullptr, nullptr);
  return format != PMF_FORMAT_BYTES;
}

PmfDecoderClass *parent_class = nullptr;

gboolean src_query(PmfDecoder *dec, PmfQuery *query) {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_POSITION)
    return parent_class->src_query(dec, query);
  pmf_query_set_position(query, PMF_FORMAT_DEFAULT, test_of(dec)->held);
  return TRUE;
}

void (*parent_finalize)(GObject *) = nullptr;

void test_instance_finalize(GObject *object) {
  using Segments = std::vector<std::pair<gint64, gboolean>>;
  test_of(PMF_DECODER(object))->segments.~Segments();
  parent_finalize(object);
}

void test_instance_init(GTypeInstance *instance, gpointer) {
  new (&reinterpret_cast<TestDecoder *>(instance)->segments)
      std::vector<std::pair<gint64, gboolean>>();
}

void test_class_init(gpointer g_class, gpointer) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                          pmf_caps_from_string("test/coded")));
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                          pmf_caps_from_string("test/decoded")));
  pmf_element_class_set_details_simple(element_class, "Test decoder", "Codec/Decoder/Test",
                                       "Test decoder", "Plumora developers");
  PmfDecoderClass *klass = PMF_DECODER_CLASS(g_class);
  klass->set_format = set_format;
  klass->handle_buffer = handle_buffer;
  klass->drain = drain;
  klass->flush = flush;
  klass->new_segment = new_segment;
  klass->check_segment = check_segment;
  klass->src_query = src_query;
  klass->finish_chunk = finish_chunk;
  parent_class = PMF_DECODER_CLASS(g_type_class_peek_parent(g_class));
  parent_finalize = G_OBJECT_CLASS(g_class)->finalize;
  G_OBJECT_CLASS(g_class)->finalize = test_instance_finalize;
}

GType test_decoder_get_type() {
  static GType type = 0;
  if (!type) {
    const GTypeInfo info = {sizeof(TestDecoderClass),
                            nullptr,
                            nullptr,
                            test_class_init,
                            nullptr,
                            nullptr,
                            sizeof(TestDecoder),
                            0,
                            test_instance_init,
                            nullptr};
    type = g_type_register_static(PMF_TYPE_DECODER, "PmfTestDecoder", &info, GTypeFlags(0));
  }
  return type;
}

// The harness with a bus on the decoder and upstream answering latency queries.
class DecoderTest : public ::testing::Test {
 protected:
  DecoderTest()
      : bus_(kAdopt, pmf_bus_new()),
        harness_(PMF_ELEMENT(g_object_ref_sink(g_object_new(test_decoder_get_type(), nullptr)))) {
    pmf_element_set_bus(harness_.element(), bus_.get());
    pmf_pad_set_query_function(harness_.feeder(), upstream_query);
  }
  ~DecoderTest() override { pmf_element_set_bus(harness_.element(), nullptr); }

  TestDecoder *test() const { return reinterpret_cast<TestDecoder *>(harness_.element()); }
  PmfPad *srcpad() const { return PMF_DECODER_SRC_PAD(harness_.element()); }

  gboolean set_caps(gint rate) {
    CapsRef caps(kAdopt, pmf_caps_new_simple("test/coded", "rate", G_TYPE_INT, rate, nullptr));
    return pmf_pad_set_caps(PMF_DECODER_SINK_PAD(harness_.element()), caps.get());
  }
  PmfFlowReturn push(std::vector<guint8> packets, PmfClockTime timestamp = PMF_CLOCK_TIME_NONE,
                     bool discont = false) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(packets.size()));
    std::copy(packets.begin(), packets.end(), PMF_BUFFER_DATA(buffer));
    PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
    if (discont)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    return harness_.push(buffer);
  }
  // Timestamp and duration of each buffer out, in milliseconds.
  std::vector<std::pair<PmfClockTime, PmfClockTime>> stamps() {
    std::vector<std::pair<PmfClockTime, PmfClockTime>> out;
    for (const BufferRef &buffer : harness_.buffers())
      out.emplace_back(PMF_BUFFER_TIMESTAMP(buffer.get()) / PMF_MSECOND,
                       PMF_BUFFER_DURATION(buffer.get()) / PMF_MSECOND);
    return out;
  }
  // The types of the messages posted so far, and the text of each error and warning.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    while (PmfMessage *message = pmf_bus_pop(bus_.get())) {
      out.emplace_back(PMF_MESSAGE_TYPE_NAME(message));
      pmf_message_unref(message);
    }
    return out;
  }

  static gboolean upstream_query(PmfPad *, PmfQuery *query) noexcept {
    if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
      return FALSE;
    pmf_query_set_latency(query, TRUE, 10 * PMF_MSECOND, 30 * PMF_MSECOND);
    return TRUE;
  }

  pmf::ObjectRef<PmfBus> bus_;
  ElementHarness harness_;
};

TEST_F(DecoderTest, TakesTheFormatFromTheCapsAndSetsTheSourceCapsOnce) {
  ASSERT_TRUE(set_caps(1000));
  PmfCaps *first = PMF_PAD_CAPS(srcpad());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pmf::test::caps_text(first), "test/decoded, rate=(int)1000");
  // The same format again: downstream keeps the caps it has.
  CapsRef same(kAdopt, pmf_caps_new_simple("test/coded", "rate", G_TYPE_INT, 1000, "extra",
                                           G_TYPE_INT, 1, nullptr));
  ASSERT_TRUE(pmf_pad_set_caps(PMF_DECODER_SINK_PAD(harness_.element()), same.get()));
  EXPECT_EQ(PMF_PAD_CAPS(srcpad()), first);
  ASSERT_TRUE(set_caps(2000));
  EXPECT_EQ(pmf::test::caps_text(PMF_PAD_CAPS(srcpad())), "test/decoded, rate=(int)2000");
  // Caps the subclass refuses are refused.
  CapsRef no_rate(kAdopt, pmf_caps_from_string("test/coded"));
  EXPECT_FALSE(pmf_pad_set_caps(PMF_DECODER_SINK_PAD(harness_.element()), no_rate.get()));
  EXPECT_EQ(test()->formats, 4);
  // Decoded buffers carry the source caps.
  harness_.new_time_segment();
  ASSERT_EQ(push({10, 10}), PMF_FLOW_OK);
  ASSERT_EQ(harness_.buffers().size(), 1u);
  EXPECT_EQ(pmf::test::caps_text(PMF_BUFFER_CAPS(harness_.buffers()[0].get())),
            "test/decoded, rate=(int)2000");
}

TEST_F(DecoderTest, StampsFromTheInputAndTheUnitsDecodedAndDrainsBeforeTheEnd) {
  ASSERT_TRUE(set_caps(1000));
  harness_.new_time_segment();
  ASSERT_EQ(push({20, 30}, 500 * PMF_MSECOND), PMF_FLOW_OK);
  // A later input's time does not move the count: the units decoded do.
  ASSERT_EQ(push({40}, 900 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_EQ(push({5}), PMF_FLOW_OK);
  EXPECT_EQ(stamps().size(), 3u);
  ASSERT_TRUE(harness_.push_event(pmf_event_new_eos()));
  const std::vector<std::pair<PmfClockTime, PmfClockTime>> want = {
      {500, 20}, {520, 30}, {550, 40}, {590, 5}};
  EXPECT_EQ(stamps(), want);
  EXPECT_EQ(harness_.events(), (std::vector<std::string>{"newsegment", "eos"}));
  EXPECT_EQ(PMF_DECODER(harness_.element())->segment.format, PMF_FORMAT_TIME);
  // The subclass hears of each new segment once the base class follows it.
  harness_.push_event(pmf_event_new_new_segment(TRUE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  const std::vector<std::pair<gint64, gboolean>> segments = {{0, FALSE}, {0, TRUE}};
  EXPECT_EQ(test()->segments, segments);
}

TEST_F(DecoderTest, FlushRestartsTimeAndTheSegment) {
  ASSERT_TRUE(set_caps(1000));
  harness_.new_time_segment();
  ASSERT_EQ(push({20, 30}, PMF_SECOND), PMF_FLOW_OK);
  ASSERT_TRUE(harness_.push_event(pmf_event_new_flush_start()));
  ASSERT_TRUE(harness_.push_event(pmf_event_new_flush_stop()));
  EXPECT_EQ(test()->flushes, 1);
  EXPECT_EQ(PMF_DECODER(harness_.element())->segment.format, PMF_FORMAT_UNDEFINED);
  harness_.new_time_segment();
  // The held packet went with the flush; time starts from the next input.
  ASSERT_EQ(push({10, 10}, 5 * PMF_SECOND), PMF_FLOW_OK);
  ASSERT_TRUE(harness_.push_event(pmf_event_new_eos()));
  const std::vector<std::pair<PmfClockTime, PmfClockTime>> want = {
      {1000, 20}, {5000, 10}, {5010, 10}};
  EXPECT_EQ(stamps(), want);
}

TEST_F(DecoderTest, AnswersConversionsAndLatency) {
  ASSERT_TRUE(set_caps(1000));
  pmf::MiniObjectRef<PmfQuery> convert(
      kAdopt, pmf_query_new_convert(PMF_FORMAT_DEFAULT, 500, PMF_FORMAT_BYTES));
  ASSERT_TRUE(pmf_pad_query(srcpad(), convert.get()));
  gint64 bytes = 0;
  pmf_query_parse_convert(convert.get(), nullptr, nullptr, nullptr, &bytes);
  EXPECT_EQ(bytes, 1000);

  pmf_decoder_set_latency(PMF_DECODER(harness_.element()), 255 * PMF_MSECOND);
  EXPECT_EQ(messages(), std::vector<std::string>{"latency"});
  pmf::MiniObjectRef<PmfQuery> latency(kAdopt, pmf_query_new_latency());
  ASSERT_TRUE(pmf_pad_query(srcpad(), latency.get()));
  gboolean live = FALSE;
  PmfClockTime min = 0, max = 0;
  pmf_query_parse_latency(latency.get(), &live, &min, &max);
  EXPECT_TRUE(live);
  EXPECT_EQ(min, 265 * PMF_MSECOND);
  EXPECT_EQ(max, 285 * PMF_MSECOND);
}

TEST_F(DecoderTest, RefusesSegmentsTheSubclassRefuses) {
  ASSERT_TRUE(set_caps(1000));
  harness_.push_event(pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  EXPECT_FALSE(
      harness_.push_event(pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 100, -1, 100)));
  // The refused segment neither replaced the one before nor went downstream.
  EXPECT_EQ(PMF_DECODER(harness_.element())->segment.format, PMF_FORMAT_TIME);
  EXPECT_EQ(test()->segments.size(), 1u);
  EXPECT_EQ(harness_.events(), std::vector<std::string>{"newsegment"});
}

TEST_F(DecoderTest, TheSubclassAnswersSourceQueriesBeforeTheBase) {
  ASSERT_TRUE(set_caps(1000));
  harness_.new_time_segment();
  ASSERT_EQ(push({30}), PMF_FLOW_OK);
  PmfFormat format = PMF_FORMAT_DEFAULT;
  gint64 value = 0;
  ASSERT_TRUE(pmf_pad_query_position(srcpad(), &format, &value));
  EXPECT_EQ(value, 30);
  // The others still reach the base class, and its conversions are the subclass's too.
  format = PMF_FORMAT_TIME;
  ASSERT_TRUE(pmf_pad_query_convert(srcpad(), PMF_FORMAT_DEFAULT, 250, &format, &value));
  EXPECT_EQ(value, gint64(250 * PMF_MSECOND));
  ASSERT_TRUE(pmf_decoder_convert(PMF_DECODER(harness_.element()), PMF_FORMAT_TIME, PMF_SECOND,
                                  PMF_FORMAT_BYTES, &value));
  EXPECT_EQ(value, 2000);
  pmf::MiniObjectRef<PmfQuery> latency(kAdopt, pmf_query_new_latency());
  EXPECT_TRUE(pmf_pad_query(srcpad(), latency.get()));
}

TEST_F(DecoderTest, PlaysChunksBackwardsWithWhatTheSubclassHeldOfEach) {
  ASSERT_TRUE(set_caps(1000));
  harness_.push_event(pmf_event_new_new_segment(FALSE, -1.0, PMF_FORMAT_TIME, 0, -1, 0));
  // Two chunks, the later in time first; the last packet of each is held back until the next
  // chunk starts, and belongs to its own chunk.
  ASSERT_EQ(push({10, 20}, 2 * PMF_SECOND, true), PMF_FLOW_OK);
  EXPECT_TRUE(harness_.buffers().empty());
  ASSERT_EQ(push({30, 40}, PMF_SECOND, true), PMF_FLOW_OK);
  std::vector<std::pair<PmfClockTime, PmfClockTime>> want = {{2010, 20}, {2000, 10}};
  EXPECT_EQ(stamps(), want);
  ASSERT_TRUE(harness_.push_event(pmf_event_new_eos()));
  want.insert(want.end(), {{1030, 40}, {1000, 30}});
  EXPECT_EQ(stamps(), want);
  // Each chunk's first buffer out starts a run downstream.
  std::vector<bool> discont;
  for (const BufferRef &buffer : harness_.buffers())
    discont.push_back(PMF_BUFFER_IS_DISCONT(buffer.get()));
  EXPECT_EQ(discont, (std::vector<bool>{true, false, true, false}));
}

// The output of a chunk not finished when the decoder stops is released then, not kept until
// the decoder starts again.
TEST_F(DecoderTest, StoppingReleasesTheOutputKeptForReversePlayback) {
  ASSERT_TRUE(set_caps(1000));
  harness_.push_event(pmf_event_new_new_segment(FALSE, -1.0, PMF_FORMAT_TIME, 0, -1, 0));
  ASSERT_EQ(push({10, 20}, 2 * PMF_SECOND, true), PMF_FLOW_OK);
  const guint freed = outputs_freed;
  ASSERT_NE(pmf_element_set_state(harness_.element(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(outputs_freed, freed + 1);
  EXPECT_TRUE(harness_.buffers().empty());
}

TEST_F(DecoderTest, CountsBadPacketsInARow) {
  ASSERT_TRUE(set_caps(1000));
  harness_.new_time_segment();
  PMF_DECODER(harness_.element())->errors.max = 3;
  // Two bad packets, then a good one decoded: the run is over.
  ASSERT_EQ(push({kBadPacket, kBadPacket, 10, 10}), PMF_FLOW_OK);
  EXPECT_EQ(messages(), (std::vector<std::string>{"warning", "warning"}));
  ASSERT_EQ(push({kBadPacket, kBadPacket}), PMF_FLOW_OK);
  EXPECT_EQ(push({kBadPacket}), PMF_FLOW_ERROR);
  EXPECT_EQ(messages(), (std::vector<std::string>{"warning", "warning", "error"}));
  // A flush starts a new run.
  ASSERT_TRUE(harness_.push_event(pmf_event_new_flush_start()));
  ASSERT_TRUE(harness_.push_event(pmf_event_new_flush_stop()));
  EXPECT_EQ(PMF_DECODER(harness_.element())->errors.count, 0u);
}

}  // namespace
