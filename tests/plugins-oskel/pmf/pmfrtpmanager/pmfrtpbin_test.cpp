// pmfrtpbin as the module registers it, on loopback sockets: a relay that drops, reorders and
// duplicates packets still gives ordered output with DISCONT at each gap and the loss counted;
// two bins exchange sender and receiver reports; a BYE ends the source; an SSRC collision
// gives our source a new SSRC; two receivers of a multicast group; request pads and their
// names.
#include <gtest/gtest.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "tests/plugins-oskel/pmf/udp/udp_ports.h"
#include "tests/plugins-oskel/pmf/udp/udp_socket.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_net.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_property_reader.h"

namespace pmf::pmfrtpmanager::test {
namespace {

using Bytes = std::vector<guint8>;
using pmf::udp::test::LoopbackSocket;

constexpr guint32 kSsrc = 0x5EED1234;
constexpr const char *kPcmaCaps =
    "application/x-rtp, media=(string)audio, clock-rate=(int)8000, encoding-name=(string)PCMA, "
    "payload=(int)8";

// A PCMA packet of 160 bytes: sequence |seq|, RTP time 160 per packet.
Bytes pcma_packet(guint16 seq, guint32 ssrc = kSsrc) {
  Bytes p(12 + 160, guint8(seq));
  p[0] = 0x80;
  p[1] = 8;
  p[2] = guint8(seq >> 8);
  p[3] = guint8(seq);
  const guint32 ts = guint32(seq) * 160;
  for (int i = 0; i < 4; ++i) {
    p[4 + i] = guint8(ts >> (24 - 8 * i));
    p[8 + i] = guint8(ssrc >> (24 - 8 * i));
  }
  return p;
}

gint port_of(PmfElement *src) {
  gint port = 0;
  g_object_get(src, "port", &port, NULL);
  return port;
}

template <typename Pred>
bool wait_until(Pred pred, int timeout_ms) {
  for (int waited = 0; waited < pmf::test::bound_count(timeout_ms); waited += 10) {
    if (pred())
      return true;
    g_usleep(10000);
  }
  return pred();
}

// The "stats" of source |ssrc| of session 0 of |rtpbin| (NULL when the source is unknown).
StructurePtr source_stats(PmfElement *rtpbin, guint ssrc) {
  GObject *session = nullptr;
  g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
  if (!session)
    return nullptr;
  GObject *source = nullptr;
  g_signal_emit_by_name(session, "get-source-by-ssrc", ssrc, &source);
  g_object_unref(session);
  if (!source)
    return nullptr;
  PmfStructure *stats = nullptr;
  g_object_get(source, "stats", &stats, NULL);
  g_object_unref(source);
  return StructurePtr(stats);
}

// The "stats" of the session's own source.
StructurePtr internal_stats(PmfElement *rtpbin, guint *ssrc) {
  GObject *session = nullptr;
  g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
  if (!session)
    return nullptr;
  GObject *source = nullptr;
  g_object_get(session, "internal-source", &source, NULL);
  g_object_unref(session);
  PmfStructure *stats = nullptr;
  g_object_get(source, "stats", &stats, "ssrc", ssrc, NULL);
  g_object_unref(source);
  return StructurePtr(stats);
}

gint int_field(const StructurePtr &s, const char *name) {
  gint v = G_MININT;
  if (s)
    pmf_structure_get_int(s.get(), name, &v);
  return v;
}
guint uint_field(const StructurePtr &s, const char *name) {
  guint v = G_MAXUINT;
  if (s)
    pmf_structure_get_uint(s.get(), name, &v);
  return v;
}
bool bool_field(const StructurePtr &s, const char *name) {
  gboolean v = FALSE;
  return s && pmf_structure_get_boolean(s.get(), name, &v) && v;
}

TEST(PmfRtpBinTest, RelayLossReorderAndDuplicatesGiveOrderedOutputWithDiscontAndLossCounted) {
  // The stream's pad by its name: "rtpbin." alone could take the request pad of RTCP.
  pmf::test::CapturePipeline pipeline(std::string("pmfrtpbin name=rtpbin latency=150 ") +
                                      "udpsrc name=src port=0 caps=\"" + kPcmaCaps +
                                      "\" ! rtpbin.recv_rtp_sink_0 rtpbin.recv_rtp_src_0_" +
                                      std::to_string(kSsrc) + "_8");
  std::string pad_name;
  g_signal_connect(pipeline.element("rtpbin"), "pad-added",
                   G_CALLBACK(+[](PmfElement *, PmfPad *pad, gpointer data) noexcept {
                     auto *name = static_cast<std::string *>(data);
                     *name = PMF_PAD_NAME(pad);
                   }),
                   &pad_name);
  guint new_ssrc = 0;
  g_signal_connect(pipeline.element("rtpbin"), "on-new-ssrc",
                   G_CALLBACK(+[](PmfElement *, guint session, guint ssrc, gpointer data) noexcept {
                     if (session == 0)
                       *static_cast<guint *>(data) = ssrc;
                   }),
                   &new_ssrc);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  const gint port = port_of(pipeline.element("src"));
  ASSERT_GT(port, 0);

  // The relay: 0..199 paced like audio, with 20, 21 and 50 dropped, 30 and 31 swapped, 40 and
  // 60 sent twice and 70 sent again long after its turn.
  const std::set<guint16> dropped = {20, 21, 50};
  std::vector<guint16> order;
  for (guint16 seq = 0; seq < 200; ++seq) {
    if (dropped.count(seq))
      continue;
    order.push_back(seq);
    if (seq == 40 || seq == 60)
      order.push_back(seq);
    if (seq == 120)
      order.push_back(70);
  }
  std::swap(*std::find(order.begin(), order.end(), 30), *std::find(order.begin(), order.end(), 31));
  LoopbackSocket relay;
  for (guint16 seq : order) {
    ASSERT_TRUE(relay.send_to(port, pcma_packet(seq)));
    g_usleep(2000);
  }
  const std::size_t expected = 200 - dropped.size();
  ASSERT_TRUE(wait_until([&] { return pipeline.buffers().size() >= expected; }, 5000))
      << pipeline.buffers().size();
  g_usleep(300000);  // nothing more comes: duplicates and the late packet were dropped
  const auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), expected);
  std::vector<guint16> seqs;
  std::vector<guint16> disconts;
  for (const auto &b : buffers) {
    seqs.push_back(pmf_rtp_buffer_get_seq(b.get()));
    if (PMF_BUFFER_IS_DISCONT(b.get()))
      disconts.push_back(seqs.back());
  }
  std::vector<guint16> want;
  for (guint16 seq = 0; seq < 200; ++seq)
    if (!dropped.count(seq))
      want.push_back(seq);
  EXPECT_EQ(seqs, want);
  EXPECT_EQ(disconts, (std::vector<guint16>{0, 22, 51}));
  EXPECT_EQ(pad_name, "recv_rtp_src_0_" + std::to_string(kSsrc) + "_8");
  EXPECT_EQ(new_ssrc, kSsrc);
  // Timestamps follow the RTP time.
  for (std::size_t i = 1; i < buffers.size(); ++i)
    EXPECT_LE(PMF_BUFFER_TIMESTAMP(buffers[i - 1].get()), PMF_BUFFER_TIMESTAMP(buffers[i].get()))
        << "before packet " << seqs[i];

  const StructurePtr stats = source_stats(pipeline.element("rtpbin"), kSsrc);
  ASSERT_TRUE(stats);
  EXPECT_EQ(int_field(stats, "packets-lost"), 3);
  EXPECT_EQ(uint_field(stats, "exthighestseq"), 199u);
  guint64 received = 0;
  pmf_structure_get_uint64(stats.get(), "packets-received", &received);
  EXPECT_EQ(received, expected);
}

// A UDP port that was free a moment ago.
int free_port() {
  return pmf::test::free_loopback_ports(SOCK_DGRAM, 1);
}

// Two bins on loopback, as the PCMA sender and receiver programs set them up.
struct SenderAndReceiver {
  int rtp_port = pmf::udp::test::free_port_pair();
  int rtcp_to_receiver = rtp_port + 1;
  int rtcp_to_sender = free_port();

  std::string sender() const {
    return "pmfrtpbin name=rtpbin fakesrc is-live=true sync=true sizetype=fixed sizemax=160 "
           "datarate=8000 filltype=zero ! audio/x-alaw, rate=(int)8000, channels=(int)1 ! "
           "rtppcmapay ! rtpbin.send_rtp_sink_0 rtpbin.send_rtp_src_0 ! udpsink host=127.0.0.1 "
           "port=" +
           std::to_string(rtp_port) +
           " rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 sync=false async=false port=" +
           std::to_string(rtcp_to_receiver) +
           " udpsrc name=rtcpsrc port=" + std::to_string(rtcp_to_sender) +
           " ! rtpbin.recv_rtcp_sink_0";
  }
  std::string receiver() const {
    return std::string("pmfrtpbin name=rtpbin udpsrc port=") + std::to_string(rtp_port) +
           " caps=\"" + kPcmaCaps +
           "\" ! rtpbin.recv_rtp_sink_0 udpsrc port=" + std::to_string(rtcp_to_receiver) +
           " ! rtpbin.recv_rtcp_sink_0 rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 "
           "sync=false async=false port=" +
           std::to_string(rtcp_to_sender) + " rtpbin. ! rtppcmadepay";
  }
};

TEST(PmfRtpBinTest, SenderReportsReachTheReceiverAndReceiverReportsTheSender) {
  SenderAndReceiver setup;
  pmf::test::CapturePipeline receiver(setup.receiver());
  std::atomic<guint> active_ssrc{0};
  g_signal_connect(receiver.element("rtpbin"), "on-ssrc-active",
                   G_CALLBACK(+[](PmfElement *, guint, guint ssrc, gpointer data) noexcept {
                     static_cast<std::atomic<guint> *>(data)->store(ssrc);
                   }),
                   &active_ssrc);
  ASSERT_NE(pmf_element_set_state(receiver.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  pmf::test::LaunchPipeline sender(setup.sender());
  ASSERT_NE(pmf_element_set_state(sender.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);

  // The first reports go within about three seconds; allow for two rounds.
  ASSERT_TRUE(wait_until([&] { return active_ssrc.load() != 0; }, 10000));
  guint sender_ssrc = 0;
  const StructurePtr own = internal_stats(sender.element("rtpbin"), &sender_ssrc);
  EXPECT_EQ(active_ssrc.load(), sender_ssrc);
  const StructurePtr heard = source_stats(receiver.element("rtpbin"), sender_ssrc);
  ASSERT_TRUE(heard);
  EXPECT_TRUE(bool_field(heard, "have-sr"));
  EXPECT_TRUE(bool_field(heard, "is-sender"));
  EXPECT_GT(uint_field(heard, "sr-packet-count"), 0u);
  EXPECT_EQ(uint_field(heard, "sr-octet-count"), uint_field(heard, "sr-packet-count") * 160);

  // The receiver's reports name the sender's SSRC with no loss and the highest sequence.
  StructurePtr reported;
  ASSERT_TRUE(wait_until(
      [&] {
        guint ssrc = 0;
        reported = internal_stats(sender.element("rtpbin"), &ssrc);
        return bool_field(reported, "have-rb");
      },
      10000));
  EXPECT_EQ(int_field(reported, "rb-packetslost"), 0);
  // What the receiver reported is what it had seen by then.
  const StructurePtr seen = source_stats(receiver.element("rtpbin"), sender_ssrc);
  EXPECT_GT(uint_field(reported, "rb-exthighestseq"), 0u);
  EXPECT_LE(uint_field(reported, "rb-exthighestseq"), uint_field(seen, "exthighestseq"));
  EXPECT_GT(receiver.buffers().size(), 0u);
}

TEST(PmfRtpBinTest, ByeRemovesTheSourceAndSignalsIt) {
  pmf::test::CapturePipeline pipeline(
      std::string("pmfrtpbin name=rtpbin udpsrc name=src port=0 caps=\"") + kPcmaCaps +
      "\" ! rtpbin.recv_rtp_sink_0 udpsrc name=rtcpsrc port=0 ! "
      "rtpbin.recv_rtcp_sink_0 rtpbin.recv_rtp_src_0_" +
      std::to_string(kSsrc) + "_8");
  std::atomic<guint> bye{0};
  g_signal_connect(pipeline.element("rtpbin"), "on-bye-ssrc",
                   G_CALLBACK(+[](PmfElement *, guint, guint ssrc, gpointer data) noexcept {
                     static_cast<std::atomic<guint> *>(data)->store(ssrc);
                   }),
                   &bye);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  LoopbackSocket peer;
  ASSERT_TRUE(peer.send_to(port_of(pipeline.element("src")), pcma_packet(1)));
  ASSERT_TRUE(
      wait_until([&] { return source_stats(pipeline.element("rtpbin"), kSsrc) != nullptr; }, 2000));
  // RR from kSsrc with an SDES and a BYE.
  const Bytes compound = {0x80, 201, 0, 1, 0x5E, 0xED, 0x12, 0x34,                // RR
                          0x81, 202, 0, 2, 0x5E, 0xED, 0x12, 0x34, 1, 1, 'a', 0,  // SDES
                          0x81, 203, 0, 1, 0x5E, 0xED, 0x12, 0x34};               // BYE
  ASSERT_TRUE(peer.send_to(port_of(pipeline.element("rtcpsrc")), compound));
  ASSERT_TRUE(wait_until([&] { return bye.load() == kSsrc; }, 2000));
  EXPECT_EQ(source_stats(pipeline.element("rtpbin"), kSsrc), nullptr);
}

TEST(PmfRtpBinTest, SsrcCollisionGivesOurSourceANewSsrc) {
  constexpr guint kOwnSsrc = 0x0BADC0DE;
  pmf::test::CapturePipeline pipeline(
      "pmfrtpbin name=rtpbin fakesrc is-live=true sync=true sizetype=fixed sizemax=160 "
      "datarate=8000 filltype=zero ! audio/x-alaw, rate=(int)8000, channels=(int)1 ! "
      "rtppcmapay ssrc=" +
      std::to_string(kOwnSsrc) + " ! rtpbin.send_rtp_sink_0 udpsrc name=src port=0 caps=\"" +
      kPcmaCaps + "\" ! rtpbin.recv_rtp_sink_0 rtpbin.send_rtp_src_0");
  std::atomic<guint> collided{0};
  g_signal_connect(pipeline.element("rtpbin"), "on-ssrc-collision",
                   G_CALLBACK(+[](PmfElement *, guint, guint ssrc, gpointer data) noexcept {
                     static_cast<std::atomic<guint> *>(data)->store(ssrc);
                   }),
                   &collided);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(wait_until([&] { return pipeline.buffers().size() >= 5; }, 5000));
  EXPECT_EQ(pmf_rtp_buffer_get_ssrc(pipeline.buffers().back().get()), kOwnSsrc);
  // A peer sends with our SSRC.
  LoopbackSocket peer;
  ASSERT_TRUE(peer.send_to(port_of(pipeline.element("src")), pcma_packet(1, kOwnSsrc)));
  ASSERT_TRUE(wait_until([&] { return collided.load() == kOwnSsrc; }, 2000));
  const std::size_t before = pipeline.buffers().size();
  ASSERT_TRUE(wait_until([&] { return pipeline.buffers().size() >= before + 5; }, 5000));
  guint new_ssrc = 0;
  internal_stats(pipeline.element("rtpbin"), &new_ssrc);
  EXPECT_NE(new_ssrc, kOwnSsrc);
  // What we send from now on carries the new SSRC.
  EXPECT_EQ(pmf_rtp_buffer_get_ssrc(pipeline.buffers().back().get()), new_ssrc);
}

// Two receiving bins of one multicast group get the stream a sending bin sends to it. The test
// runs again inside user and network namespaces of its own (loopback up, the multicast range
// routed to it), so that the machine's interfaces and routes play no part; it is skipped,
// saying why, when no namespace can be made.
TEST(PmfRtpBinMulticastTest, TwoReceiversOfOneGroupGetTheStream) {
  if (!g_getenv("PMF_TEST_IN_NETNS")) {
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    const pmf::test::ProgramRun probe = pmf::test::run_program(
        {PMF_TEST_UNSHARE, "-rn", PMF_TEST_IP, "link", "set", "lo", "up"}, {});
    if (probe.exit_status != 0) {
      g_free(self);
      GTEST_SKIP() << "no network namespace can be made here: " << probe.err;
    }
    const pmf::test::ProgramRun run = pmf::test::run_program(
        {PMF_TEST_UNSHARE, "-rn", "sh", "-c",
         std::string(PMF_TEST_IP) + " link set lo up && " + PMF_TEST_IP +
             " route add 224.0.0.0/4 dev lo && exec \"$0\" "
             "--gtest_filter=PmfRtpBinMulticastTest.TwoReceiversOfOneGroupGetTheStream",
         self},
        {{"PMF_TEST_IN_NETNS", "1"}});
    g_free(self);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    return;
  }
  const std::string receiver =
      std::string(
          "pmfrtpbin name=rtpbin udpsrc multicast-group=239.1.2.3 port=5004 reuse=true "
          "caps=\"") +
      kPcmaCaps + "\" ! rtpbin.recv_rtp_sink_0 rtpbin. ! rtppcmadepay";
  pmf::test::CapturePipeline first(receiver);
  pmf::test::CapturePipeline second(receiver);
  for (auto *p : {&first, &second})
    ASSERT_NE(pmf_element_set_state(p->pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  pmf::test::LaunchPipeline sender(
      "pmfrtpbin name=rtpbin fakesrc is-live=true sync=true sizetype=fixed sizemax=160 "
      "datarate=8000 filltype=zero ! audio/x-alaw, rate=(int)8000, channels=(int)1 ! "
      "rtppcmapay ! rtpbin.send_rtp_sink_0 rtpbin.send_rtp_src_0 ! udpsink name=sink "
      "host=239.1.2.3 port=5004 loop=true");
  ASSERT_NE(pmf_element_set_state(sender.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  for (auto *p : {&first, &second}) {
    ASSERT_TRUE(wait_until([&] { return p->buffers().size() >= 25; }, 5000));
    for (const auto &b : p->buffers())
      EXPECT_EQ(PMF_BUFFER_SIZE(b.get()), 160u);
  }
}

TEST(PmfRtpBinTest, RequestPadsFollowTheirNamesAndSessionsAreReachable) {
  ObjectRef<PmfElement> bin(kAdopt, pmf_element_factory_make("pmfrtpbin", NULL));
  ASSERT_TRUE(bin);
  pmf_object_ref_sink(bin.get());
  guint latency = 0;
  g_object_get(bin.get(), "latency", &latency, NULL);
  EXPECT_EQ(latency, 200u);
  ObjectRef<PmfPad> send(kAdopt, pmf_element_get_request_pad(bin.get(), "send_rtp_sink_1"));
  ASSERT_TRUE(send);
  EXPECT_STREQ(PMF_PAD_NAME(send.get()), "send_rtp_sink_1");
  ObjectRef<PmfPad> send_src(kAdopt, pmf_element_get_static_pad(bin.get(), "send_rtp_src_1"));
  EXPECT_TRUE(send_src);
  ObjectRef<PmfPad> rtcp(kAdopt, pmf_element_get_request_pad(bin.get(), "send_rtcp_src_1"));
  ASSERT_TRUE(rtcp);
  EXPECT_EQ(pmf_pad_get_direction(rtcp.get()), PMF_PAD_SRC);
  // The same pad twice is refused.
  EXPECT_EQ(pmf_element_get_request_pad(bin.get(), "send_rtp_sink_1"), nullptr);
  GObject *session = nullptr;
  g_signal_emit_by_name(bin.get(), "get-internal-session", 1u, &session);
  ASSERT_NE(session, nullptr);
  g_object_unref(session);
  g_signal_emit_by_name(bin.get(), "get-internal-session", 5u, &session);
  EXPECT_EQ(session, nullptr);
  pmf_element_release_request_pad(bin.get(), send.get());
  send_src.reset(pmf_element_get_static_pad(bin.get(), "send_rtp_src_1"));
  EXPECT_FALSE(send_src);
}

// A session adds the pads asked of it with its lock released: a "pad-added" handler that
// waits for another thread to read one of the session's properties gets its answer.
TEST(PmfRtpSessionTest, RequestedPadsAreAddedWithTheSessionUnlocked) {
  PmfElement *session = pmf_element_factory_make("pmfrtpsession", nullptr);
  ASSERT_NE(session, nullptr);
  pmf_object_ref_sink(session);
  std::vector<bool> answered;
  g_signal_connect(session, "pad-added",
                   G_CALLBACK(+[](PmfElement *element, PmfPad *, gpointer data) {
                     static_cast<std::vector<bool> *>(data)->push_back(
                         pmf::test::read_property_elsewhere(G_OBJECT(element), "num-sources"));
                   }),
                   &answered);
  PmfPad *sink = pmf_element_get_request_pad(session, "recv_rtp_sink");
  ASSERT_NE(sink, nullptr);
  // The sink pad and its source pad.
  EXPECT_EQ(answered, (std::vector<bool>{true, true}));
  pmf_element_release_request_pad(session, sink);
  pmf_object_unref(sink);
  pmf_object_unref(session);
}

}  // namespace
}  // namespace pmf::pmfrtpmanager::test
