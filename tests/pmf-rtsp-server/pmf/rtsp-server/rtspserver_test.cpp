// The RTSP server on loopback, served from a main context of its own, with "/test" streaming a
// second of A-law audio that sox writes: by hand (DESCRIBE, SETUP, PLAY, TEARDOWN and the
// interleaved packets), to ffprobe and ffmpeg over TCP and UDP, and the refusals: 404 for unmapped
// paths, 451 for parameters, 461 for multicast, 454 for unknown sessions, and the bounds on what
// one connection may hold.
#include <pmf/rtsp-server/rtsp-server.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "tests/plugins-oskel/pmf/rtp/g711_files.h"
#include "tests/pmf-rtsp-server/pmf/rtsp-server/rtsp_test_client.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::rtspserver::test {
namespace {

using pmf::rtp::test::Bytes;

class RtspServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    audio_ = pmf::rtp::test::sox_g711("al", "1", &error);
    ASSERT_EQ(audio_.size(), 8000u) << error;
    const std::string file = dir_.write_file("tone.al", std::string(audio_.begin(), audio_.end()));
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    server_ = pmf_rtsp_server_new();
    pmf_rtsp_server_set_address(server_, "127.0.0.1");
    pmf_rtsp_server_set_service(server_, "0");
    mount("/test", "( filesrc location=\"" + file +
                       "\" ! audioparse format=alaw rate=8000 channels=1 ! rtppcmapay name=pay0 )");
    ASSERT_NE(pmf_rtsp_server_attach(server_, context_), 0u);
    port_ = pmf_rtsp_server_get_bound_port(server_);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }
  void TearDown() override {
    if (thread_.joinable()) {
      g_main_loop_quit(loop_);
      // The loop checks for the quit at its next wake-up.
      g_main_context_wakeup(context_);
      thread_.join();
    }
    if (server_)
      g_object_unref(server_);
    if (loop_)
      g_main_loop_unref(loop_);
    if (context_)
      g_main_context_unref(context_);
  }

  void mount(const char *path, const std::string &launch) {
    PmfRTSPMediaMapping *mapping = pmf_rtsp_server_get_media_mapping(server_);
    PmfRTSPMediaFactory *factory = pmf_rtsp_media_factory_new();
    pmf_rtsp_media_factory_set_launch(factory, launch.c_str());
    pmf_rtsp_media_mapping_add_factory(mapping, path, factory);
    g_object_unref(mapping);
  }

  std::string url(const char *path) const {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + path;
  }

  pmf::test::TempDir dir_;
  Bytes audio_;
  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  PmfRTSPServer *server_ = nullptr;
  int port_ = 0;
  std::thread thread_;
};

// The session id of a SETUP response's "Session" value ("id;timeout=60").
std::string session_of(const Response &setup) {
  const std::string value = setup.header("Session");
  return value.substr(0, value.find(';'));
}

TEST_F(RtspServerTest, AnswersOptionsParametersAndRefusals) {
  RtspTestClient client(port_);
  ASSERT_TRUE(client.connected());
  const Response options = client.request("OPTIONS", "*");
  EXPECT_EQ(options.head.rfind("RTSP/1.0 200 OK\r\nCSeq: 1\r\n", 0), 0u) << options.head;
  EXPECT_NE(options.header("Public").find("OPTIONS, DESCRIBE, SETUP"), std::string::npos);

  for (const char *method : {"SET_PARAMETER", "GET_PARAMETER"}) {
    const Response reply = client.request(method, url("/test"), "", "volume: 10\n");
    EXPECT_EQ(reply.head.substr(0, 39), "RTSP/1.0 451 Parameter Not Understood\r\n") << method;
  }
  EXPECT_EQ(client.request("DESCRIBE", url("/other")).head,
            "RTSP/1.0 404 Not Found\r\nCSeq: 4\r\n");
  EXPECT_EQ(client.request("DESCRIBE", url("/test/")).status(), 404);
  EXPECT_EQ(client
                .request("SETUP", url("/other/stream=0"),
                         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
                .status(),
            404);
  EXPECT_EQ(client.request("PLAY", url("/test"), "Session: 0123456789ABCDEF\r\n").status(), 454);
  EXPECT_EQ(client.request("TEARDOWN", url("/test")).status(), 454);

  RtspTestClient garbage(port_);
  garbage.send_text("not a request\r\n\r\n");
  EXPECT_EQ(garbage.read_response().status(), 400);
}

// The whole of a session by hand: the description, a refused UDP offer, the interleaved
// packets carrying the file's bytes in order and ending in an RTCP BYE, and the session gone
// after TEARDOWN.
TEST_F(RtspServerTest, StreamsTheFileInterleavedOnTheConnection) {
  RtspTestClient client(port_);
  ASSERT_TRUE(client.connected());
  const Response describe = client.request("DESCRIBE", url("/test"), "Accept: application/sdp\r\n");
  ASSERT_EQ(describe.status(), 200) << describe.head;
  EXPECT_EQ(describe.header("Content-Type"), "application/sdp");
  EXPECT_EQ(describe.header("Content-Base"), url("/test/"));
  EXPECT_EQ(describe.body.rfind("v=0\r\n", 0), 0u) << describe.body;
  for (const char *line : {"\r\nm=audio 0 RTP/AVP 8\r\n", "\r\na=rtpmap:8 PCMA/8000\r\n",
                           "\r\na=control:stream=0\r\n"})
    EXPECT_NE(describe.body.find(line), std::string::npos) << line << describe.body;

  EXPECT_EQ(client
                .request("SETUP", url("/test/stream=0"),
                         "Transport: RTP/AVP;multicast;client_port=5000-5001\r\n")
                .status(),
            461);
  EXPECT_EQ(client
                .request("SETUP", url("/test/stream=1"),
                         "Transport: RTP/AVP/TCP;unicast;interleaved=4-5\r\n")
                .status(),
            404);
  const Response setup = client.request("SETUP", url("/test/stream=0"),
                                        "Transport: RTP/AVP;unicast;client_port=5000-5001,"
                                        "RTP/AVP/TCP;unicast;interleaved=4-5\r\n");
  ASSERT_EQ(setup.status(), 200) << setup.head;
  const std::string session = session_of(setup);
  ASSERT_EQ(session.size(), 16u) << setup.head;
  const std::string transport = setup.header("Transport");
  EXPECT_EQ(transport.rfind("RTP/AVP/TCP;unicast;interleaved=4-5;ssrc=", 0), 0u) << transport;
  const guint32 ssrc = guint32(std::stoul(transport.substr(41, 8), nullptr, 16));

  const Response play = client.request("PLAY", url("/test/"), "Session: " + session + "\r\n");
  // The response comes before the first packet.
  ASSERT_EQ(play.head.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << play.head;
  Bytes got;
  std::optional<guint16> last_seq;
  bool bye = false;
  while (!bye) {
    const std::optional<Interleaved> frame = client.read_interleaved();
    ASSERT_TRUE(frame) << "the stream stopped after " << got.size() << " bytes";
    const std::vector<guint8> &p = frame->data;
    if (frame->channel == 5) {
      // RTCP: a receiver report and a BYE from the stream's SSRC.
      ASSERT_EQ(p.size(), 16u);
      EXPECT_EQ(p[9], 203);
      EXPECT_EQ(guint32(p[12] << 24 | p[13] << 16 | p[14] << 8 | p[15]), ssrc);
      bye = true;
      continue;
    }
    ASSERT_EQ(frame->channel, 4);
    ASSERT_GT(p.size(), 12u);
    EXPECT_EQ(p[0] >> 6, 2);
    EXPECT_EQ(p[1] & 0x7f, 8);
    EXPECT_EQ(guint32(p[8] << 24 | p[9] << 16 | p[10] << 8 | p[11]), ssrc);
    const guint16 seq = guint16(p[2] << 8 | p[3]);
    if (last_seq) {
      EXPECT_EQ(seq, guint16(*last_seq + 1));
    }
    last_seq = seq;
    got.insert(got.end(), p.begin() + 12, p.end());
  }
  EXPECT_EQ(got, audio_);

  EXPECT_EQ(client.request("TEARDOWN", url("/test/"), "Session: " + session + "\r\n").status(),
            200);
  EXPECT_EQ(client.request("PLAY", url("/test/"), "Session: " + session + "\r\n").status(), 454);
}

// Reads interleaved frames until a BYE has come on each of |rtcp_channels|; the payloads of
// the RTP packets by channel.
std::map<guint8, Bytes> read_until_byes(RtspTestClient &client, std::set<guint8> rtcp_channels) {
  std::map<guint8, Bytes> payloads;
  while (!rtcp_channels.empty()) {
    const std::optional<Interleaved> frame = client.read_interleaved();
    EXPECT_TRUE(frame);
    if (!frame)
      break;
    if (rtcp_channels.count(frame->channel)) {
      EXPECT_EQ(frame->data.at(9), 203);
      rtcp_channels.erase(frame->channel);
      continue;
    }
    Bytes &p = payloads[frame->channel];
    p.insert(p.end(), frame->data.begin() + 12, frame->data.end());
  }
  return payloads;
}

// Two payloaders of one media meet in its funnel and leave on the channels their streams were
// set up with; a stream that is not set up is not sent.
TEST_F(RtspServerTest, StreamsOfOneMediaGoOnTheirOwnChannels) {
  std::string error;
  const Bytes mulaw = pmf::rtp::test::sox_g711("ul", "0.5", &error);
  ASSERT_EQ(mulaw.size(), 4000u) << error;
  mount("/two", "( filesrc location=\"" + dir_.path("tone.al") +
                    "\" ! audioparse format=alaw rate=8000 channels=1 ! rtppcmapay name=pay0 "
                    "filesrc location=\"" +
                    dir_.write_file("tone.ul", std::string(mulaw.begin(), mulaw.end())) +
                    "\" ! audioparse format=mulaw rate=8000 channels=1 ! rtppcmupay name=pay1 )");
  RtspTestClient client(port_);
  ASSERT_TRUE(client.connected());
  const Response describe = client.request("DESCRIBE", url("/two"));
  ASSERT_EQ(describe.status(), 200) << describe.head;
  const std::size_t first = describe.body.find("m=audio 0 RTP/AVP 8\r\n");
  const std::size_t second = describe.body.find("m=audio 0 RTP/AVP 0\r\n");
  ASSERT_NE(first, std::string::npos) << describe.body;
  ASSERT_NE(second, std::string::npos) << describe.body;
  EXPECT_LT(first, describe.body.find("a=control:stream=0"));
  EXPECT_LT(second, describe.body.find("a=control:stream=1"));

  const Response setup1 = client.request("SETUP", url("/two/stream=1"),
                                         "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n");
  ASSERT_EQ(setup1.status(), 200) << setup1.head;
  const std::string session = "Session: " + session_of(setup1) + "\r\n";
  {
    // Another client sets up only stream 1: stream 0 is not sent to it, and its end comes
    // once both streams have ended.
    RtspTestClient only_second(port_);
    const Response setup = only_second.request(
        "SETUP", url("/two/stream=1"), "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n");
    ASSERT_EQ(setup.status(), 200);
    ASSERT_EQ(
        only_second.request("PLAY", url("/two"), "Session: " + session_of(setup) + "\r\n").status(),
        200);
    const std::map<guint8, Bytes> got = read_until_byes(only_second, {3});
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(got.count(2) ? got.at(2) : Bytes(), mulaw);
  }
  const Response setup0 =
      client.request("SETUP", url("/two/stream=0"),
                     session + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  ASSERT_EQ(setup0.status(), 200) << setup0.head;
  EXPECT_EQ(session_of(setup0), session_of(setup1));
  ASSERT_EQ(client.request("PLAY", url("/two/"), session).status(), 200);
  const std::map<guint8, Bytes> got = read_until_byes(client, {1, 3});
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got.count(0) ? got.at(0) : Bytes(), audio_);
  EXPECT_EQ(got.count(2) ? got.at(2) : Bytes(), mulaw);
}

TEST_F(RtspServerTest, BoundsTheSessionsAndMediasOfAConnection) {
  RtspTestClient client(port_);
  ASSERT_TRUE(client.connected());
  const std::string tcp = "Transport: RTP/AVP/TCP;unicast\r\n";
  std::vector<std::string> sessions;
  for (int i = 0; i < 8; ++i) {
    const Response setup = client.request("SETUP", url("/test/stream=0"), tcp);
    ASSERT_EQ(setup.status(), 200) << i << setup.head;
    sessions.push_back(session_of(setup));
    // The server picks a free pair of channels for each.
    EXPECT_NE(setup.header("Transport").find("interleaved=" + std::to_string(2 * i) + "-"),
              std::string::npos)
        << setup.header("Transport");
  }
  EXPECT_EQ(client.request("SETUP", url("/test/stream=0"), tcp).status(), 503);
  EXPECT_EQ(client.request("SETUP", url("/test/stream=0"), "Session: 0000\r\n" + tcp).status(),
            454);
  // Ending one makes room for another.
  EXPECT_EQ(client.request("TEARDOWN", url("/test"), "Session: " + sessions[3] + "\r\n").status(),
            200);
  EXPECT_EQ(client.request("SETUP", url("/test/stream=0"), tcp).status(), 200);

  // In one session of another connection: a stream set up again keeps to the channels it
  // asks for, the earlier ones being given back; and eight medias at most.
  const std::string tone = "( filesrc location=\"" + dir_.path("tone.al") +
                           "\" ! audioparse format=alaw rate=8000 channels=1 ! "
                           "rtppcmapay name=pay0 )";
  for (const char *path : {"/m1", "/m2", "/m3", "/m4", "/m5", "/m6", "/m7", "/m8"})
    mount(path, tone);
  RtspTestClient one(port_);
  const std::string offer = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
  const Response first = one.request("SETUP", url("/test/stream=0"), offer);
  ASSERT_EQ(first.status(), 200);
  const std::string session = "Session: " + session_of(first) + "\r\n";
  const Response again = one.request("SETUP", url("/test/stream=0"), session + offer);
  EXPECT_NE(again.header("Transport").find("interleaved=0-1;"), std::string::npos)
      << again.header("Transport");
  for (const char *path : {"/m1/stream=0", "/m2/stream=0", "/m3/stream=0", "/m4/stream=0",
                           "/m5/stream=0", "/m6/stream=0", "/m7/stream=0"})
    EXPECT_EQ(one.request("SETUP", url(path), session + tcp).status(), 200) << path;
  EXPECT_EQ(one.request("SETUP", url("/m8/stream=0"), session + tcp).status(), 503);
}

// A client that stops reading a stream sent as fast as it comes (no timestamps, so no clock
// to wait for) holds up only its own stream: the server keeps serving others, and a TEARDOWN
// of the stalled stream, while its packets wait for room, ends it at once.
TEST_F(RtspServerTest, AClientThatStopsReadingHoldsUpOnlyItsOwnStream) {
  // More than the socket buffers and the server's queue hold together.
  std::string big(16 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = char(i * 7);
  mount("/fast", "( filesrc location=\"" + dir_.write_file("big.al", big) +
                     "\" ! audio/x-alaw, rate=(int)8000, channels=(int)1 ! "
                     "rtppcmapay name=pay0 )");
  RtspTestClient stalled(port_);
  ASSERT_TRUE(stalled.connected());
  const Response setup = stalled.request("SETUP", url("/fast/stream=0"),
                                         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  ASSERT_EQ(setup.status(), 200) << setup.head;
  const std::string session = "Session: " + session_of(setup) + "\r\n";
  ASSERT_EQ(stalled.request("PLAY", url("/fast"), session).status(), 200);
  // The stream runs; from here on the client reads nothing more.
  std::size_t received = 0;
  while (received < 64 * 1024) {
    const std::optional<Interleaved> frame = stalled.read_interleaved();
    ASSERT_TRUE(frame);
    received += frame->data.size();
  }

  // Meanwhile another client gets the whole of its stream.
  RtspTestClient other(port_);
  ASSERT_TRUE(other.connected());
  const Response other_setup = other.request("SETUP", url("/test/stream=0"),
                                             "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  ASSERT_EQ(other_setup.status(), 200);
  ASSERT_EQ(
      other.request("PLAY", url("/test"), "Session: " + session_of(other_setup) + "\r\n").status(),
      200);
  Bytes got;
  for (;;) {
    const std::optional<Interleaved> frame = other.read_interleaved();
    ASSERT_TRUE(frame);
    if (frame->channel == 1)
      break;
    got.insert(got.end(), frame->data.begin() + 12, frame->data.end());
  }
  EXPECT_EQ(got, audio_);

  // A TEARDOWN stops the stalled stream at once: its answer follows the packets that were
  // queued, and no more come after it.
  stalled.send_text("TEARDOWN " + url("/fast") + " RTSP/1.0\r\nCSeq: 9\r\n" + session + "\r\n");
  EXPECT_EQ(other.request("OPTIONS", "*").status(), 200);
  const Response teardown = stalled.read_response_after_data();
  EXPECT_EQ(teardown.status(), 200) << teardown.head;
  EXPECT_EQ(stalled.request("OPTIONS", "*").status(), 200);
}

TEST_F(RtspServerTest, AMediaThatCannotStreamIsUnavailable) {
  mount("/broken", "( audiotestsrc ! rtppcmapay name=pay0 )");
  mount("/nopay", "( audiotestsrc ! fakesink )");
  mount("/unparsable", "( nosuchelement ! rtppcmapay name=pay0 )");
  RtspTestClient client(port_);
  ASSERT_TRUE(client.connected());
  for (const char *path : {"/broken", "/nopay", "/unparsable"}) {
    EXPECT_EQ(client.request("DESCRIBE", url(path)).status(), 503) << path;
  }
  // The connection still serves.
  EXPECT_EQ(client.request("OPTIONS", "*").status(), 200);
}

TEST_F(RtspServerTest, FfprobeAndFfmpegPlayTheStreamOverTcpAndUdp) {
  // Over UDP the end of the stream reaches ffmpeg as the RTCP BYE of the media's session, sent
  // as soon as the last packet is. ffmpeg ends at the BYE it reads: when it was held up (or
  // the server, whose late packets then go out at once) and finds the BYE waiting with the
  // last packets, it reads the BYE first and leaves them. So over UDP the stream it got is
  // the whole stream or its start, each byte as sent; over TCP, where all comes in order on
  // one connection, always the whole stream.
  for (const char *transport : {"tcp", "udp"}) {
    const pmf::test::ProgramRun probe = pmf::test::run_program(
        {PMF_TEST_FFPROBE, "-hide_banner", "-loglevel", "error", "-rtsp_transport", transport,
         "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "default=nw=1",
         url("/test")},
        {});
    ASSERT_EQ(probe.exit_status, 0) << transport << probe.err;
    EXPECT_EQ(pmf::test::lines_of(probe.out),
              (std::vector<std::string>{"codec_name=pcm_alaw", "sample_rate=8000", "channels=1"}))
        << transport << probe.out;

    const std::string received = dir_.path(std::string("received-") + transport + ".al");
    const pmf::test::ProgramRun play = pmf::test::run_program(
        {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-rtsp_transport", transport, "-i",
         url("/test"), "-c:a", "copy", "-f", "alaw", "-y", received},
        {});
    ASSERT_EQ(play.exit_status, 0) << transport << play.err;
    std::ifstream in(received, std::ios::binary);
    const Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::string(transport) == "tcp") {
      EXPECT_EQ(got, audio_) << "got " << got.size() << " of " << audio_.size();
    } else {
      EXPECT_GE(got.size(), audio_.size() / 2);
      const Bytes start(audio_.begin(), audio_.begin() + std::min(got.size(), audio_.size()));
      EXPECT_EQ(got, start) << "got " << got.size() << " of " << audio_.size();
    }
  }
}

TEST_F(RtspServerTest, FfprobeIsToldAnUnmappedPathIsNotFound) {
  const pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_TEST_FFPROBE, "-hide_banner", "-rtsp_transport", "tcp", url("/other")}, {});
  EXPECT_NE(run.exit_status, 0);
  EXPECT_NE(run.err.find("404"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pmf::rtspserver::test
