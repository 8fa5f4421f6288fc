// pmfrtpbin against ffmpeg's RTP muxer on loopback: A-law that ffmpeg sends, with its sender
// reports, comes out of the bin and rtppcmadepay byte for byte; the bin's receiver reports
// name ffmpeg's SSRC with no loss and its highest sequence number, and ffmpeg's BYE ends the
// source.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "plugins-oskel/pmf/pmfrtpmanager/rtcp_packet.h"
#include "tests/plugins-oskel/pmf/udp/udp_ports.h"
#include "tests/plugins-oskel/pmf/udp/udp_socket.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::pmfrtpmanager::test {
namespace {

using Bytes = std::vector<guint8>;
using pmf::udp::test::LoopbackSocket;

constexpr guint32 kFfmpegSsrc = 12345678;
constexpr int kFirstSeq = 65000;  // the sequence wraps during the stream

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PmfRtpBinFfmpegTest, FfmpegsPcmaAndSenderReportsThroughTheBinAndOurReceiverReports) {
  pmf::test::TempDir dir;
  const std::string source = dir.path("tone.al");
  // Four seconds: ffmpeg sends in real time, long enough for our first receiver report.
  const pmf::test::ProgramRun made =
      pmf::test::run_program({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                              "-i", "sine=frequency=440:sample_rate=8000:duration=4", "-c:a",
                              "pcm_alaw", "-f", "alaw", "-y", source},
                             {});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const Bytes audio = read_file(source);
  ASSERT_EQ(audio.size(), 32000u);

  const int port = pmf::udp::test::free_port_pair();
  LoopbackSocket reports;  // where the bin sends its RTCP
  pmf::test::CapturePipeline pipeline(
      "pmfrtpbin name=rtpbin udpsrc port=" + std::to_string(port) +
      " caps=\"application/x-rtp, media=(string)audio, clock-rate=(int)8000, "
      "encoding-name=(string)PCMA\" ! rtpbin.recv_rtp_sink_0 udpsrc port=" +
      std::to_string(port + 1) +
      " ! rtpbin.recv_rtcp_sink_0 rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 sync=false "
      "async=false port=" +
      std::to_string(reports.port()) + " rtpbin.recv_rtp_src_0_" + std::to_string(kFfmpegSsrc) +
      "_8 ! rtppcmadepay");
  std::atomic<guint> active{0};
  std::atomic<guint> bye{0};
  auto remember = +[](PmfElement *, guint, guint ssrc, gpointer data) noexcept {
    static_cast<std::atomic<guint> *>(data)->store(ssrc);
  };
  g_signal_connect(pipeline.element("rtpbin"), "on-ssrc-active", G_CALLBACK(remember), &active);
  g_signal_connect(pipeline.element("rtpbin"), "on-bye-ssrc", G_CALLBACK(remember), &bye);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(pmf::udp::test::wait_for_udp_port(port + 1, 5000));

  pmf::test::RunningProgram ffmpeg({PMF_TEST_FFMPEG,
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
                                    std::to_string(kFfmpegSsrc),
                                    "-seq",
                                    std::to_string(kFirstSeq),
                                    "-rtpflags",
                                    "send_bye",
                                    "rtp://127.0.0.1:" + std::to_string(port)},
                                   {});
  ASSERT_TRUE(ffmpeg.started());

  // Our receiver reports while ffmpeg sends: the block about ffmpeg's SSRC.
  std::optional<ReportBlock> block;
  const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(8 * G_USEC_PER_SEC);
  while (!block && g_get_monotonic_time() < end) {
    Bytes datagram;
    if (!reports.receive(&datagram, 200))
      continue;
    const auto compound = parse_rtcp_compound(datagram.data(), datagram.size());
    ASSERT_TRUE(compound);
    ASSERT_FALSE(compound->sdes.empty());
    for (const auto &report : compound->reports)
      for (const auto &b : report.blocks)
        if (b.ssrc == kFfmpegSsrc)
          block = b;
  }
  const pmf::test::ProgramRun run = ffmpeg.finish(20 * G_USEC_PER_SEC);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  ASSERT_TRUE(block) << "no receiver report named ffmpeg's SSRC";
  EXPECT_EQ(block->packets_lost, 0);
  EXPECT_EQ(block->fraction_lost, 0);
  EXPECT_GE(block->ext_highest_seq, guint32(kFirstSeq));
  // The reported highest number is that of a packet ffmpeg sent (32000 bytes in packets of at
  // least 160 bytes: at most 200 of them).
  EXPECT_LT(block->ext_highest_seq, guint32(kFirstSeq) + 200);
  EXPECT_NE(block->lsr, 0u) << "ffmpeg's sender report was not taken into account";
  EXPECT_EQ(active.load(), kFfmpegSsrc);

  Bytes got;
  for (int i = 0; i < 300 && got.size() < audio.size(); ++i) {
    got.clear();
    for (const auto &b : pipeline.buffers())
      got.insert(got.end(), PMF_BUFFER_DATA(b.get()),
                 PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
    if (got.size() < audio.size())
      g_usleep(10000);
  }
  EXPECT_EQ(got, audio);
  for (int i = 0; i < pmf::test::bound_count(200) && bye.load() == 0; ++i)
    g_usleep(10000);
  EXPECT_EQ(bye.load(), kFfmpegSsrc);
}

}  // namespace
}  // namespace pmf::pmfrtpmanager::test
