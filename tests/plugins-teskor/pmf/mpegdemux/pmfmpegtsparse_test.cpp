// mpegtsparse on a two-programme multiplex made by ffmpeg: programme pads, their PIDs, the
// table messages, the tags and the flow results.
#include "plugins-teskor/pmf/mpegdemux/pmfmpegtsparse.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

#include "tests/plugins-teskor/pmf/mpegdemux/ts_builder.h"
#include "tests/support/pmf_test_pads.h"

namespace {

using pmf::test::PadRef;

// What one source pad of the parser received.
struct Received {
  std::set<int> pids;
  std::map<int, int> packets;  // by PID
  std::vector<std::string> tags;
  std::vector<std::string> custom;  // names of the custom downstream events' structures
};

class ParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parse_ = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_MPEGTS_PARSE, nullptr)));
    bus_ = pmf_bus_new();
    pmf_element_set_bus(parse_, bus_);
    g_signal_connect(parse_, "pad-added", G_CALLBACK(on_pad_added), this);
    upstream_ = pmf::test::make_pad("upstream", PMF_PAD_SRC);
    pmf_pad_set_active(upstream_.get(), TRUE);
    PmfPad *sink = pmf_element_get_static_pad(parse_, "sink");
    ASSERT_EQ(pmf_pad_link(upstream_.get(), sink), PMF_PAD_LINK_OK);
    pmf_object_unref(sink);
  }

  void TearDown() override {
    pmf_element_set_state(parse_, PMF_STATE_NULL);
    pmf_object_unref(parse_);
    pmf_object_unref(bus_);
  }

  static void on_pad_added(PmfElement *, PmfPad *pad, ParseTest *self) {
    if (!self->link_new_pads_)
      return;
    self->link(pad);
  }

  void link(PmfPad *pad) {
    const std::string name = PMF_OBJECT_NAME(pad);
    PadRef sink = pmf::test::make_pad(name.c_str(), PMF_PAD_SINK);
    pmf_pad_set_element_private(sink.get(), &received_[name]);
    pmf_pad_set_chain_function(sink.get(), [](PmfPad *p, PmfBuffer *buffer) -> PmfFlowReturn {
      auto *r = static_cast<Received *>(pmf_pad_get_element_private(p));
      const guint8 *data = PMF_BUFFER_DATA(buffer);
      const int pid = ((data[1] & 0x1F) << 8) | data[2];
      r->pids.insert(pid);
      r->packets[pid]++;
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    });
    pmf_pad_set_event_function(sink.get(), [](PmfPad *p, PmfEvent *event) -> gboolean {
      if (PMF_EVENT_TYPE(event) == PMF_EVENT_TAG) {
        auto *r = static_cast<Received *>(pmf_pad_get_element_private(p));
        PmfTagList *list = nullptr;
        pmf_event_parse_tag(event, &list);
        gchar *text = pmf_tag_list_to_string(list);
        r->tags.emplace_back(text);
        g_free(text);
      } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_CUSTOM_DOWNSTREAM) {
        auto *r = static_cast<Received *>(pmf_pad_get_element_private(p));
        r->custom.emplace_back(pmf_structure_get_name(pmf_event_get_structure(event)));
      }
      pmf_event_unref(event);
      return TRUE;
    });
    pmf_pad_set_active(sink.get(), TRUE);
    ASSERT_EQ(pmf_pad_link(pad, sink.get()), PMF_PAD_LINK_OK);
    sinks_.push_back(std::move(sink));
  }

  PmfFlowReturn push_bytes(const ts_test::Bytes &bytes) {
    return pmf_pad_push(upstream_.get(), ts_test::to_buffer(bytes));
  }

  // Pushes the multiplex in 1000-byte pieces; returns the last flow result.
  PmfFlowReturn push_file() {
    gchar *contents = nullptr;
    gsize length = 0;
    EXPECT_TRUE(g_file_get_contents(PMF_MPEGTS_MEDIA, &contents, &length, nullptr));
    PmfFlowReturn ret = PMF_FLOW_OK;
    for (gsize offset = 0; offset < length && ret == PMF_FLOW_OK; offset += 1000) {
      const gsize size = MIN(1000, length - offset);
      PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
      memcpy(PMF_BUFFER_DATA(buffer), contents + offset, size);
      ret = pmf_pad_push(upstream_.get(), buffer);
    }
    g_free(contents);
    return ret;
  }

  // Names of the structures of the element messages posted so far.
  std::vector<std::string> table_messages() {
    std::vector<std::string> names;
    while (PmfMessage *message = pmf_bus_pop(bus_)) {
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT)
        names.emplace_back(pmf_structure_get_name(pmf_message_get_structure(message)));
      pmf_message_unref(message);
    }
    return names;
  }

  // Empties what each pad received; the sink pads keep their records.
  void forget_received() {
    for (auto &[name, received] : received_)
      received = Received();
  }

  PmfElement *parse_ = nullptr;
  PmfBus *bus_ = nullptr;
  PadRef upstream_;
  std::vector<PadRef> sinks_;
  std::map<std::string, Received> received_;
  bool link_new_pads_ = true;
};

TEST_F(ParseTest, ProgrammePadsCarryOnlyTheirProgrammesPids) {
  g_object_set(parse_, "program-numbers", "1:0x2", nullptr);
  ASSERT_NE(pmf_element_set_state(parse_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  PmfPad *request = pmf_element_get_request_pad(parse_, "src%d");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(push_file(), PMF_FLOW_OK);
  // The muxer sends its SDT before the PAT, so service names reach the programme pads once
  // the stream starts again with the programmes known.
  EXPECT_TRUE(received_["program_1"].tags.empty());
  pmf_element_set_state(parse_, PMF_STATE_READY);
  pmf_element_set_state(parse_, PMF_STATE_PAUSED);
  EXPECT_EQ(push_file(), PMF_FLOW_OK);

  ASSERT_EQ(received_.count("program_1"), 1u);
  ASSERT_EQ(received_.count("program_2"), 1u);
  // The PAT and SDT, the programme's own PMT, then its elementary streams (the PCR rides on
  // the video PID).
  EXPECT_EQ(received_["program_1"].pids, (std::set<int>{0, 0x11, 4096, 256, 257}));
  EXPECT_EQ(received_["program_2"].pids, (std::set<int>{0, 0x11, 4097, 258}));
  EXPECT_TRUE(received_["src0"].pids.count(0x11)) << "the request pad takes the SDT too";
  ASSERT_FALSE(received_["program_1"].tags.empty());
  EXPECT_NE(received_["program_1"].tags[0].find("First"), std::string::npos);
  ASSERT_FALSE(received_["program_2"].tags.empty());
  EXPECT_NE(received_["program_2"].tags[0].find("Second"), std::string::npos);

  auto tables = table_messages();
  // Once per pass: the restart forgets what was delivered.
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "pat"), 2);
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "pmt"), 4);
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "sdt"), 2);
  pmf_element_release_request_pad(parse_, request);
  pmf_object_unref(request);
}

TEST_F(ParseTest, UnselectedProgrammesGetNoPadAndDeselectionRemovesIt) {
  g_object_set(parse_, "program-numbers", "2", nullptr);
  ASSERT_NE(pmf_element_set_state(parse_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  push_file();
  EXPECT_EQ(received_.count("program_1"), 0u);
  EXPECT_EQ(received_.count("program_2"), 1u);
  g_object_set(parse_, "program-numbers", "", nullptr);
  push_file();
  EXPECT_EQ(pmf_element_get_static_pad(parse_, "program_2"), nullptr);
}

TEST_F(ParseTest, NotLinkedOnlyWhenEveryPadIsUnlinked) {
  link_new_pads_ = false;
  ASSERT_NE(pmf_element_set_state(parse_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  PmfPad *unlinked = pmf_element_get_request_pad(parse_, "src%d");
  EXPECT_EQ(push_file(), PMF_FLOW_NOT_LINKED);
  PmfPad *linked = pmf_element_get_request_pad(parse_, "src%d");
  link(linked);
  EXPECT_EQ(push_file(), PMF_FLOW_OK);
  pmf_object_unref(unlinked);
  pmf_object_unref(linked);
}

// The first pad's peer, on its first buffer, releases the second pad (when there is one) and
// requests another: the packet in hand still reaches the new pad, whole, whether the first
// pad was the last one and got the packet's buffer handed over or not, and none reaches the
// released one.
class PadsChangingTest : public ParseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PadsChangingTest, PadsComingAndGoingWhilePushingAreFollowedAtOnce) {
  const bool with_second = GetParam();
  link_new_pads_ = false;
  ASSERT_NE(pmf_element_set_state(parse_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  PmfPad *first = pmf_element_get_request_pad(parse_, "src%d");
  PmfPad *second = with_second ? pmf_element_get_request_pad(parse_, "src%d") : nullptr;
  if (second != nullptr)
    link(second);
  using Fixture = std::remove_pointer_t<decltype(this)>;
  struct Juggler {
    Fixture *test;
    PmfPad *release;
    PmfPad *requested;
    int buffers;
  } juggler{this, second, nullptr, 0};
  PadRef sink = pmf::test::make_pad("juggler", PMF_PAD_SINK);
  pmf_pad_set_element_private(sink.get(), &juggler);
  pmf_pad_set_chain_function(sink.get(), [](PmfPad *p, PmfBuffer *buffer) -> PmfFlowReturn {
    auto *j = static_cast<Juggler *>(pmf_pad_get_element_private(p));
    pmf_buffer_unref(buffer);
    if (j->buffers++ > 0)
      return PMF_FLOW_OK;
    if (j->release != nullptr)
      pmf_element_release_request_pad(j->test->parse_, j->release);
    j->requested = pmf_element_get_request_pad(j->test->parse_, "src%d");
    j->test->link(j->requested);
    return PMF_FLOW_OK;
  });
  pmf_pad_set_active(sink.get(), TRUE);
  ASSERT_EQ(pmf_pad_link(first, sink.get()), PMF_PAD_LINK_OK);

  ts_test::Bytes stream;
  std::map<int, int> packets;  // by PID
  for (int pid = 0x100; pid < 0x106; pid++) {
    stream = ts_test::concat({stream, ts_test::make_packet(pid, false, 0, {})});
    packets[pid] = 1;
  }
  EXPECT_EQ(push_bytes(stream), PMF_FLOW_OK);
  EXPECT_EQ(juggler.buffers, 6);
  ASSERT_NE(juggler.requested, nullptr);
  EXPECT_EQ(received_[PMF_OBJECT_NAME(juggler.requested)].packets, packets);
  if (second != nullptr) {
    EXPECT_TRUE(received_[PMF_OBJECT_NAME(second)].pids.empty());
    pmf_object_unref(second);
  }
  pmf_object_unref(first);
  pmf_object_unref(juggler.requested);
}

INSTANTIATE_TEST_SUITE_P(SecondPad, PadsChangingTest, ::testing::Bool());

// The application changes the selection while the streaming thread adds and removes the
// programme pads of earlier changes: no queued pad may be lost or handled twice, and the
// pads end up following the last selection.
TEST_F(ParseTest, SelectionChangingWhileDataFlowsLosesNoProgrammePad) {
  link_new_pads_ = false;
  ASSERT_NE(pmf_element_set_state(parse_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  PmfPad *request = pmf_element_get_request_pad(parse_, "src%d");
  link(request);
  ASSERT_EQ(push_file(), PMF_FLOW_OK);  // the programmes are known from here on

  std::atomic<bool> done{false};
  std::thread streaming([&] {
    while (!done.load()) {
      EXPECT_EQ(push_file(), PMF_FLOW_OK);
    }
  });
  for (int i = 0; i < 300; i++) {
    g_object_set(parse_, "program-numbers", i % 3 == 0 ? "" : i % 3 == 1 ? "1:2" : "2", nullptr);
    g_usleep(200);
  }
  done = true;
  streaming.join();

  auto has_pad = [this](const char *name) {
    PmfPad *pad = pmf_element_get_static_pad(parse_, name);
    if (pad != nullptr)
      pmf_object_unref(pad);
    return pad != nullptr;
  };
  g_object_set(parse_, "program-numbers", "1", nullptr);
  EXPECT_EQ(push_file(), PMF_FLOW_OK);
  EXPECT_TRUE(has_pad("program_1"));
  EXPECT_FALSE(has_pad("program_2"));
  g_object_set(parse_, "program-numbers", "", nullptr);
  EXPECT_EQ(push_file(), PMF_FLOW_OK);
  EXPECT_FALSE(has_pad("program_1"));
  EXPECT_EQ(PMF_ELEMENT(parse_)->numsrcpads, 1);
  pmf_element_release_request_pad(parse_, request);
  pmf_object_unref(request);
}

TEST_F(ParseTest, TimeAndDateTableIsPostedAndSentDownstream) {
  ASSERT_NE(pmf_element_set_state(parse_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  PmfPad *request = pmf_element_get_request_pad(parse_, "src%d");
  ts_test::Bytes stream;
  for (int i = 0; i < 5; i++)
    stream = ts_test::concat({stream, ts_test::make_packet(0x1FFF, false, 0, {})});
  const ts_test::Bytes tdt = {0x00, 0x70, 0x70, 0x05, 0xC0, 0x79, 0x12, 0x45, 0x00};
  stream = ts_test::concat({stream, ts_test::make_packet(0x14, true, 0, tdt)});
  EXPECT_EQ(push_bytes(stream), PMF_FLOW_OK);
  EXPECT_EQ(table_messages(), (std::vector<std::string>{"tdt"}));
  EXPECT_EQ(received_["src0"].custom, (std::vector<std::string>{"tdt"}));
  pmf_object_unref(request);
}

TEST_F(ParseTest, LiveLatencyGrowsBy700Milliseconds) {
  pmf_pad_set_query_function(upstream_.get(), [](PmfPad *, PmfQuery *query) -> gboolean {
    if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
      return FALSE;
    pmf_query_set_latency(query, TRUE, 10 * PMF_MSECOND, PMF_CLOCK_TIME_NONE);
    return TRUE;
  });
  PmfPad *request = pmf_element_get_request_pad(parse_, "src%d");
  PmfQuery *query = pmf_query_new_latency();
  ASSERT_TRUE(pmf_pad_query(request, query));
  gboolean live = FALSE;
  PmfClockTime min = 0, max = 0;
  pmf_query_parse_latency(query, &live, &min, &max);
  EXPECT_TRUE(live);
  EXPECT_EQ(min, 710 * PMF_MSECOND);
  EXPECT_EQ(max, PMF_CLOCK_TIME_NONE);
  pmf_query_unref(query);
  pmf_object_unref(request);
}

// A hand-made multiplex: programme 1 (PMT on 0x1000) and programme 2 (PMT on 0x1001), each
// packet in its own 188 bytes, with continuity counters that count per PID.
class Multiplex {
 public:
  ts_test::Bytes pat() {
    return section(0x0000, ts_test::make_section(0x00, 1, 0,
                                                 {0x00, 0x01, 0xF0, 0x00, 0x00, 0x02, 0xF0, 0x01}));
  }
  // The PMT of |programme| at |version|, with |pids| as MPEG-2 video streams (the first one
  // carries the PCR).
  ts_test::Bytes pmt(guint16 programme, guint8 version, std::initializer_list<guint16> pids) {
    ts_test::Bytes body = {guint8(0xE0 | (*pids.begin() >> 8)), guint8(*pids.begin() & 0xFF), 0xF0,
                           0x00};
    for (guint16 pid : pids)
      body.insert(body.end(), {0x02, guint8(0xE0 | (pid >> 8)), guint8(pid & 0xFF), 0xF0, 0x00});
    return section(0x0FFF + programme, ts_test::make_section(0x02, programme, version, body));
  }
  // An SDT naming |programme|'s service |name|.
  ts_test::Bytes sdt(guint16 programme, const std::string &name) {
    ts_test::Bytes service = {0x48, guint8(3 + name.size()), 0x01, 0, guint8(name.size())};
    service.insert(service.end(), name.begin(), name.end());
    const ts_test::Bytes body = ts_test::concat(
        {{0x00, 0x01, 0xFF},
         {guint8(programme >> 8), guint8(programme & 0xFF), 0xFC, 0x80, guint8(service.size())},
         service});
    return section(0x0011, ts_test::make_section(0x42, 1, 0, body));
  }
  // |count| data packets of each of |pids|, in turn.
  ts_test::Bytes data(std::initializer_list<guint16> pids, int count) {
    ts_test::Bytes all;
    for (int i = 0; i < count; i++) {
      for (guint16 pid : pids)
        all = ts_test::concat({all, ts_test::make_packet(pid, false, counters_[pid]++, {0x5A})});
    }
    return all;
  }

 private:
  ts_test::Bytes section(guint16 pid, const ts_test::Bytes &bytes) {
    return ts_test::make_packet(pid, true, counters_[pid]++, ts_test::concat({{0x00}, bytes}));
  }

  std::map<guint16, guint8> counters_;
};

// Where the data packets of a PID go is looked up once: packets that no pad takes are passed
// over without a look at the pads, and those of one pad go straight to it, until a new PMT,
// tags to send, a new pad or a pad without a peer change what becomes of them.
TEST_F(ParseTest, DataPacketsFollowTablesTagsPadsAndLinks) {
  g_object_set(parse_, "program-numbers", "1", nullptr);
  ASSERT_NE(pmf_element_set_state(parse_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  Multiplex ts;
  const ts_test::Bytes tables =
      ts_test::concat({ts.pat(), ts.pmt(1, 0, {0x100}), ts.pmt(2, 0, {0x200, 0x201})});
  EXPECT_EQ(push_bytes(ts_test::concat({tables, ts.data({0x100, 0x200, 0x201}, 8)})), PMF_FLOW_OK);
  EXPECT_EQ(push_bytes(ts.data({0x200, 0x201, 0x100}, 8)), PMF_FLOW_OK);
  EXPECT_EQ(received_["program_1"].pids, (std::set<int>{0, 0x1000, 0x100}));

  // Programme 1 takes on 0x200.
  forget_received();
  EXPECT_EQ(push_bytes(
                ts_test::concat({ts.pmt(1, 1, {0x100, 0x200}), ts.data({0x200, 0x201, 0x100}, 8)})),
            PMF_FLOW_OK);
  EXPECT_EQ(received_["program_1"].packets,
            (std::map<int, int>{{0x1000, 1}, {0x100, 8}, {0x200, 8}}));

  // The service name goes out before the next data packet of the programme.
  EXPECT_EQ(push_bytes(ts_test::concat({ts.sdt(1, "First"), ts.data({0x100}, 2)})), PMF_FLOW_OK);
  ASSERT_EQ(received_["program_1"].tags.size(), 1u);
  EXPECT_NE(received_["program_1"].tags[0].find("First"), std::string::npos);

  // A request pad takes every packet.
  forget_received();
  PmfPad *request = pmf_element_get_request_pad(parse_, "src%d");
  EXPECT_EQ(push_bytes(ts.data({0x201, 0x200, 0x100}, 8)), PMF_FLOW_OK);
  EXPECT_EQ(received_["src0"].packets, (std::map<int, int>{{0x100, 8}, {0x200, 8}, {0x201, 8}}));
  EXPECT_EQ(received_["program_1"].packets, (std::map<int, int>{{0x100, 8}, {0x200, 8}}));
  // And once it is gone, the programme pad alone again.
  forget_received();
  pmf_element_release_request_pad(parse_, request);
  pmf_object_unref(request);
  EXPECT_EQ(push_bytes(ts.data({0x201, 0x200, 0x100}, 8)), PMF_FLOW_OK);
  EXPECT_EQ(received_["program_1"].packets, (std::map<int, int>{{0x100, 8}, {0x200, 8}}));
  EXPECT_TRUE(received_["src0"].packets.empty());

  // Without a peer, the programme pad makes a packet it does not take NOT_LINKED.
  PmfPad *programme = pmf_element_get_static_pad(parse_, "program_1");
  ASSERT_NE(programme, nullptr);
  PmfPad *peer = pmf_pad_get_peer(programme);
  EXPECT_EQ(push_bytes(ts.data({0x201}, 8)), PMF_FLOW_OK);
  pmf_pad_unlink(programme, peer);
  EXPECT_EQ(push_bytes(ts.data({0x201}, 8)), PMF_FLOW_NOT_LINKED);
  pmf_object_unref(peer);
  pmf_object_unref(programme);
}

TEST_F(ParseTest, PacketWhoseTableIdLiesOutsideItIsData) {
  ASSERT_NE(pmf_element_set_state(parse_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  PmfPad *request = pmf_element_get_request_pad(parse_, "src%d");
  ts_test::Bytes stream;
  for (int i = 0; i < 5; i++)
    stream = ts_test::concat({stream, ts_test::make_packet(0x1FFF, false, 0, {})});
  // The pointer field leads exactly to the end of the packet.
  ts_test::Bytes pointer_to_end = ts_test::make_packet(0x200, true, 0, {183});
  // An adaptation field fills the packet that claims a payload.
  ts_test::Bytes no_room = ts_test::make_packet(0x201, true, 0, {183});
  no_room[3] = 0x30;
  stream = ts_test::concat({stream, pointer_to_end, no_room});
  EXPECT_EQ(push_bytes(stream), PMF_FLOW_OK);
  EXPECT_EQ(received_["src0"].pids, (std::set<int>{0x1FFF, 0x200, 0x201}));
  EXPECT_TRUE(table_messages().empty());
  pmf_object_unref(request);
}

}  // namespace
