// G.711 between the rtp module and ffmpeg on loopback: ffmpeg receiving what rtppcmapay and
// rtppcmupay send through udpsink (described to it by SDP) gets the source's bytes, and
// rtppcmadepay behind udpsrc gets the bytes of ffmpeg's RTP muxer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/plugins-oskel/pmf/rtp/g711_files.h"
#include "tests/plugins-oskel/pmf/udp/udp_ports.h"
#include "tests/support/pmf_test_capture.h"

namespace pmf::rtp::test {
namespace {

using pmf::udp::test::free_port_pair;
using pmf::udp::test::wait_for_udp_port;

// A file that cannot be opened reads as empty, so the callers' size checks catch it.
Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Built from iterators and not from a C string, because the audio may contain zero bytes.
std::string write_bytes(const pmf::test::TempDir &dir, const std::string &name, const Bytes &b) {
  return dir.write_file(name, std::string(b.begin(), b.end()));
}

// One row for each G.711 law. sox and ffmpeg name the same raw format differently, hence a field
// for each, and |encoding| is the RTP name that goes into both the SDP and the caps.
struct Law {
  const char *name;
  const char *sox_type;
  const char *pay;
  const char *depay;
  const char *caps;
  // Must agree with what the payloader sends, since the SDP announces it to ffmpeg.
  int pt;
  const char *encoding;
  const char *ffmpeg_format;
};

class G711FfmpegTest : public ::testing::TestWithParam<Law> {};

TEST_P(G711FfmpegTest, FfmpegReceivesThePayloadersStreamBySdp) {
  const Law &law = GetParam();
  std::string error;
  // Two seconds, of which ffmpeg keeps the first: it ends once a packet passes the second.
  const Bytes audio = sox_g711(law.sox_type, "2", &error);
  // G.711 takes one byte a sample, so 8000 Hz mono makes 8000 bytes a second.
  ASSERT_EQ(audio.size(), 16000u) << error;
  pmf::test::TempDir dir;
  const std::string source = write_bytes(dir, "source", audio);
  // A pair because RTP uses the port given here and RTCP the one after it.
  const int port = free_port_pair();
  const std::string sdp = dir.write_file(
      "stream.sdp",
      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=test\r\nc=IN IP4 127.0.0.1\r\n"
      "t=0 0\r\nm=audio " +
          std::to_string(port) + " RTP/AVP " + std::to_string(law.pt) +
          "\r\na=rtpmap:" + std::to_string(law.pt) + " " + law.encoding + "/8000\r\n");
  const std::string received = dir.path("received");
  // ffmpeg stops once it has a second of audio, or a second after the last packet.
  pmf::test::RunningProgram ffmpeg(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp",
       "-rw_timeout", "1000000", "-i", sdp, "-t", "1", "-c:a", "copy", "-f", law.ffmpeg_format,
       "-y", received},
      {});
  ASSERT_TRUE(ffmpeg.started());
  // Datagrams sent to a port nobody has bound are lost, so the pipeline must not start until
  // ffmpeg listens.
  ASSERT_TRUE(wait_for_udp_port(port, 5000)) << "ffmpeg did not bind port " << port;

  // An mtu of 172 leaves 160 bytes after the 12-byte RTP header, 20 ms of audio. Source buffers of
  // 480 bytes therefore have to be cut into three packets each. With sync=false the sink sends
  // without waiting for the clock.
  pmf::test::LaunchPipeline pipeline(
      "filesrc location=\"" + source + "\" blocksize=480 ! " + law.caps + " ! " + law.pay +
      " mtu=172 ! udpsink host=127.0.0.1 port=" + std::to_string(port) + " sync=false");
  EXPECT_EQ(pipeline.play_to_end(), "");
  const pmf::test::ProgramRun run = ffmpeg.finish(20 * G_USEC_PER_SEC);
  // A signal here would mean that ffmpeg did not end by itself within the 20 seconds.
  EXPECT_EQ(run.term_signal, 0) << run.err;
  const Bytes got = read_file(received);
  // Where ffmpeg stops depends on packet boundaries and timing, so the length may lie between one
  // second and the whole source. What did arrive must match from the very first byte, which also
  // shows that no leading packet was lost.
  ASSERT_GE(got.size(), 8000u) << run.err;
  ASSERT_LE(got.size(), audio.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), audio.begin()));
}

TEST_P(G711FfmpegTest, DepayloaderGetsFfmpegsStream) {
  const Law &law = GetParam();
  std::string error;
  const Bytes audio = sox_g711(law.sox_type, "1", &error);
  ASSERT_EQ(audio.size(), 8000u) << error;
  pmf::test::TempDir dir;
  const std::string source = write_bytes(dir, "source", audio);

  // Port 0 lets the system choose a free one. The caps are spelled out because bare datagrams do
  // not tell udpsrc what they carry, and the depayloader needs the encoding and clock rate.
  pmf::test::CapturePipeline pipeline(
      std::string("udpsrc name=src port=0 caps=\"application/x-rtp, media=(string)audio, "
                  "payload=(int)") +
      std::to_string(law.pt) + ", clock-rate=(int)8000, encoding-name=(string)" + law.encoding +
      "\" ! " + law.depay);
  // The socket is bound by this state change, so the real port can be read afterwards, and ffmpeg
  // starts once there is someone to receive.
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  gint port = 0;
  g_object_get(pipeline.element("src"), "port", &port, NULL);
  ASSERT_GT(port, 0);
  const pmf::test::ProgramRun run =
      pmf::test::run_program({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f",
                              law.ffmpeg_format, "-ar", "8000", "-ac", "1", "-i", source, "-c:a",
                              "copy", "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(port)},
                             {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  Bytes got;
  // ffmpeg has exited, but its last packets may still be on their way through the pipeline: poll
  // for up to 300 * 10 ms = 3 s.
  for (int i = 0; i < 300 && got.size() < audio.size(); ++i) {
    // buffers() returns everything captured so far, so each pass collects from the start; without
    // the clear the bytes would be counted twice.
    got.clear();
    for (const auto &b : pipeline.buffers())
      got.insert(got.end(), PMF_BUFFER_DATA(b.get()),
                 PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
    if (got.size() < audio.size())
      g_usleep(10000);
  }
  // Equality covers length as well as content, so lost, repeated or reordered packets all fail.
  EXPECT_EQ(got, audio);
}

// 8 and 0 are the static RTP payload types of PCMA and PCMU. Both tests run for each law, with its
// name as the suffix.
INSTANTIATE_TEST_SUITE_P(
    Laws, G711FfmpegTest,
    ::testing::Values(Law{"alaw", "al", "rtppcmapay", "rtppcmadepay",
                          "audio/x-alaw, channels=(int)1, rate=(int)8000", 8, "PCMA", "alaw"},
                      Law{"mulaw", "ul", "rtppcmupay", "rtppcmudepay",
                          "audio/x-mulaw, channels=(int)1, rate=(int)8000", 0, "PCMU", "mulaw"}),
    [](const ::testing::TestParamInfo<Law> &param_info) { return param_info.param.name; });

}  // namespace
}  // namespace pmf::rtp::test
