// sdpdemux on what ffmpeg's RTP muxer sends on loopback, described by the SDP file ffmpeg
// writes (A-law, and H.264 with its parameter sets in the description): the depayloaded bytes
// are the source's, and a BYE from the sender or the timeout ends the stream.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "plugins-oskel/pmf/rtp/h264_rtp.h"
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

// ffmpeg sending |input| (input options and file) in real time as RTP from SSRC kSenderSsrc to
// |port| (RTCP on the next), writing the SDP to |sdp|; |limit| goes before the output.
pmf::test::ProgramRun ffmpeg_send(const std::vector<std::string> &input, int port,
                                  const std::string &sdp,
                                  const std::vector<std::string> &limit = {}) {
  std::vector<std::string> argv = {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-re"};
  argv.insert(argv.end(), input.begin(), input.end());
  argv.insert(argv.end(), limit.begin(), limit.end());
  for (const char *arg : {"-c", "copy", "-f", "rtp", "-ssrc"})
    argv.push_back(arg);
  argv.push_back(std::to_string(kSenderSsrc));
  argv.push_back("-sdp_file");
  argv.push_back(sdp);
  argv.push_back("rtp://127.0.0.1:" + std::to_string(port));
  return pmf::test::run_program(argv, {});
}

std::vector<std::string> alaw_input(const std::string &source) {
  return {"-f", "alaw", "-ar", "8000", "-ac", "1", "-i", source};
}

// Plays the description |sdp| through sdpdemux into |depayloader| while ffmpeg sends |input|;
// what the pipeline captured, once the stream ended (the test's BYE for ffmpeg's sender when
// |bye|, else sdpdemux's |timeout|).
Bytes receive(const std::string &sdp, const std::vector<std::string> &input, int port,
              const std::string &depayloader, const std::string &timeout, bool bye) {
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + sdp +
                                      "\" ! sdpdemux timeout=" + timeout + " ! " + depayloader);
  EXPECT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(pmf::udp::test::wait_for_udp_port(port, 5000));
  EXPECT_TRUE(pmf::udp::test::wait_for_udp_port(port + 1, 5000));
  const pmf::test::ProgramRun run = ffmpeg_send(input, port, sdp);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  if (bye)
    send_bye(port + 1, kSenderSsrc);
  EXPECT_EQ(pipeline.play_to_end(), "");
  const std::string got = pipeline.bytes();
  return Bytes(got.begin(), got.end());
}

// ffmpeg does not say BYE: the test says it for ffmpeg's sender, or the timeout ends the
// stream once the data stopped. The timeout also counts from the start, before ffmpeg's first
// packet: it leaves ffmpeg time to start on a loaded machine.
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
  pmf::test::ProgramRun describe = ffmpeg_send(alaw_input(tiny), port, sdp);
  ASSERT_EQ(describe.exit_status, 0) << describe.err;
  ASSERT_NE(read_text(sdp).find("RTP/AVP 8"), std::string::npos) << read_text(sdp);
  EXPECT_EQ(receive(sdp, alaw_input(source), port, "rtppcmadepay", ending.timeout, ending.bye),
            audio);
}

INSTANTIATE_TEST_SUITE_P(Endings, SdpDemuxFfmpeg,
                         ::testing::Values(Ending{"Bye", "0", true},
                                           Ending{"Timeout", "2000000", false}),
                         [](const ::testing::TestParamInfo<Ending> &info) {
                           return std::string(info.param.name);
                         });

std::vector<Bytes> nal_units(const Bytes &stream) {
  std::vector<Bytes> out;
  for (pmf::rtp::NalUnit u : pmf::rtp::split_annexb(stream))
    out.emplace_back(u.begin(), u.end());
  return out;
}

TEST(SdpDemuxH264, DynamicPayloadTypeGetsItsCapsFromRtpmapAndFmtp) {
  pmf::test::TempDir dir;
  const std::string source = dir.path("source.h264");
  // One second at 25 frames, a key frame every 10, in slices: units large enough to be cut.
  const pmf::test::ProgramRun encode =
      pmf::test::run_program({PMF_TEST_FFMPEG,
                              "-hide_banner",
                              "-loglevel",
                              "error",
                              "-f",
                              "lavfi",
                              "-i",
                              "testsrc=size=320x240:rate=25:duration=1",
                              "-c:v",
                              "libx264",
                              "-g",
                              "10",
                              "-slices",
                              "2",
                              "-pix_fmt",
                              "yuv420p",
                              "-f",
                              "h264",
                              "-y",
                              source},
                             {});
  ASSERT_EQ(encode.exit_status, 0) << encode.err;
  const std::string bytes = read_text(source);
  const std::vector<Bytes> units = nal_units(Bytes(bytes.begin(), bytes.end()));
  ASSERT_GT(units.size(), 25u);
  const int port = pmf::udp::test::free_port_pair();
  const std::string sdp = dir.path("stream.sdp");
  const std::vector<std::string> input = {"-f", "h264", "-i", source};
  pmf::test::ProgramRun describe = ffmpeg_send(input, port, sdp, {"-frames:v", "1"});
  ASSERT_EQ(describe.exit_status, 0) << describe.err;
  const std::string description = read_text(sdp);
  ASSERT_NE(description.find("a=rtpmap:96 H264/90000"), std::string::npos) << description;
  ASSERT_NE(description.find("sprop-parameter-sets="), std::string::npos) << description;

  const std::vector<Bytes> got = nal_units(receive(sdp, input, port, "rtph264depay", "0", true));
  // The depayloader may put the description's parameter sets first.
  ASSERT_GE(got.size(), units.size());
  EXPECT_EQ(std::vector<Bytes>(got.end() - std::ptrdiff_t(units.size()), got.end()), units);
}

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
