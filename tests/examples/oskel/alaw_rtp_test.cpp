// The A-law RTP pair on loopback, as a user runs them: together they exchange the tone with
// RTCP both ways, and ffmpeg hears the sender's tone through an SDP file.

#include "tests/plugins-oskel/pmf/udp/udp_ports.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

using pmf::test::ProgramRun;
using pmf::test::RunningProgram;

std::string example(const std::string &name) {
  return std::string(PMF_EXAMPLES_DIR) + "/" + name;
}

std::string program(const char *name) {
  gchar *path = g_find_program_in_path(name);
  std::string result = path ? path : "";
  g_free(path);
  return result;
}

int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

std::vector<int16_t> samples(const std::string &bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// The zero-crossing frequencies of the tenths of a second of |s| (at |rate|) that are loud
// throughout (gaps of silence, where a stream stalled, do not count).
std::vector<double> loud_frequencies(const std::vector<int16_t> &s, int rate) {
  const size_t window = rate / 10;
  std::vector<double> found;
  for (size_t at = 0; at + window <= s.size(); at += window) {
    bool loud = true;
    int crossings = 0;
    for (size_t i = at; i < at + window; i += 40) {
      int16_t peak = 0;
      for (size_t k = i; k < i + 40; ++k)
        peak = std::max<int16_t>(peak, std::abs(s[k]));
      loud = loud && peak > 1000;
    }
    for (size_t i = at + 1; i < at + window; ++i)
      if ((s[i - 1] < 0) != (s[i] < 0))
        ++crossings;
    if (loud)
      found.push_back(crossings / 2.0 * rate / double(window));
  }
  return found;
}

// The median of the loud tenths' frequencies.
double frequency(const std::vector<int16_t> &s, int rate) {
  std::vector<double> found = loud_frequencies(s, rate);
  if (found.empty())
    return 0;
  std::sort(found.begin(), found.end());
  return found[found.size() / 2];
}

TEST(AlawRtp, SenderAndReceiverExchangeTheToneAndRtcp) {
  RunningProgram receiver({example("alaw-rtp-receiver-demo")}, {});
  ASSERT_TRUE(receiver.started());
  ASSERT_TRUE(receiver.wait_for_output("starting receiver pipeline\n", 30 * G_USEC_PER_SEC));
  RunningProgram sender({example("alaw-rtp-sender-demo")}, {});
  ASSERT_TRUE(sender.started());
  // RTCP goes out every few seconds: the receiver hears of the sender, and the sender's
  // statistics come to hold the receiver's report.
  EXPECT_TRUE(receiver.wait_for_output("got RTCP from session 0, SSRC ", 30 * G_USEC_PER_SEC))
      << receiver.output();
  EXPECT_TRUE(receiver.wait_for_output("is-sender=(boolean)true", 30 * G_USEC_PER_SEC))
      << receiver.output();
  EXPECT_TRUE(sender.wait_for_output("have-rb=(boolean)true", 30 * G_USEC_PER_SEC))
      << sender.output();
  // The statistics are printed every few seconds, a banner over each round; the receiver's
  // report may already be in the first.
  EXPECT_TRUE(
      sender.wait_for_output("***********************************\n", 30 * G_USEC_PER_SEC, 2))
      << sender.output();
  sender.send_signal(SIGINT);
  receiver.send_signal(SIGINT);
  const ProgramRun sent = sender.finish(10 * G_USEC_PER_SEC);
  const ProgramRun received = receiver.finish(10 * G_USEC_PER_SEC);
  EXPECT_EQ(count(received.out, "new payload on pad: recv_rtp_src_0_"), 1) << received.out;
  EXPECT_GE(count(sent.out, "***********************************\n"), 2) << sent.out;
  EXPECT_GE(count(sent.out, "source stats: application/x-rtp-source-stats, "), 2);
}

TEST(AlawRtp, FfmpegHearsTheSendersTone) {
  pmf::test::TempDir dir;
  const std::string sdp =
      dir.write_file("alaw.sdp",
                     "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=alaw\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                     "m=audio 5002 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n");
  const std::string ffmpeg = program("ffmpeg");
  ASSERT_FALSE(ffmpeg.empty());
  RunningProgram listener({ffmpeg, "-v", "error", "-protocol_whitelist", "file,udp,rtp", "-i", sdp,
                           "-t", "2", "-f", "s16le", "-ac", "1", "-ar", "8000", "-"},
                          {});
  ASSERT_TRUE(pmf::udp::test::wait_for_udp_port(5002, 10000)) << "ffmpeg does not listen";
  RunningProgram sender({example("alaw-rtp-sender-demo")}, {});
  const ProgramRun heard = listener.finish(30 * G_USEC_PER_SEC);
  sender.send_signal(SIGINT);
  sender.finish(10 * G_USEC_PER_SEC);
  ASSERT_EQ(heard.exit_status, 0) << heard.err;
  const std::vector<int16_t> s = samples(heard.out);
  ASSERT_GE(s.size(), 8000u);
  EXPECT_NEAR(frequency(s, 8000), 440.0, 5.0);
}

}  // namespace
