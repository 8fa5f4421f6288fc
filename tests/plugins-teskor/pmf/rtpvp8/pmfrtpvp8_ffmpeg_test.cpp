// rtpvp8depay behind udpsrc, fed by ffmpeg's RTP muxer on loopback: the frames of a file
// vpxenc writes come out whole.
#include <gtest/gtest.h>

#include "tests/plugins-teskor/pmf/rtpvp8/vp8_files.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"

namespace pmf::rtpvp8::test {
namespace {

// ffmpeg acts as an independent sender: its packets, not those of rtpvp8pay, have to be put
// together into the frames vpxenc wrote.
TEST(RtpVp8FfmpegTest, DepayloaderGivesTheFramesFfmpegSends) {
  std::string error;
  pmf::test::TempDir dir;
  const std::vector<Bytes> frames = vpxenc_frames(2, 10, "320x240", &error);
  ASSERT_EQ(frames.size(), 10u) << error;
  // The same frames in an IVF file for ffmpeg.
  const std::string file = dir.write_file("in.ivf", ivf_file(frames, 320, 240));

  // Port 0 lets the system pick a free port. Datagrams carry no caps, so they are spelled out
  // here, with the payload type ffmpeg is given below.
  pmf::test::CapturePipeline pipeline(
      "udpsrc name=src port=0 caps=\"application/x-rtp, media=(string)video, payload=(int)96, "
      "clock-rate=(int)90000, encoding-name=(string)VP8-DRAFT-IETF-01\" ! rtpvp8depay");
  // The socket must be open before ffmpeg starts, because UDP does not send lost datagrams again.
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  gint port = 0;
  g_object_get(pipeline.element("src"), "port", &port, NULL);
  ASSERT_GT(port, 0);
  // With "-c:v copy" the frames are not encoded again, so they can be compared byte for byte.
  const pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-i", file, "-c:v", "copy", "-f",
       "rtp", "-payload_type", "96", "rtp://127.0.0.1:" + std::to_string(port)},
      {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // ffmpeg may exit before the last datagrams are through the pipeline, so this polls every 10 ms.
  // Running out of turns is reported by the size check below.
  for (int i = 0; i < pmf::test::bound_count(300) && pipeline.buffers().size() < frames.size(); ++i)
    g_usleep(10000);
  const auto out = pipeline.buffers();
  ASSERT_EQ(out.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    PmfBuffer *b = out[i].get();
    EXPECT_EQ(Bytes(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b)), frames[i]) << i;
  }
}

}  // namespace
}  // namespace pmf::rtpvp8::test
