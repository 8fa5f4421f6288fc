// sdpdemux on what ffmpeg's RTP muxer sends on loopback, described by the SDP file ffmpeg
// writes: the depayloaded bytes are the source's, and ffmpeg's closing BYE ends the stream.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/plugins-oskel/pmf/rtp/g711_files.h"
#include "tests/plugins-oskel/pmf/udp/udp_ports.h"
#include "tests/support/pmf_test_capture.h"

namespace pmf::sdp::test {
namespace {

using pmf::rtp::test::Bytes;

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr guint32 kSenderSsrc = 0x12345678;

// ffmpeg sending the A-law file |source| as RTP from SSRC kSenderSsrc to |port| (RTCP on the
// next), writing the SDP to |sdp|.
pmf::test::ProgramRun ffmpeg_send(const std::string &source, int port, const std::string &sdp) {
  return pmf::test::run_program({PMF_TEST_FFMPEG,
                                 "-hide_banner",
                                 "-loglevel",
                                 "error",
                                 "-re",
                                 "-f",
                                 "alaw",
                                 "-ar",
                                 "8000",
                                 "-ac",
                                 "1",
                                 "-i",
                                 source,
                                 "-c:a",
                                 "copy",
                                 "-f",
                                 "rtp",
                                 "-ssrc",
                                 std::to_string(kSenderSsrc),
                                 "-sdp_file",
                                 sdp,
                                 "rtp://127.0.0.1:" + std::to_string(port)},
                                {});
}

// An RTCP compound of an empty receiver report and a BYE of |ssrc|, sent to |port|.
void send_bye(int port, guint32 ssrc) {
  const guint8 packet[] = {0x80,
                           201,
                           0,
                           1,
                           0xde,
                           0xad,
                           0xbe,
                           0xef,
                           0x81,
                           203,
                           0,
                           1,
                           guint8(ssrc >> 24),
                           guint8(ssrc >> 16),
                           guint8(ssrc >> 8),
                           guint8(ssrc)};
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(guint16(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
            ssize_t(sizeof packet));
  close(fd);
}

// ffmpeg does not say BYE: the test says it for ffmpeg's sender, or the timeout ends the
// stream once the data stopped.
struct Ending {
  const char *name;
  const char *timeout;
  bool bye;
};

class SdpDemuxFfmpeg : public ::testing::TestWithParam<Ending> {};

TEST_P(SdpDemuxFfmpeg, PcmaStreamArrivesWholeAndEnds) {
  const Ending &ending = GetParam();
  std::string error;
  const Bytes audio = pmf::rtp::test::sox_g711("al", "1", &error);
  ASSERT_EQ(audio.size(), 8000u) << error;
  pmf::test::TempDir dir;
  const std::string source = dir.write_file("source", std::string(audio.begin(), audio.end()));
  const int port = pmf::udp::test::free_port_pair();
  // ffmpeg describes the stream once (to nobody listening yet), then sends it for real.
  const std::string sdp = dir.path("stream.sdp");
  const std::string tiny = dir.write_file("tiny", std::string(80, '\x55'));
  pmf::test::ProgramRun describe = ffmpeg_send(tiny, port, sdp);
  ASSERT_EQ(describe.exit_status, 0) << describe.err;
  ASSERT_NE(read_text(sdp).find("RTP/AVP 8"), std::string::npos) << read_text(sdp);

  pmf::test::CapturePipeline pipeline(
      "filesrc location=\"" + sdp + "\" ! sdpdemux timeout=" + ending.timeout + " ! rtppcmadepay");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(pmf::udp::test::wait_for_udp_port(port, 5000));
  ASSERT_TRUE(pmf::udp::test::wait_for_udp_port(port + 1, 5000));
  const pmf::test::ProgramRun run = ffmpeg_send(source, port, sdp);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  if (ending.bye)
    send_bye(port + 1, kSenderSsrc);
  EXPECT_EQ(pipeline.play_to_end(), "");
  Bytes got;
  for (const auto &b : pipeline.buffers())
    got.insert(got.end(), PMF_BUFFER_DATA(b.get()),
               PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
  EXPECT_EQ(got, audio);
}

INSTANTIATE_TEST_SUITE_P(Endings, SdpDemuxFfmpeg,
                         ::testing::Values(Ending{"Bye", "0", true},
                                           Ending{"Timeout", "500000", false}),
                         [](const ::testing::TestParamInfo<Ending> &info) {
                           return std::string(info.param.name);
                         });

TEST(SdpDemuxErrors, StreamThatNeverComesIsAnErrorAfterTheTimeout) {
  const int port = pmf::udp::test::free_port_pair();
  pmf::test::TempDir dir;
  const std::string sdp =
      dir.write_file("stream.sdp",
                     "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=silent\r\nc=IN IP4 127.0.0.1\r\n"
                     "t=0 0\r\nm=audio " +
                         std::to_string(port) + " RTP/AVP 8\r\n");
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + sdp +
                                      "\" ! sdpdemux timeout=300000 ! fakesink");
  const std::string error = pipeline.play_to_end();
  EXPECT_NE(error.find("Could not receive any UDP packets for 0.3000 seconds"), std::string::npos)
      << error;
}

TEST(SdpDemuxErrors, TextThatIsNoSdpIsAnError) {
  pmf::test::TempDir dir;
  const std::string sdp = dir.write_file("stream.sdp", "<html>not a description</html>\n");
  pmf::test::LaunchPipeline pipeline("filesrc location=\"" + sdp + "\" ! sdpdemux ! fakesink");
  EXPECT_EQ(pipeline.play_to_end().rfind("Could not parse SDP message.", 0), 0u);
}

}  // namespace
}  // namespace pmf::sdp::test
