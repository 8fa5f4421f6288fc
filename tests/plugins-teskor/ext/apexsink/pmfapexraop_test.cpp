// The RAOP connection against the fake receiver: its requests (CSeq, SDP, the key wrapped
// with OAEP opening the frames), frames of both generations, volume and flush texts, the jack
// table and the status codes of failures; and the reply parser on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins-teskor/ext/apexsink/pmfapexraop.h"
#include "plugins-teskor/ext/apexsink/raop_reply.h"
#include "tests/plugins-teskor/ext/apexsink/apex_test_keys.h"
#include "tests/support/pmf_raop_receiver.h"
#include "tests/support/pmf_test_net.h"

namespace pmf::apex::test {
namespace {

using pmf::test::RaopReceiver;

// A connection to |receiver|, closed and freed at the end.
class Connection {
 public:
  // Makes the record without connecting, so a test can still set fields such as the user agent
  // before it calls pmf_apexraop_connect. The port is narrowed to 16 bits, which holds any TCP
  // port.
  Connection(const RaopReceiver &receiver, PmfApExGeneration generation,
             PmfApExTransportProtocol protocol, const char *host = "127.0.0.1")
      : con_(pmf_apexraop_new(host, guint16(receiver.port()), generation, protocol)) {}
  // Close comes first because free ends the record's life. VolumeAndFlushTexts has already closed
  // by hand when this runs, so a second close must do no harm. The tests declare the receiver
  // before the connection, so the receiver is still alive here.
  ~Connection() {
    pmf_apexraop_close(con_);
    pmf_apexraop_free(con_);
  }
  PmfApExRAOP *get() const { return con_; }

 private:
  // Owned by this object alone and freed in the destructor; get() only lends it.
  PmfApExRAOP *con_;
};

// Interleaved 16-bit stereo samples: a ramp that differs in every byte.
std::string samples(std::size_t bytes, int seed) {
  // The shift term moves each block of 256 bytes on by one, so neighbouring blocks differ: with
  // seed 1, byte 0 is 13, byte 1 is 20 and byte 256 is 14. A lost, repeated or swapped block
  // therefore shows up in a comparison.
  std::string out(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i)
    out[i] = char((i * 7 + std::size_t(seed) * 13 + (i >> 8)) & 0xFF);
  return out;
}

TEST(RaopConnection, ConnectAnnouncesSetsUpAndRecords) {
  RaopReceiver receiver(test_keys().private_key(), {});
  Connection con(receiver, PMF_APEX_GENERATION_ONE, PMF_APEX_TCP);
  ASSERT_EQ(pmf_apexraop_connect(con.get()), PMF_RTSP_STS_OK);
  const std::vector<pmf::test::RaopRequest> requests = receiver.requests();
  // An ASSERT, since the lines below index all three requests.
  ASSERT_EQ(requests.size(), 3u);
  const char *methods[] = {"ANNOUNCE", "SETUP", "RECORD"};
  const std::string path = con.get()->url_abspath;
  // The path is a random-looking decimal number, so only its length and its digits are checked
  // here; the same text must then come back in the request lines and in the SDP origin.
  EXPECT_GE(path.size(), 1u);
  EXPECT_LE(path.size(), 15u);
  EXPECT_EQ(path.find_first_not_of("0123456789"), std::string::npos);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].method, methods[i]);
    // rfind with position 0 can match only at the start, so a result of 0 means that the head
    // begins with this text.
    EXPECT_EQ(requests[i].head.rfind(
                  std::string(methods[i]) + " rtsp://127.0.0.1/" + path + " RTSP/1.0\r\n", 0),
              0u)
        << requests[i].head;
    EXPECT_EQ(requests[i].header("CSeq"), std::to_string(i + 1));
    EXPECT_EQ(requests[i].header("Client-Instance").size(), 16u);
    EXPECT_EQ(requests[i].header("User-Agent"), PMF_APEX_RAOP_USER_AGENT);
  }
  EXPECT_EQ(requests[0].header("Content-Type"), "application/sdp");
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(requests[0].body.size()));
  // 22 characters is the base64 length of 16 bytes, 24, less the two padding signs.
  EXPECT_EQ(requests[0].header("Apple-Challenge").size(), 22u);
  const std::string &sdp = requests[0].body;
  // The comparison stops right after "a=rsaaeskey:" because the wrapped key that follows differs
  // from run to run. The 4096 in the fmtp line is the number of stereo frames in a packet, and
  // matches the 16384 bytes (4096 * 4) that generation one writes at a time.
  EXPECT_EQ(
      sdp.rfind("v=0\r\no=iTunes " + path +
                    " 0 IN IP4 127.0.0.1\r\ns=iTunes\r\n"
                    "c=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 0 RTP/AVP 96\r\n"
                    "a=rtpmap:96 AppleLossless\r\na=fmtp:96 4096 0 16 40 10 14 2 255 0 0 44100\r\n"
                    "a=rsaaeskey:",
                0),
      0u)
      << sdp;
  EXPECT_NE(sdp.find("\r\na=aesiv:"), std::string::npos);
  EXPECT_EQ(requests[1].header("Transport"), "RTP/AVP/TCP;unicast;interleaved=0-1;mode=record");
  EXPECT_EQ(requests[2].header("Session"), "DEADBEEF");
  EXPECT_EQ(requests[2].header("Range"), "npt=0-");
  EXPECT_EQ(requests[2].header("RTP-Info"), "seq=0;rtptime=0");
  // The receiver's private key opens the wrapped session key: the record's key and IV.
  std::string key, iv;
  ASSERT_TRUE(receiver.session_key(&key, &iv));
  // The length is given explicitly: the key is raw bytes, may hold a zero and has no terminator.
  EXPECT_EQ(key, std::string(reinterpret_cast<char *>(con.get()->aes_ky), 16));
  EXPECT_EQ(iv, std::string(reinterpret_cast<char *>(con.get()->aes_iv), 16));
}

TEST(RaopConnection, VolumeAndFlushTexts) {
  RaopReceiver receiver(test_keys().private_key(), {});
  Connection con(receiver, PMF_APEX_GENERATION_ONE, PMF_APEX_TCP);
  ASSERT_EQ(pmf_apexraop_connect(con.get()), PMF_RTSP_STS_OK);
  struct Case {
    guint volume;
    const char *text;
  };
  // The percentage maps linearly to -144..0 and loses its fraction towards zero: 75 gives -144 +
  // 108 = -36, while 1 gives -142.56 and so -142. The order of the rows is the order of the
  // requests compared below.
  const Case cases[] = {{75, "volume: -36.000000\r\n\r\n"},
                        {1, "volume: -142.000000\r\n\r\n"},
                        {100, "volume: 0.000000\r\n\r\n"},
                        {0, "volume: -144.000000\r\n\r\n"}};
  for (const Case &c : cases)
    EXPECT_EQ(pmf_apexraop_set_volume(con.get(), c.volume), PMF_RTSP_STS_OK);
  EXPECT_EQ(pmf_apexraop_flush(con.get()), PMF_RTSP_STS_OK);
  const std::vector<pmf::test::RaopRequest> requests = receiver.requests();
  // Three requests from connecting, four volumes and one flush.
  ASSERT_EQ(requests.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) {
    // The volumes follow the three requests of the handshake, so case 0 is request 3 and carries
    // CSeq 4.
    const pmf::test::RaopRequest &r = requests[3 + i];
    EXPECT_EQ(r.method, "SET_PARAMETER");
    EXPECT_EQ(r.header("CSeq"), std::to_string(4 + i));
    EXPECT_EQ(r.header("Session"), "DEADBEEF");
    EXPECT_EQ(r.header("Content-Type"), "text/parameters");
    EXPECT_EQ(r.body, cases[i].text);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  }
  EXPECT_EQ(requests[7].method, "FLUSH");
  // Generation one never advances the numbers.
  EXPECT_EQ(requests[7].header("RTP-Info"), "seq=0;rtptime=0");
  // Closed by hand so that the TEARDOWN can be looked at while the receiver lives. The test waits
  // for the ninth request, as the receiver may record it a little after close returns.
  pmf_apexraop_close(con.get());
  ASSERT_TRUE(receiver.wait_for_requests(9, 5 * G_USEC_PER_SEC));
  EXPECT_EQ(receiver.requests()[8].method, "TEARDOWN");
  EXPECT_EQ(receiver.requests()[8].header("Session"), "DEADBEEF");
}

TEST(RaopConnection, GenerationOneFramesOpenWithTheSessionKey) {
  RaopReceiver receiver(test_keys().private_key(), {});
  Connection con(receiver, PMF_APEX_GENERATION_ONE, PMF_APEX_TCP);
  ASSERT_EQ(pmf_apexraop_connect(con.get()), PMF_RTSP_STS_OK);
  std::string audio = samples(16384, 1);
  // One full packet: 4096 stereo frames of 4 bytes. The return value counts audio bytes taken, not
  // the larger number of bytes on the wire.
  EXPECT_EQ(pmf_apexraop_write(con.get(), audio.data(), guint(audio.size())), 16384u);
  // A write of nothing returns 0 and still sends a frame, which is checked as frames[1] below.
  EXPECT_EQ(pmf_apexraop_write(con.get(), nullptr, 0), 0u);
  // A full frame is 16 header bytes, 3 bytes of Apple Lossless header and 16384 of audio, 16403 in
  // all; the empty one is 16 + 3 = 19.
  ASSERT_TRUE(receiver.wait_for_data(16403 + 19, 5 * G_USEC_PER_SEC));
  const std::vector<std::string> frames = pmf::test::raop_split_interleaved(receiver.data());
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(frames[0].size(), 16403u);
  // '$', channel 0, then a big-endian length that leaves out these first four bytes: 0x400F is
  // 16399, or 16403 - 4. The empty frame has 0x000F, 15, in the same place. The explicit size of 6
  // keeps the zero bytes in the string.
  EXPECT_EQ(frames[0].substr(0, 6), std::string("\x24\x00\x40\x0F\xF0\xFF", 6));
  EXPECT_EQ(frames[0].substr(6, 10), std::string(10, '\0'));
  // The empty frame: its header and the clear Apple Lossless header.
  EXPECT_EQ(frames[1], std::string("\x24\x00\x00\x0F\xF0\xFF", 6) + std::string(10, '\0') +
                           std::string("\x20\x00\x02", 3));
  std::string key, iv;
  ASSERT_TRUE(receiver.session_key(&key, &iv));
  // 16 is the header size to skip in each frame. Getting the input back exactly proves both the
  // encryption and the byte order of the samples.
  EXPECT_EQ(pmf::test::raop_frames_audio({frames[0]}, 16, key, iv), audio);
  // Encrypted: the first block of the area is not the clear one.
  EXPECT_NE(frames[0].substr(16, 3), std::string("\x20\x00\x02", 3));
}

TEST(RaopConnection, GenerationTwoFramesOverUdpCountSequenceAndTime) {
  RaopReceiver::Script script;
  script.udp = true;
  RaopReceiver receiver(test_keys().private_key(), script);
  Connection con(receiver, PMF_APEX_GENERATION_TWO, PMF_APEX_UDP);
  ASSERT_EQ(pmf_apexraop_connect(con.get()), PMF_RTSP_STS_OK);
  // Generation two announces 352 stereo frames in a packet, hence the 1408-byte writes below (352
  // * 4).
  EXPECT_NE(receiver.requests()[0].body.find("a=fmtp:96 352 0 16 40 10 14 2 255 0 0 44100\r\n"),
            std::string::npos);
  // Set just below the 16-bit limit so that three writes cross it: 65534, 65535, 0. The timestamp
  // is a separate count that goes on through 1000, 1352 and 1704.
  con.get()->rtp_seq_num = 65534;
  con.get()->rtp_timestamp = 1000;
  std::string audio;
  for (int i = 0; i < 3; ++i) {
    const std::string frame = samples(1408, i);
    audio += frame;
    EXPECT_EQ(pmf_apexraop_write(con.get(), const_cast<char *>(frame.data()), 1408), 1408u);
  }
  // A frame here is 12 header bytes, 3 of Apple Lossless header and 1408 of audio: 1423.
  ASSERT_TRUE(receiver.wait_for_data(3 * 1423, 5 * G_USEC_PER_SEC));
  const std::vector<std::string> datagrams = receiver.datagrams();
  ASSERT_EQ(datagrams.size(), 3u);
  const guint16 seqs[] = {65534, 65535, 0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(datagrams[i].size(), 1423u);
    const auto *d = reinterpret_cast<const guchar *>(datagrams[i].data());
    // RTP version 2 in the top two bits, with no padding, extension or contributing sources.
    EXPECT_EQ(d[0], 0x80);
    // The marker only on the first frame the process sends.
    EXPECT_EQ(d[1], i == 0 ? 0xE0 : 0x60);
    // Sequence number and timestamp are both big-endian, and are put together by hand so that the
    // check does not depend on the host's byte order.
    EXPECT_EQ(guint16(d[2] << 8 | d[3]), seqs[i]);
    EXPECT_EQ(guint32(d[4]) << 24 | guint32(d[5]) << 16 | guint32(d[6]) << 8 | d[7],
              1000u + 352u * guint(i));
    // The bytes of 0xDEADBEEF, lowest first; the same digits are the session id the receiver hands
    // out.
    EXPECT_EQ(datagrams[i].substr(8, 4), "\xEF\xBE\xAD\xDE");
  }
  std::string key, iv;
  ASSERT_TRUE(receiver.session_key(&key, &iv));
  EXPECT_EQ(pmf::test::raop_frames_audio(datagrams, 12, key, iv), audio);
  // A flush after 40000 frames from zero.
  con.get()->rtp_seq_num = 39999;
  con.get()->rtp_timestamp = 39999u * 352u;
  std::string frame = samples(1408, 9);
  pmf_apexraop_write(con.get(), frame.data(), 1408);
  EXPECT_EQ(pmf_apexraop_flush(con.get()), PMF_RTSP_STS_OK);
  EXPECT_EQ(receiver.requests().back().header("RTP-Info"), "seq=40000;rtptime=14080000");
}

TEST(RaopConnection, JackStateFromTheAnnounceReply) {
  struct Case {
    const char *line;
    PmfApExJackStatus status;
    PmfApExJackType type;
  };
  // A header with an unknown word gives UNDEFINED for that word alone, so "optical" leaves the
  // status connected. A reply with no such header at all counts as disconnected, not as undefined.
  const Case cases[] = {
      {"Audio-Jack-Status: connected; type=digital", PMF_APEX_JACK_STATUS_CONNECTED,
       PMF_APEX_JACK_TYPE_DIGITAL},
      {"Audio-Jack-Status: disconnected; type=analog", PMF_APEX_JACK_STATUS_DISCONNECTED,
       PMF_APEX_JACK_TYPE_ANALOG},
      {"Audio-Jack-Status: connected; type=optical", PMF_APEX_JACK_STATUS_CONNECTED,
       PMF_APEX_JACK_TYPE_UNDEFINED},
      {"Audio-Jack-Status: unplugged", PMF_APEX_JACK_STATUS_UNDEFINED,
       PMF_APEX_JACK_TYPE_UNDEFINED},
      {"", PMF_APEX_JACK_STATUS_DISCONNECTED, PMF_APEX_JACK_TYPE_UNDEFINED},
  };
  for (const Case &c : cases) {
    // A fresh receiver and connection for each row, since the jack state is taken from the replies
    // while connecting.
    RaopReceiver::Script script;
    script.jack_line = c.line;
    RaopReceiver receiver(test_keys().private_key(), script);
    Connection con(receiver, PMF_APEX_GENERATION_ONE, PMF_APEX_TCP);
    ASSERT_EQ(pmf_apexraop_connect(con.get()), PMF_RTSP_STS_OK) << c.line;
    EXPECT_EQ(pmf_apexraop_get_jackstatus(con.get()), c.status) << c.line;
    EXPECT_EQ(pmf_apexraop_get_jacktype(con.get()), c.type) << c.line;
  }
  // The getters accept a null connection and answer with fixed defaults.
  EXPECT_EQ(pmf_apexraop_get_jackstatus(nullptr), PMF_APEX_JACK_STATUS_UNDEFINED);
  EXPECT_EQ(pmf_apexraop_get_jacktype(nullptr), PMF_APEX_JACK_TYPE_UNDEFINED);
  EXPECT_EQ(pmf_apexraop_get_generation(nullptr), PMF_APEX_GENERATION_ONE);
  EXPECT_EQ(pmf_apexraop_get_transport_protocol(nullptr), PMF_APEX_TCP);
}

TEST(RaopConnection, FailuresGiveTheirStatusCodes) {
  struct Case {
    const char *what;
    RaopReceiver::Script script;
    PmfApExTransportProtocol protocol;
    PmfRTSPStatusCode expected;
    // How many requests reach the receiver before connecting gives up, which tells the step that
    // failed: 1 is ANNOUNCE, 2 SETUP and 3 RECORD.
    std::size_t requests;
  };
  // Starts from the default script and applies one change, so that each row differs from a working
  // receiver in a single point.
  auto script = [](auto change) {
    RaopReceiver::Script s;
    change(s);
    return s;
  };
  // A refusal passes the receiver's own code through, silence becomes GONE, and a SETUP reply
  // without its session or port becomes PRECONDITION_FAILED. The unknown transport is reported
  // after all three requests have gone out.
  const Case cases[] = {
      {"refused announce", script([](auto &s) { s.status["ANNOUNCE"] = 403; }), PMF_APEX_TCP,
       PmfRTSPStatusCode(403), 1},
      {"silent announce", script([](auto &s) { s.silent.insert("ANNOUNCE"); }), PMF_APEX_TCP,
       PMF_RTSP_STS_GONE, 1},
      {"silent record", script([](auto &s) { s.silent.insert("RECORD"); }), PMF_APEX_TCP,
       PMF_RTSP_STS_GONE, 3},
      {"no session", script([](auto &s) { s.session = false; }), PMF_APEX_TCP,
       PMF_RTSP_STS_PRECONDITION_FAILED, 2},
      {"no server port", script([](auto &s) { s.server_port = false; }), PMF_APEX_TCP,
       PMF_RTSP_STS_PRECONDITION_FAILED, 2},
      {"refused record", script([](auto &s) { s.status["RECORD"] = 453; }), PMF_APEX_TCP,
       PmfRTSPStatusCode(453), 3},
      {"unknown transport", {}, PmfApExTransportProtocol(7), PMF_RTSP_STS_METHOD_NOT_ALLOWED, 3},
  };
  for (const Case &c : cases) {
    RaopReceiver receiver(test_keys().private_key(), c.script);
    Connection con(receiver, PMF_APEX_GENERATION_ONE, c.protocol);
    EXPECT_EQ(pmf_apexraop_connect(con.get()), c.expected) << c.what;
    EXPECT_EQ(receiver.requests().size(), c.requests) << c.what;
  }
  // Nobody listening, and a host that does not resolve.
  for (const char *host : {"127.0.0.1", "no-such-receiver.invalid"}) {
    // Handled without the Connection class, which needs a live receiver to take its port from. The
    // .invalid domain is reserved and never resolves.
    PmfApExRAOP *con = pmf_apexraop_new(host, guint16(pmf::test::free_tcp_port()),
                                        PMF_APEX_GENERATION_ONE, PMF_APEX_TCP);
    EXPECT_EQ(pmf_apexraop_connect(con), PMF_RTSP_STS_DESTINATION_UNREACHABLE) << host;
    // Closing must also work after a connect that never got through.
    pmf_apexraop_close(con);
    pmf_apexraop_free(con);
  }
}

TEST(RaopConnection, OverlongRepliesAreReadWithinTheirBounds) {
  RaopReceiver::Script script;
  // Longer than the 127 characters that are kept of a header word; the connection goes on with the
  // shortened id and sends that back in RECORD.
  script.session_id = std::string(300, 'S');
  RaopReceiver receiver(test_keys().private_key(), script);
  Connection con(receiver, PMF_APEX_GENERATION_ONE, PMF_APEX_TCP);
  ASSERT_EQ(pmf_apexraop_connect(con.get()), PMF_RTSP_STS_OK);
  EXPECT_EQ(receiver.requests()[2].header("Session"), std::string(127, 'S'));

  // A reply longer than the buffer: its first 1023 bytes are the reply.
  RaopReceiver::Script long_script;
  long_script.extra_line = "X-Padding: " + std::string(3000, 'p');
  RaopReceiver long_receiver(test_keys().private_key(), long_script);
  Connection long_con(long_receiver, PMF_APEX_GENERATION_ONE, PMF_APEX_TCP);
  // The rest of ANNOUNCE's reply is what SETUP reads next: no status there.
  EXPECT_EQ(pmf_apexraop_connect(long_con.get()), PMF_RTSP_STS_INVALID);
  // The leftover bytes can end connect before the receiver has read SETUP, so the test has to wait
  // for it.
  EXPECT_TRUE(long_receiver.wait_for_requests(2, 5 * G_USEC_PER_SEC));
  EXPECT_EQ(long_receiver.requests()[1].method, "SETUP");
}

TEST(RaopConnection, LongHostAndUserAgentGoOutWhole) {
  RaopReceiver receiver(test_keys().private_key(), {});
  const std::string agent(3000, 'a');
  Connection con(receiver, PMF_APEX_GENERATION_ONE, PMF_APEX_TCP);
  // Set before connecting, as the three handshake requests already carry it.
  pmf_apexraop_set_useragent(con.get(), agent.c_str());
  // The getter hands out a copy that the caller frees.
  gchar *read = pmf_apexraop_get_useragent(con.get());
  EXPECT_EQ(read, agent);
  g_free(read);
  ASSERT_EQ(pmf_apexraop_connect(con.get()), PMF_RTSP_STS_OK);
  const std::vector<pmf::test::RaopRequest> requests = receiver.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const pmf::test::RaopRequest &r : requests)
    EXPECT_EQ(r.header("User-Agent"), agent);
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(requests[0].body.size()));
}

TEST(RaopConnection, ThePublishedKeyWrapsByDefault) {
  // Called for its side effect: the first use sets the environment variable. Run alone without
  // this line, the test would build a string from a null g_getenv result.
  test_keys();
  const std::string file = g_getenv(PMF_APEX_RSA_PUBLIC_KEY_FILE_ENV);
  g_unsetenv(PMF_APEX_RSA_PUBLIC_KEY_FILE_ENV);
  RaopReceiver receiver(test_keys().private_key(), {});
  Connection con(receiver, PMF_APEX_GENERATION_ONE, PMF_APEX_TCP);
  // EXPECT and not ASSERT, so that a failure still reaches the next line and puts the variable
  // back for the tests that follow.
  EXPECT_EQ(pmf_apexraop_connect(con.get()), PMF_RTSP_STS_OK);
  g_setenv(PMF_APEX_RSA_PUBLIC_KEY_FILE_ENV, file.c_str(), TRUE);
  const std::string sdp = receiver.requests()[0].body;
  const std::size_t at = sdp.find("a=rsaaeskey:");
  ASSERT_NE(at, std::string::npos);
  // 256 bytes wrapped under the 2048-bit modulus: 342 characters without padding.
  EXPECT_EQ(sdp.find("\r\n", at) - at - 12, 342u);
  // Not our test key: the fake cannot open it.
  std::string key, iv;
  // The connection above succeeded all the same: the fake answers the requests whether or not it
  // can open the key.
  EXPECT_FALSE(receiver.session_key(&key, &iv));
}

TEST(RaopReply, StatusWordsAndJack) {
  EXPECT_EQ(reply_status("RTSP/1.0 200 OK\r\n"), 200);
  EXPECT_EQ(reply_status("  RTSP/1.0   453 Not Enough\r\n"), 453);
  EXPECT_EQ(reply_status("RTSP/1.0 OK\r\n"), std::nullopt);
  EXPECT_EQ(reply_status(""), std::nullopt);
  // Twenty digits come back as nine nines, a value that still fits a 32-bit int.
  EXPECT_EQ(reply_status("RTSP/1.0 99999999999999999999"), 999999999);
  // Of two headers with the same name the last one counts; a name with no word after it gives
  // nothing.
  EXPECT_EQ(header_word("Session: A\r\nSession: B\r\n", "Session"), "B");
  EXPECT_EQ(header_word("Session:", "Session"), std::nullopt);
  EXPECT_EQ(header_word("Session: " + std::string(500, 'z'), "Session"), std::string(127, 'z'));
  // The number ends at the first character that is not a digit. 70000 is over the 16-bit port
  // limit and is refused rather than cut down.
  EXPECT_EQ(server_port("Transport: x;server_port=6000;control_port=6001"), 6000u);
  EXPECT_EQ(server_port("server_port=70000"), std::nullopt);
  EXPECT_EQ(server_port("server_port=;"), std::nullopt);
  // The state to start from: what the reply does not mention keeps these values, as the type does
  // in the last case below.
  const JackState start{PMF_APEX_JACK_STATUS_DISCONNECTED, PMF_APEX_JACK_TYPE_UNDEFINED};
  const JackState digital =
      jack_state("RTSP/1.0 200 OK\r\nAudio-Jack-Status: connected; type=digital\r\n\r\n", start);
  EXPECT_EQ(digital.status, PMF_APEX_JACK_STATUS_CONNECTED);
  EXPECT_EQ(digital.type, PMF_APEX_JACK_TYPE_DIGITAL);
  // A "type=" before the header is not the jack's.
  const JackState before = jack_state("X: type=analog\r\nAudio-Jack-Status: connected;\r\n", start);
  EXPECT_EQ(before.status, PMF_APEX_JACK_STATUS_CONNECTED);
  EXPECT_EQ(before.type, PMF_APEX_JACK_TYPE_UNDEFINED);
}

}  // namespace
}  // namespace pmf::apex::test
