// The demuxer base, through a test demuxer of a small format (a packet is ten bytes, ten
// milliseconds, given to its two source pads in turn): pull and push activation, the segment
// and end of stream, flushing and non-flushing seeks, the queries, and flow combining with one
// pad not linked and with every pad not linked, flows recorded without a push, pads given up
// and removing the source pads, and the helpers a subclass streaming from a task of its own
// uses to end its stream and answer its time queries. Also the flow-combining rules on their
// own.

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_range.h"

#include <pmf/base/pmfbasedemux.h>
#include <pmf/base/pmfflowcombine.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace {

using pmf::kAdopt;
using pmf::test::Collector;
using pmf::test::RangeSource;

constexpr guint kPacketSize = 10;
constexpr PmfClockTime kPacketTime = 10 * PMF_MSECOND;

struct TestDemux {
  PmfBaseDemux parent;
  PmfPad *pads[2];
  guint64 packets;               // in the stream, from upstream's size at open
  guint64 next;                  // the packet read next
  std::atomic<gint64> duration;  // -1 until open
  gint opens;                    // calls of open
  std::atomic<gint> chained;     // buffers given in push mode
  guint64 fail_at;               // the packet whose read posts an error; G_MAXUINT64: none
};
struct TestDemuxClass {
  PmfBaseDemuxClass parent_class;
};

TestDemux *test_of(PmfBaseDemux *demux) {
  return reinterpret_cast<TestDemux *>(demux);
}

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src_%u", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

PmfFlowReturn test_open(PmfBaseDemux *demux) noexcept {
  TestDemux *self = test_of(demux);
  ++self->opens;
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = 0;
  if (!pmf_pad_query_peer_duration(demux->sinkpad, &format, &size))
    return PMF_FLOW_ERROR;
  self->packets = guint64(size) / kPacketSize;
  self->duration = gint64(self->packets * kPacketTime);
  PMF_OBJECT_LOCK(demux);
  demux->segment.duration = self->duration;
  PMF_OBJECT_UNLOCK(demux);
  return PMF_FLOW_OK;
}

PmfFlowReturn test_read_packet(PmfBaseDemux *demux) noexcept {
  TestDemux *self = test_of(demux);
  const PmfClockTime time = self->next * kPacketTime;
  if (self->next == self->fail_at) {
    PMF_ELEMENT_ERROR(demux, STREAM, DEMUX, (NULL), ("a bad packet"));
    return PMF_FLOW_CUSTOM_ERROR;
  }
  if (self->next >= self->packets ||
      (demux->segment.stop >= 0 && time >= PmfClockTime(demux->segment.stop)))
    return PMF_FLOW_UNEXPECTED;
  PmfBuffer *buffer = nullptr;
  const PmfFlowReturn ret =
      pmf_pad_pull_range(demux->sinkpad, self->next * kPacketSize, kPacketSize, &buffer);
  if (ret != PMF_FLOW_OK)
    return ret;
  if (demux->need_segment)
    pmf_base_demux_push_segment(demux);
  PMF_BUFFER_TIMESTAMP(buffer) = time;
  PMF_BUFFER_DURATION(buffer) = kPacketTime;
  PmfPad *pad = self->pads[self->next % 2];
  ++self->next;
  PMF_OBJECT_LOCK(demux);
  demux->segment.last_stop = gint64(time + kPacketTime);
  PMF_OBJECT_UNLOCK(demux);
  return pmf_base_demux_push(demux, pad, buffer);
}

gboolean test_seek(PmfBaseDemux *demux, PmfSegment *segment) noexcept {
  TestDemux *self = test_of(demux);
  if (segment->start > self->duration)
    return FALSE;
  self->next = guint64(segment->start) / kPacketTime;
  segment->start = segment->time = gint64(self->next * kPacketTime);
  return TRUE;
}

gint64 test_duration(PmfBaseDemux *demux) noexcept {
  return test_of(demux)->duration;
}

gint64 test_position(PmfBaseDemux *demux) noexcept {
  PMF_OBJECT_LOCK(demux);
  const gint64 position = demux->segment.last_stop;
  PMF_OBJECT_UNLOCK(demux);
  return position;
}

PmfFlowReturn test_chain(PmfBaseDemux *demux, PmfBuffer *buffer) noexcept {
  ++test_of(demux)->chained;
  if (demux->need_segment) {
    demux->need_segment = FALSE;
    pmf_base_demux_push_event(demux,
                              pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }
  return pmf_base_demux_push(demux, test_of(demux)->pads[0], buffer);
}

PmfBaseDemuxClass *test_parent_class = nullptr;

// A seek in packets (the default format) becomes the seek in time it stands for; any other
// event goes to the base.
gboolean test_src_event(PmfBaseDemux *demux, PmfPad *pad, PmfEvent *event) noexcept {
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK)
    pmf_event_parse_seek(event, nullptr, &format, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (format != PMF_FORMAT_DEFAULT)
    return test_parent_class->src_event(demux, pad, event);
  gdouble rate = 1.0;
  PmfSeekFlags flags = PMF_SEEK_FLAG_NONE;
  PmfSeekType start_type = PMF_SEEK_TYPE_NONE, stop_type = PMF_SEEK_TYPE_NONE;
  gint64 start = -1, stop = -1;
  pmf_event_parse_seek(event, &rate, nullptr, &flags, &start_type, &start, &stop_type, &stop);
  pmf_event_unref(event);
  return test_parent_class->src_event(
      demux, pad,
      pmf_event_new_seek(rate, PMF_FORMAT_TIME, flags, start_type, start * gint64(kPacketTime),
                         stop_type, stop < 0 ? stop : stop * gint64(kPacketTime)));
}

// Converts packets to time; any other query goes to the base.
gboolean test_src_query(PmfBaseDemux *demux, PmfPad *pad, PmfQuery *query) noexcept {
  PmfFormat from = PMF_FORMAT_UNDEFINED, to = PMF_FORMAT_UNDEFINED;
  gint64 value = 0;
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_CONVERT)
    pmf_query_parse_convert(query, &from, &value, &to, nullptr);
  if (from != PMF_FORMAT_DEFAULT || to != PMF_FORMAT_TIME)
    return test_parent_class->src_query(demux, pad, query);
  pmf_query_set_convert(query, from, value, to, value * gint64(kPacketTime));
  return TRUE;
}

void test_class_init(gpointer g_class, gpointer) {
  test_parent_class = static_cast<PmfBaseDemuxClass *>(g_type_class_peek_parent(g_class));
  PmfBaseDemuxClass *klass = static_cast<PmfBaseDemuxClass *>(g_class);
  klass->src_event = test_src_event;
  klass->src_query = test_src_query;
  klass->open = test_open;
  klass->read_packet = test_read_packet;
  klass->seek = test_seek;
  klass->duration = test_duration;
  klass->position = test_position;
  klass->chain = test_chain;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Test demuxer", "Codec/Demuxer",
                                       "Packets of ten bytes to two pads", "Plumora tests");
}

void test_init(GTypeInstance *instance, gpointer) {
  TestDemux *self = reinterpret_cast<TestDemux *>(instance);
  self->duration = -1;
  self->fail_at = G_MAXUINT64;
  for (guint i = 0; i < 2; ++i) {
    gchar *name = g_strdup_printf("src_%u", i);
    self->pads[i] = pmf_pad_new_from_static_template(&src_template, name);
    g_free(name);
    pmf_pad_set_active(self->pads[i], TRUE);
    pmf_base_demux_add_src_pad(&self->parent, self->pads[i]);
  }
}

GType test_demux_get_type() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GTypeInfo info = {
        sizeof(TestDemuxClass), nullptr, nullptr,   test_class_init, nullptr, nullptr,
        sizeof(TestDemux),      0,       test_init, nullptr};
    g_once_init_leave(&type, g_type_register_static(PMF_TYPE_BASE_DEMUX, "PmfTestBaseDemux", &info,
                                                    GTypeFlags(0)));
  }
  return type;
}

// The test demuxer between a source serving |packets| packets and a collector on each pad
// (|linked| says which pads are linked), on a bus of its own.
class DemuxFixture {
 public:
  DemuxFixture(guint packets, bool allow_pull, std::vector<bool> linked = {true, true})
      : source_(std::vector<guint8>(packets * kPacketSize, 0x42)),
        demux_(kAdopt,
               PMF_ELEMENT(g_object_ref_sink(g_object_new(test_demux_get_type(), nullptr)))),
        bus_(kAdopt, pmf_bus_new()) {
    source_.allow_pull(allow_pull);
    pmf_element_set_bus(demux_.get(), bus_.get());
    pmf::ObjectRef<PmfPad> sinkpad(kAdopt, pmf_element_get_static_pad(demux_.get(), "sink"));
    EXPECT_EQ(pmf_pad_link(source_.pad(), sinkpad.get()), PMF_PAD_LINK_OK);
    for (guint i = 0; i < 2; ++i) {
      if (linked[i]) {
        EXPECT_EQ(pmf_pad_link(pad(i), sinks_[i].pad()), PMF_PAD_LINK_OK);
      }
    }
    pmf_pad_set_active(source_.pad(), TRUE);
    EXPECT_NE(pmf_element_set_state(demux_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  }
  ~DemuxFixture() {
    pmf_element_set_state(demux_.get(), PMF_STATE_NULL);
    pmf_element_set_bus(demux_.get(), nullptr);  // the messages left hold the element
    pmf_pad_set_active(source_.pad(), FALSE);
  }

  PmfElement *demux() const { return demux_.get(); }
  TestDemux *test() const { return reinterpret_cast<TestDemux *>(demux_.get()); }
  PmfPad *pad(guint i) const { return test()->pads[i]; }
  Collector &sink(guint i) { return sinks_[i]; }
  PmfBus *bus() const { return bus_.get(); }
  PmfPad *upstream() const { return source_.pad(); }

  gboolean seek(PmfSeekFlags flags, gint64 start, gint64 stop = -1) {
    return pmf_pad_send_event(
        pad(0), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, flags, PMF_SEEK_TYPE_SET, start,
                                   stop >= 0 ? PMF_SEEK_TYPE_SET : PMF_SEEK_TYPE_NONE, stop));
  }

 private:
  RangeSource source_;
  Collector sinks_[2];
  pmf::ObjectRef<PmfElement> demux_;
  pmf::ObjectRef<PmfBus> bus_;
};

std::vector<std::string> kinds_of(Collector &sink) {
  std::vector<std::string> kinds;
  for (const auto &event : sink.events())
    kinds.push_back(PMF_EVENT_TYPE_NAME(event.get()));
  return kinds;
}

gint64 segment_start_of(Collector &sink) {
  for (const auto &event : sink.events()) {
    if (PMF_EVENT_TYPE(event.get()) == PMF_EVENT_NEWSEGMENT) {
      gint64 start = -1;
      pmf_event_parse_new_segment(event.get(), nullptr, nullptr, nullptr, &start, nullptr, nullptr);
      return start;
    }
  }
  return -1;
}

// Pull mode: the stream is opened once, every packet goes out on its pad after one segment,
// then end of stream on each pad; duration, seeking and position are answered in time.
TEST(BaseDemuxPull, PlaysTheStreamThenEndsEveryPad) {
  DemuxFixture f(20, true);
  ASSERT_TRUE(f.sink(0).wait_eos());
  ASSERT_TRUE(f.sink(1).wait_eos());
  EXPECT_EQ(f.test()->opens, 1);
  EXPECT_EQ(f.test()->chained, 0);
  for (guint i = 0; i < 2; ++i) {
    EXPECT_EQ(f.sink(i).buffers().size(), 10u);
    EXPECT_EQ(kinds_of(f.sink(i)), (std::vector<std::string>{"newsegment", "eos"}));
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(f.sink(i).buffers()[0].get()), i * kPacketTime);
  }
  gint64 value = -1;
  PmfFormat format = PMF_FORMAT_TIME;
  ASSERT_TRUE(pmf_pad_query_duration(f.pad(1), &format, &value));
  EXPECT_EQ(value, gint64(20 * kPacketTime));
  ASSERT_TRUE(pmf_pad_query_position(f.pad(0), &format, &value));
  EXPECT_EQ(value, gint64(20 * kPacketTime));
  pmf::MiniObjectRef<PmfQuery> seeking(kAdopt, pmf_query_new_seeking(PMF_FORMAT_TIME));
  ASSERT_TRUE(pmf_pad_query(f.pad(0), seeking.get()));
  gboolean seekable = FALSE;
  gint64 end = 0;
  pmf_query_parse_seeking(seeking.get(), nullptr, &seekable, nullptr, &end);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(end, gint64(20 * kPacketTime));
}

// A flushing seek: flush on every pad, then a segment from the packet the seek falls in,
// carrying the seek's sequence number as the end of stream does.
TEST(BaseDemuxPull, FlushingSeekRestartsFromThePacket) {
  DemuxFixture f(20, true);
  ASSERT_TRUE(f.sink(0).wait_eos());
  ASSERT_TRUE(f.sink(1).wait_eos());
  f.sink(0).clear();
  f.sink(1).clear();
  PmfEvent *seek = pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                      gint64(155 * PMF_MSECOND), PMF_SEEK_TYPE_NONE, -1);
  const guint32 seqnum = pmf_event_get_seqnum(seek);
  ASSERT_TRUE(pmf_pad_send_event(f.pad(0), seek));
  ASSERT_TRUE(f.sink(0).wait_eos(2));
  ASSERT_TRUE(f.sink(1).wait_eos(2));
  for (guint i = 0; i < 2; ++i) {
    EXPECT_EQ(kinds_of(f.sink(i)),
              (std::vector<std::string>{"flush-start", "flush-stop", "newsegment", "eos"}));
    EXPECT_EQ(segment_start_of(f.sink(i)), gint64(15 * kPacketTime));
    for (const auto &event : f.sink(i).events()) {
      if (PMF_EVENT_TYPE(event.get()) == PMF_EVENT_NEWSEGMENT ||
          PMF_EVENT_TYPE(event.get()) == PMF_EVENT_EOS) {
        EXPECT_EQ(pmf_event_get_seqnum(event.get()), seqnum);
      }
    }
  }
  // Packets 15..19: the odd ones on pad 1, the even ones on pad 0.
  EXPECT_EQ(f.sink(0).buffers().size(), 2u);
  ASSERT_EQ(f.sink(1).buffers().size(), 3u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(f.sink(1).buffers()[0].get()), 15 * kPacketTime);
  EXPECT_EQ(f.test()->opens, 1);
}

// An error the subclass posts itself ends the stream without a second error, with the end of
// stream carrying the number of the seek that led there.
TEST(BaseDemuxPull, SubclassErrorEndsTheStreamWithTheSeeksNumber) {
  DemuxFixture f(20, true);
  ASSERT_TRUE(f.sink(0).wait_eos());
  ASSERT_TRUE(f.sink(1).wait_eos());
  f.sink(0).clear();
  f.sink(1).clear();
  f.test()->fail_at = 17;  // the task is paused; the seek restarts it
  PmfEvent *seek = pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                      gint64(15 * kPacketTime), PMF_SEEK_TYPE_NONE, -1);
  const guint32 seqnum = pmf_event_get_seqnum(seek);
  ASSERT_TRUE(pmf_pad_send_event(f.pad(0), seek));
  for (guint i = 0; i < 2; ++i) {
    ASSERT_TRUE(f.sink(i).wait_eos(2));
    const auto events = f.sink(i).events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(PMF_EVENT_TYPE(events.back().get()), PMF_EVENT_EOS);
    EXPECT_EQ(pmf_event_get_seqnum(events.back().get()), seqnum);
  }
  EXPECT_EQ(f.sink(0).buffers().size() + f.sink(1).buffers().size(), 2u);  // packets 15, 16
  // Posted before the end went out: already on the bus, and only once.
  EXPECT_TRUE(pmf::test::pop_message(f.bus(), PMF_MESSAGE_ERROR));
  EXPECT_FALSE(pmf::test::pop_message(f.bus(), PMF_MESSAGE_ERROR, 0));
}

// A non-flushing segment seek: no flush, segment-start and segment-done on the bus in place of
// end of stream; a seek that starts past the end or in bytes changes nothing and says so.
TEST(BaseDemuxPull, SegmentSeekEndsWithSegmentDone) {
  DemuxFixture f(20, true);
  ASSERT_TRUE(f.sink(0).wait_eos());
  ASSERT_TRUE(f.sink(1).wait_eos());
  f.sink(0).clear();
  f.sink(1).clear();
  ASSERT_TRUE(f.seek(PMF_SEEK_FLAG_SEGMENT, gint64(5 * kPacketTime), gint64(8 * kPacketTime)));
  pmf::test::MessageRef start = pmf::test::pop_message(f.bus(), PMF_MESSAGE_SEGMENT_START);
  ASSERT_TRUE(start);
  pmf::test::MessageRef done = pmf::test::pop_message(f.bus(), PMF_MESSAGE_SEGMENT_DONE);
  ASSERT_TRUE(done);
  gint64 position = -1;
  pmf_message_parse_segment_done(done.get(), nullptr, &position);
  EXPECT_EQ(position, gint64(8 * kPacketTime));
  EXPECT_EQ(f.sink(0).eos_count(), 1u);  // the first play's only
  EXPECT_EQ(kinds_of(f.sink(1)), (std::vector<std::string>{"newsegment"}));
  EXPECT_EQ(f.sink(0).buffers().size() + f.sink(1).buffers().size(), 3u);

  // Past the end, with the stop kept or given: refused before anything moves.
  EXPECT_FALSE(f.seek(PMF_SEEK_FLAG_FLUSH, gint64(30 * kPacketTime)));
  EXPECT_FALSE(f.seek(PMF_SEEK_FLAG_FLUSH, gint64(30 * kPacketTime), gint64(40 * kPacketTime)));
  EXPECT_EQ(kinds_of(f.sink(1)), (std::vector<std::string>{"newsegment"}));
  EXPECT_FALSE(pmf_pad_send_event(
      f.pad(0), pmf_event_new_seek(1.0, PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET, 0,
                                   PMF_SEEK_TYPE_NONE, -1)));
}

// A subclass's own source-pad events and queries: a seek in packets plays from the packet,
// as the seek in time it hands on to the base does; it converts packets to time, and the
// queries it leaves to the base are still answered.
TEST(BaseDemuxPull, SubclassTakesItsOwnSeeksAndQueriesAndChainsUp) {
  DemuxFixture f(20, true);
  ASSERT_TRUE(f.sink(0).wait_eos());
  ASSERT_TRUE(f.sink(1).wait_eos());
  f.sink(0).clear();
  f.sink(1).clear();
  ASSERT_TRUE(pmf_pad_send_event(
      f.pad(1), pmf_event_new_seek(1.0, PMF_FORMAT_DEFAULT, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                   15, PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_TRUE(f.sink(1).wait_eos(2));
  ASSERT_EQ(f.sink(1).buffers().size(), 3u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(f.sink(1).buffers()[0].get()), 15 * kPacketTime);
  EXPECT_EQ(segment_start_of(f.sink(1)), gint64(15 * kPacketTime));

  PmfFormat format = PMF_FORMAT_TIME;
  gint64 value = -1;
  ASSERT_TRUE(pmf_pad_query_convert(f.pad(0), PMF_FORMAT_DEFAULT, 7, &format, &value));
  EXPECT_EQ(value, gint64(7 * kPacketTime));
  ASSERT_TRUE(pmf_pad_query_duration(f.pad(0), &format, &value));
  EXPECT_EQ(value, gint64(20 * kPacketTime));
}

// Push mode when upstream serves no ranges: buffers go to the subclass's chain, the task never
// opens, seeking is not offered and a seek is refused.
TEST(BaseDemuxPush, HandsBuffersToTheSubclass) {
  DemuxFixture f(20, false);
  for (guint i = 0; i < 3; ++i)
    EXPECT_EQ(pmf_pad_push(f.upstream(), pmf_buffer_new_and_alloc(kPacketSize)), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(f.upstream(), pmf_event_new_eos()));
  ASSERT_TRUE(f.sink(1).wait_eos());
  EXPECT_EQ(f.test()->chained, 3);
  EXPECT_EQ(f.test()->opens, 0);
  EXPECT_EQ(f.sink(0).buffers().size(), 3u);
  EXPECT_EQ(kinds_of(f.sink(0)), (std::vector<std::string>{"newsegment", "eos"}));
  pmf::MiniObjectRef<PmfQuery> seeking(kAdopt, pmf_query_new_seeking(PMF_FORMAT_TIME));
  ASSERT_TRUE(pmf_pad_query(f.pad(0), seeking.get()));
  gboolean seekable = TRUE;
  pmf_query_parse_seeking(seeking.get(), nullptr, &seekable, nullptr, nullptr);
  EXPECT_FALSE(seekable);
  EXPECT_FALSE(f.seek(PMF_SEEK_FLAG_FLUSH, 0));
}

// A subclass streaming from a task of its own ends its stream through the base as the sink
// pad's task does: the due segment before end of stream, the stream error before it on a
// fatal flow, end of stream alone after an error of the subclass's own, nothing while
// flushing.
TEST(BaseDemuxPush, EndStreamEndsAsTheTaskWould) {
  const struct {
    PmfFlowReturn flow;
    std::vector<std::string> kinds;
    bool error;
  } cases[] = {
      {PMF_FLOW_UNEXPECTED, {"newsegment", "eos"}, false},
      {PMF_FLOW_NOT_LINKED, {"eos"}, true},
      {PMF_FLOW_ERROR, {"eos"}, true},
      {PMF_FLOW_CUSTOM_ERROR, {"eos"}, false},
      {PMF_FLOW_WRONG_STATE, {}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(pmf_flow_get_name(c.flow));
    DemuxFixture f(20, false);
    pmf_base_demux_end_stream(PMF_BASE_DEMUX_CAST(f.demux()), c.flow);
    EXPECT_EQ(kinds_of(f.sink(0)), c.kinds);
    EXPECT_EQ(kinds_of(f.sink(1)), c.kinds);
    EXPECT_EQ(bool(pmf::test::pop_message(f.bus(), PMF_MESSAGE_ERROR, 0)), c.error);
  }
}

// The time queries from the subclass alone: what it cannot answer is refused rather than
// asked of upstream, which the default source-pad query does.
TEST(BaseDemuxPush, AnswerTimeQueryAsksNoOneElse) {
  DemuxFixture f(20, false);
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(f.demux());
  pmf::MiniObjectRef<PmfQuery> bytes(kAdopt, pmf_query_new_duration(PMF_FORMAT_BYTES));
  EXPECT_FALSE(pmf_base_demux_answer_time_query(demux, bytes.get()));
  ASSERT_TRUE(pmf_pad_query(f.pad(0), bytes.get()));  // upstream's size
  gint64 value = -1;
  pmf_query_parse_duration(bytes.get(), nullptr, &value);
  EXPECT_EQ(value, gint64(20 * kPacketSize));

  pmf::MiniObjectRef<PmfQuery> time(kAdopt, pmf_query_new_duration(PMF_FORMAT_TIME));
  EXPECT_FALSE(pmf_base_demux_answer_time_query(demux, time.get()));  // unknown before open
  f.test()->duration = gint64(20 * kPacketTime);
  ASSERT_TRUE(pmf_base_demux_answer_time_query(demux, time.get()));
  pmf_query_parse_duration(time.get(), nullptr, &value);
  EXPECT_EQ(value, gint64(20 * kPacketTime));

  pmf::MiniObjectRef<PmfQuery> seeking(kAdopt, pmf_query_new_seeking(PMF_FORMAT_TIME));
  ASSERT_TRUE(pmf_base_demux_answer_time_query(demux, seeking.get()));
  gboolean seekable = TRUE;
  pmf_query_parse_seeking(seeking.get(), nullptr, &seekable, nullptr, nullptr);
  EXPECT_FALSE(seekable);
  pmf::MiniObjectRef<PmfQuery> convert(
      kAdopt, pmf_query_new_convert(PMF_FORMAT_BYTES, 10, PMF_FORMAT_TIME));
  EXPECT_FALSE(pmf_base_demux_answer_time_query(demux, convert.get()));
}

// One pad not linked: the stream goes on to its end on the other. Every pad not linked: the
// task stops with a stream error.
TEST(BaseDemuxFlow, NotLinkedStopsOnlyWhenEveryPadIs) {
  {
    DemuxFixture f(20, true, {true, false});
    ASSERT_TRUE(f.sink(0).wait_eos());
    EXPECT_EQ(f.sink(0).buffers().size(), 10u);
    EXPECT_FALSE(pmf::test::pop_message(f.bus(), PMF_MESSAGE_ERROR, 0));
  }
  {
    DemuxFixture f(20, true, {false, false});
    pmf::test::MessageRef error = pmf::test::pop_message(f.bus(), PMF_MESSAGE_ERROR);
    ASSERT_TRUE(error);
    GError *gerror = nullptr;
    pmf_message_parse_error(error.get(), &gerror, nullptr);
    EXPECT_STREQ(gerror->message, "Internal data stream error.");
    g_error_free(gerror);
    // The first two packets, one on each pad, were all it read.
    EXPECT_EQ(f.test()->next, 2u);
  }
}

// A flow recorded without a push counts as a pushed one (a pad reset to OK after a seek counts
// as linked again); a removed pad leaves the element and no longer counts.
TEST(BaseDemuxFlow, RecordedFlowsAndRemovedPadsCombine) {
  pmf::ObjectRef<PmfElement> element(
      kAdopt, PMF_ELEMENT(g_object_ref_sink(g_object_new(test_demux_get_type(), nullptr))));
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(element.get());
  PmfPad *first = test_of(demux)->pads[0];
  pmf::ObjectRef<PmfPad> second(pmf::kNewRef, test_of(demux)->pads[1]);
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, first, PMF_FLOW_NOT_LINKED), PMF_FLOW_OK);
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, second.get(), PMF_FLOW_NOT_LINKED),
            PMF_FLOW_NOT_LINKED);
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, first, PMF_FLOW_OK), PMF_FLOW_OK);
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, second.get(), PMF_FLOW_NOT_LINKED), PMF_FLOW_OK);

  pmf_base_demux_remove_src_pad(demux, second.get());
  EXPECT_EQ(PMF_PAD_PARENT(second.get()), nullptr);
  EXPECT_EQ(element.get()->numsrcpads, 1);
  pmf_base_demux_remove_src_pad(demux, second.get());  // no longer the demuxer's: nothing
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, first, PMF_FLOW_UNEXPECTED), PMF_FLOW_UNEXPECTED);
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, first, PMF_FLOW_NOT_LINKED), PMF_FLOW_NOT_LINKED);
}

// A taken seek gives every pad its flow back: a pad once not linked (recorded here, as a push
// before its link would have) plays in the new segment, although the first packet after the
// seek goes to the pad that is still not linked.
TEST(BaseDemuxFlow, ASeekGivesEveryPadItsFlowBack) {
  DemuxFixture f(20, true, {true, false});
  ASSERT_TRUE(f.sink(0).wait_eos());
  f.sink(0).clear();
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(f.demux());
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, f.pad(0), PMF_FLOW_NOT_LINKED), PMF_FLOW_NOT_LINKED);
  ASSERT_TRUE(f.seek(PMF_SEEK_FLAG_FLUSH, gint64(kPacketTime)));
  ASSERT_TRUE(f.sink(0).wait_eos(2));
  // Packets 2, 4, .., 18.
  EXPECT_EQ(f.sink(0).buffers().size(), 9u);
}

// A flow the subclass records without a push combines as a pushed one does; a pad given up
// leaves the element inactive, no longer counts, gets no more events and answers nothing.
TEST(BaseDemuxFlow, RecordedFlowsAndPadsGivenUp) {
  DemuxFixture f(20, true);
  ASSERT_TRUE(f.sink(0).wait_eos());
  ASSERT_TRUE(f.sink(1).wait_eos());
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(f.demux());
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, f.pad(0), PMF_FLOW_UNEXPECTED), PMF_FLOW_OK);
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, f.pad(1), PMF_FLOW_UNEXPECTED), PMF_FLOW_UNEXPECTED);
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, f.pad(1), PMF_FLOW_OK), PMF_FLOW_OK);
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, f.pad(0), PMF_FLOW_NOT_LINKED), PMF_FLOW_OK);

  pmf::ObjectRef<PmfPad> gone(pmf::kNewRef, f.pad(1));
  pmf_base_demux_remove_src_pad(demux, gone.get());
  pmf::ObjectRef<PmfPad> found(kAdopt, pmf_element_get_static_pad(f.demux(), "src_1"));
  EXPECT_FALSE(found);
  EXPECT_FALSE(PMF_PAD_IS_ACTIVE(gone.get()));
  EXPECT_FALSE(pmf_pad_is_linked(gone.get()));
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, f.pad(0), PMF_FLOW_NOT_LINKED), PMF_FLOW_NOT_LINKED);
  EXPECT_TRUE(pmf_base_demux_push_event(demux, pmf_event_new_eos()));
  EXPECT_EQ(f.sink(0).eos_count(), 2u);
  EXPECT_EQ(f.sink(1).eos_count(), 1u);
  // A pad that is not the demuxer's any more is left alone; an event or a query that still
  // reaches it from downstream is refused.
  pmf_base_demux_remove_src_pad(demux, gone.get());
  EXPECT_EQ(pmf_base_demux_combine_flow(demux, gone.get(), PMF_FLOW_OK), PMF_FLOW_OK);
  EXPECT_FALSE(pmf_pad_send_event(
      gone.get(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                     0, PMF_SEEK_TYPE_NONE, -1)));
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 value = -1;
  EXPECT_FALSE(pmf_pad_query_duration(gone.get(), &format, &value));
}

// Pads that go with the stream: removed, they leave the element and no longer take the
// demuxer's events, which a pad added in their place gets.
TEST(BaseDemuxPads, RemovedPadsLeaveTheElementAndTheEvents) {
  DemuxFixture f(20, false);
  PmfBaseDemux *demux = PMF_BASE_DEMUX_CAST(f.demux());
  pmf::ObjectRef<PmfPad> old_pad(pmf::kNewRef, f.pad(0));
  pmf_base_demux_remove_src_pads(demux);
  EXPECT_EQ(f.demux()->numsrcpads, 0u);
  EXPECT_EQ(f.demux()->numpads, 1u);
  EXPECT_FALSE(pmf_pad_is_active(old_pad.get()));
  EXPECT_FALSE(pmf_base_demux_push_event(demux, pmf_event_new_eos()));
  EXPECT_TRUE(f.sink(0).events().empty());

  PmfPad *pad = pmf_pad_new_from_static_template(&src_template, "src_9");
  pmf_pad_set_active(pad, TRUE);
  pmf_base_demux_add_src_pad(demux, pad);
  Collector sink;
  ASSERT_EQ(pmf_pad_link(pad, sink.pad()), PMF_PAD_LINK_OK);
  EXPECT_TRUE(pmf_base_demux_push_event(demux, pmf_event_new_eos()));
  EXPECT_EQ(kinds_of(sink), (std::vector<std::string>{"eos"}));
  EXPECT_TRUE(kinds_of(f.sink(0)).empty());
  pmf_pad_unlink(pad, sink.pad());
}

// The rules on their own, over the last flows of three pads (the pad that just pushed is the
// first); nothing stands for a pad that does not count. Then the grace of new pads.
TEST(FlowCombine, Rules) {
  using Flows = std::vector<std::optional<PmfFlowReturn>>;
  const auto same = [](const std::optional<PmfFlowReturn> &flow) { return flow; };
  constexpr PmfFlowReturn kNL = PMF_FLOW_NOT_LINKED, kEnd = PMF_FLOW_UNEXPECTED, kOk = PMF_FLOW_OK,
                          kFlush = PMF_FLOW_WRONG_STATE;
  struct Case {
    const char *what;
    Flows flows;
    pmf::FlowCombineRule rule;
    PmfFlowReturn expected;
  };
  const Case cases[] = {
      {"an error stands at once", {PMF_FLOW_ERROR, kNL, kNL}, {}, PMF_FLOW_ERROR},
      {"ok stands", {kOk, kNL, kNL}, {}, kOk},
      {"one not linked of three", {kNL, kOk, kNL}, {}, kOk},
      {"every pad not linked", {kNL, kNL, kNL}, {}, kNL},
      {"a pad that does not count", {kNL, std::nullopt, kNL}, {}, kNL},
      {"end not combined by default", {kEnd, kOk, kOk}, {}, kEnd},
      {"end combined, one pad ended", {kEnd, kOk, kEnd}, {.combine_end = true}, kOk},
      {"end combined, every pad ended", {kEnd, kEnd, kEnd}, {.combine_end = true}, kEnd},
      {"the first other flow", {kNL, kNL, kFlush}, {.first_other = true}, kFlush},
      {"no other flow", {kNL, kNL, kNL}, {.first_other = true}, kNL},
  };
  for (const Case &c : cases)
    EXPECT_EQ(pmf::combine_flows(*c.flows[0], c.flows, same, c.rule), c.expected) << c.what;
  // A pad not linked within its grace counts as OK; after it, as not linked.
  EXPECT_EQ(pmf::flow_after_grace(kNL, pmf::kNotLinkedGraceBuffers - 1), kOk);
  EXPECT_EQ(pmf::flow_after_grace(kNL, pmf::kNotLinkedGraceBuffers), kNL);
  EXPECT_EQ(pmf::flow_after_grace(kFlush, 0), kFlush);
  struct Stream {
    PmfFlowReturn last_flow;
    guint buffers_sent;
  };
  const Stream young{kNL, 1}, old{kNL, pmf::kNotLinkedGraceBuffers}, flushing{kFlush, 500};
  using Streams = std::vector<const Stream *>;
  EXPECT_EQ(pmf::combine_flows_with_grace(kNL, Streams{&old, &young}), kOk);
  EXPECT_EQ(pmf::combine_flows_with_grace(kNL, Streams{&old, &flushing, &young}), kFlush);
  EXPECT_EQ(pmf::combine_flows_with_grace(kNL, Streams{&old, &old}), kNL);
}

}  // namespace
