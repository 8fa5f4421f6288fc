// H.264 between the rtp module and ffmpeg on loopback, on a stream x264 (through ffmpeg's
// libx264) writes at test time: ffmpeg receiving what rtph264pay sends (described to it by
// SDP with our caps' parameter sets) gets the source's NAL units, rtph264depay gets those of
// ffmpeg's RTP muxer, and our payloader into our depayloader keeps them at a small MTU.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "plugins-oskel/pmf/rtp/h264_rtp.h"
#include "tests/plugins-oskel/pmf/udp/udp_ports.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::rtp::test {
namespace {

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<Bytes> nal_units(const Bytes &stream) {
  std::vector<Bytes> out;
  for (NalUnit u : split_annexb(stream))
    out.emplace_back(u.begin(), u.end());
  return out;
}

Bytes captured(const pmf::test::CapturePipeline &pipeline) {
  Bytes got;
  for (const auto &b : pipeline.buffers())
    got.insert(got.end(), PMF_BUFFER_DATA(b.get()),
               PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
  return got;
}

class H264FfmpegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_.path("source.h264");
    // Two seconds at 25 frames, a key frame every 10 and B frames, in slices.
    const pmf::test::ProgramRun run =
        pmf::test::run_program({PMF_TEST_FFMPEG,
                                "-hide_banner",
                                "-loglevel",
                                "error",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc=size=320x240:rate=25:duration=2",
                                "-c:v",
                                "libx264",
                                "-g",
                                "10",
                                "-bf",
                                "2",
                                "-slices",
                                "2",
                                "-pix_fmt",
                                "yuv420p",
                                "-f",
                                "h264",
                                "-y",
                                source_},
                               {});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    units_ = nal_units(read_file(source_));
    ASSERT_GT(units_.size(), 50u);
  }

  pmf::test::TempDir dir_;
  std::string source_;
  std::vector<Bytes> units_;
};

TEST_F(H264FfmpegTest, OurPayloaderIntoOurDepayloaderKeepsEveryUnit) {
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + source_ +
                                      "\" ! h264parse ! rtph264pay mtu=300 ! rtph264depay");
  EXPECT_EQ(pipeline.play_to_end(), "");
  const auto got = nal_units(captured(pipeline));
  // The depayloader may put the caps' parameter sets first.
  ASSERT_GE(got.size(), units_.size());
  EXPECT_EQ(std::vector<Bytes>(got.end() - std::ptrdiff_t(units_.size()), got.end()), units_);
  const auto buffers = pipeline.buffers();
  EXPECT_EQ(buffers.size(), 50u);  // one access unit per frame
}

TEST_F(H264FfmpegTest, FfmpegReceivesThePayloadersStreamBySdp) {
  const int port = pmf::udp::test::free_port_pair();
  // The caps' parameter sets go into the SDP, as an RTSP server would put them.
  pmf::test::LaunchPipeline probe(
      "filesrc location=\"" + source_ +
      "\" ! h264parse ! rtph264pay name=pay pt=96 ! fakesink name=sink");
  ASSERT_TRUE(probe.preroll());
  ObjectRef<PmfPad> src(kAdopt, pmf_element_get_static_pad(probe.element("pay"), "src"));
  CapsRef caps(kAdopt, pmf_pad_get_negotiated_caps(src.get()));
  ASSERT_TRUE(caps);
  const PmfStructure *s = pmf_caps_get_structure(caps.get(), 0);
  const gchar *sprop = pmf_structure_get_string(s, "sprop-parameter-sets");
  const gchar *profile = pmf_structure_get_string(s, "profile-level-id");
  ASSERT_TRUE(sprop && profile);
  EXPECT_EQ(parse_sprop_parameter_sets(sprop),
            (std::vector<Bytes>{units_[0], units_[1]}));  // x264's SPS and PPS
  pmf_element_set_state(probe.pipeline(), PMF_STATE_NULL);

  const std::string sdp =
      dir_.write_file("stream.sdp",
                      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=test\r\nc=IN IP4 127.0.0.1\r\n"
                      "t=0 0\r\nm=video " +
                          std::to_string(port) +
                          " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;"
                          "profile-level-id=" +
                          profile + ";sprop-parameter-sets=" + sprop + "\r\n");
  const std::string received = dir_.path("received.h264");
  pmf::test::RunningProgram ffmpeg(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp",
       "-i", sdp, "-frames:v", "50", "-c:v", "copy", "-f", "h264", "-y", received},
      {});
  ASSERT_TRUE(ffmpeg.started());
  ASSERT_TRUE(pmf::udp::test::wait_for_udp_port(port, 5000)) << "ffmpeg did not bind " << port;
  // Paced by the clock (sync), so that ffmpeg's socket keeps up; ffmpeg stops after the
  // source's 50 frames.
  pmf::test::LaunchPipeline pipeline("filesrc location=\"" + source_ +
                                     "\" ! h264parse ! rtph264pay pt=96 mtu=1200 ! udpsink "
                                     "host=127.0.0.1 port=" +
                                     std::to_string(port) + " sync=true name=sink");
  EXPECT_EQ(pipeline.play_to_end(), "");
  const pmf::test::ProgramRun run = ffmpeg.finish(20 * G_USEC_PER_SEC);
  EXPECT_EQ(run.term_signal, 0) << run.err;
  const auto got = nal_units(read_file(received));
  ASSERT_GE(got.size(), units_.size()) << run.err;
  EXPECT_EQ(std::vector<Bytes>(got.end() - std::ptrdiff_t(units_.size()), got.end()), units_);
}

TEST_F(H264FfmpegTest, DepayloaderGetsFfmpegsStream) {
  pmf::test::CapturePipeline pipeline(
      "udpsrc name=src port=0 caps=\"application/x-rtp, media=(string)video, "
      "clock-rate=(int)90000, encoding-name=(string)H264\" ! rtph264depay");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  gint port = 0;
  g_object_get(pipeline.element("src"), "port", &port, NULL);
  ASSERT_GT(port, 0);
  // In real time: a burst of 50 frames would overrun the socket.
  const pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-re", "-f", "h264", "-i", source_,
       "-c:v", "copy", "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(port)},
      {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::vector<Bytes> got;
  for (int i = 0; i < pmf::test::bound_count(300) && got.size() < units_.size(); ++i) {
    got = nal_units(captured(pipeline));
    if (got.size() < units_.size())
      g_usleep(10000);
  }
  EXPECT_EQ(got, units_);
}

}  // namespace
}  // namespace pmf::rtp::test
