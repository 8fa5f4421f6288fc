// MPEG-4 audio as MP4A-LATM between the rtp module and ffmpeg on loopback, on AAC that ffmpeg
// writes at test time: rtpmp4adepay gets the frames of ffmpeg's RTP muxer ("-rtpflags latm",
// described by its own SDP), and ffmpeg receiving what rtpmp4apay sends (by an SDP with our
// caps' config) gets the source's frames.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "libs/pmf/codecs/adtsheader.h"
#include "tests/plugins-oskel/pmf/udp/udp_ports.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::rtp::test {
namespace {

using Bytes = std::vector<guint8>;

// Compares raw AAC frames, without their ADTS headers, on both sides of an RTP link over loopback.
// SetUp encodes a tone with ffmpeg and splits the file into frames_, the reference for both tests.
// One test has ffmpeg send to a udpsrc pipeline, the other has our pipeline send to an ffmpeg
// process. Either way the receiver must have the LATM config, carried outside the packets, and a
// bound port before the sender starts, so the config is fetched by a preliminary run first.
Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The raw frames of an ADTS stream.
std::vector<Bytes> adts_frames(const Bytes &stream) {
  // The walk ends at the first header that does not parse or the first frame that runs past the
  // end, so a cut-off tail is left out without an error. The size check comes first and the parse
  // fills h before frame_length is read; keep that order.
  std::vector<Bytes> frames;
  std::size_t pos = 0;
  pmf::codecs::AdtsHeader h;
  while (pos + pmf::codecs::kAdtsHeaderSize <= stream.size() &&
         pmf::codecs::adts_header_parse(stream.data() + pos, stream.size() - pos, &h) &&
         pos + h.frame_length <= stream.size()) {
    // frame_length counts the header too, so it marks the end of the frame and the step to the
    // next one, while header_length only moves the start of the copy.
    frames.emplace_back(stream.begin() + std::ptrdiff_t(pos + h.header_length),
                        stream.begin() + std::ptrdiff_t(pos + h.frame_length));
    pos += h.frame_length;
  }
  return frames;
}

class Mp4aFfmpegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_.path("source.aac");
    const pmf::test::ProgramRun run = pmf::test::run_program(
        {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:a", "aac", "-b:a",
         "96k", "-f", "adts", "-y", source_},
        {});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    frames_ = adts_frames(read_file(source_));
    // Two seconds at 44100 Hz are 88200 samples, about 86 AAC frames of 1024, so more than 80
    // shows that the whole file was parsed.
    ASSERT_GT(frames_.size(), 80u);
  }

  pmf::test::TempDir dir_;
  std::string source_;
  std::vector<Bytes> frames_;
};

// The frames must arrive complete, in order and unchanged, since got is compared with frames_ as a
// whole.
TEST_F(Mp4aFfmpegTest, DepayloaderGetsTheFramesOfFfmpegsLatmStream) {
  // ffmpeg's SDP for the stream gives the config (a first run to a port nobody reads).
  const std::string sdp = dir_.path("ffmpeg.sdp");
  // Only the SDP file matters here, so a tenth of a second of audio is enough.
  const pmf::test::ProgramRun described =
      pmf::test::run_program({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "aac",
                              "-i", source_, "-t", "0.1", "-c:a", "copy", "-f", "rtp", "-rtpflags",
                              "latm", "-sdp_file", sdp, "rtp://127.0.0.1:9"},
                             {});
  ASSERT_EQ(described.exit_status, 0) << described.err;
  const Bytes text = read_file(sdp);
  std::smatch match;
  const std::string sdp_text(text.begin(), text.end());
  ASSERT_TRUE(std::regex_search(sdp_text, match, std::regex("config=([0-9a-fA-F]+)"))) << sdp_text;
  // The capture group holds the hex digits alone. With cpresent=0 the packets carry no config, so
  // the depayloader depends on getting this one through its caps.
  const std::string config = match[1];

  pmf::test::CapturePipeline pipeline(
      "udpsrc name=src port=0 caps=\"application/x-rtp, media=(string)audio, "
      "clock-rate=(int)44100, encoding-name=(string)MP4A-LATM, cpresent=(string)0, "
      "config=(string)" +
      config + "\" ! rtpmp4adepay");
  // The pipeline must be running before ffmpeg sends, as datagrams to an unbound port are lost.
  // Port 0 lets the system choose, and the chosen number can be read back only after this state
  // change.
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  gint port = 0;
  g_object_get(pipeline.element("src"), "port", &port, NULL);
  ASSERT_GT(port, 0);
  // The -re option sends at playing speed, so the run takes about two seconds and does not flood
  // the socket.
  const pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-re", "-f", "aac", "-i", source_,
       "-c:a", "copy", "-f", "rtp", "-rtpflags", "latm", "rtp://127.0.0.1:" + std::to_string(port)},
      {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::vector<Bytes> got;
  // ffmpeg may exit before the last packets are through the pipeline, so this polls up to 300
  // times, 10 ms apart, about 3 seconds. The list is rebuilt on each pass because buffers() is
  // read from its start again.
  for (int i = 0; i < 300 && got.size() < frames_.size(); ++i) {
    got.clear();
    for (const auto &b : pipeline.buffers())
      got.emplace_back(PMF_BUFFER_DATA(b.get()),
                       PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
    if (got.size() < frames_.size())
      g_usleep(10000);
  }
  EXPECT_EQ(got, frames_);
  // The output caps carry the stream's AudioSpecificConfig: AAC LC, 44.1 kHz, stereo.
  const auto buffers = pipeline.buffers();
  ASSERT_FALSE(buffers.empty());
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(buffers[0].get()), 0);
  PmfBuffer *codec_data = pmf_value_get_buffer(pmf_structure_get_value(s, "codec_data"));
  ASSERT_NE(codec_data, nullptr);
  // In bits 00010 0100 0010 000: object type 2, frequency index 4, channel configuration 2.
  EXPECT_EQ(
      Bytes(PMF_BUFFER_DATA(codec_data), PMF_BUFFER_DATA(codec_data) + PMF_BUFFER_SIZE(codec_data)),
      (Bytes{0x12, 0x10}));
}

TEST_F(Mp4aFfmpegTest, FfmpegReceivesThePayloadersStreamBySdp) {
  // This pipeline sends nothing over the network; prerolling into a fakesink is enough to
  // negotiate the payloader's caps, from which the SDP is written.
  pmf::test::LaunchPipeline probe("filesrc location=\"" + source_ +
                                  "\" ! aacparse ! rtpmp4apay name=pay pt=97 ! fakesink name=sink");
  ASSERT_TRUE(probe.preroll());
  ObjectRef<PmfPad> src(kAdopt, pmf_element_get_static_pad(probe.element("pay"), "src"));
  CapsRef caps(kAdopt, pmf_pad_get_negotiated_caps(src.get()));
  ASSERT_TRUE(caps);
  // The string belongs to the caps, so the reference above has to live until the SDP has been
  // written.
  const gchar *config = pmf_structure_get_string(pmf_caps_get_structure(caps.get(), 0), "config");
  ASSERT_TRUE(config);
  // Follows from the rate and channel count SetUp encodes. Changing those means changing this
  // string, the rtpmap line below, and the caps and codec_data in the other test.
  EXPECT_STREQ(config, "400024203fc0");
  // ffmpeg listens for RTCP on the port after the RTP one, so two neighbouring ports are needed.
  const int port = pmf::udp::test::free_port_pair();
  const std::string sdp =
      dir_.write_file("stream.sdp",
                      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=test\r\nc=IN IP4 127.0.0.1\r\n"
                      "t=0 0\r\nm=audio " +
                          std::to_string(port) +
                          " RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/44100/2\r\na=fmtp:97 "
                          "profile-level-id=30;cpresent=0;config=" +
                          config + "\r\n");
  pmf_element_set_state(probe.pipeline(), PMF_STATE_NULL);
  const std::string received = dir_.path("received.aac");
  // The frame limit lets ffmpeg finish by itself once it has them all, as a UDP stream has no end
  // it could detect.
  pmf::test::RunningProgram ffmpeg(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp",
       "-i", sdp, "-frames:a", std::to_string(frames_.size()), "-c:a", "copy", "-f", "adts", "-y",
       received},
      {});
  ASSERT_TRUE(ffmpeg.started());
  // Sending waits for the bind, because the first packets would otherwise be lost and the
  // comparison of all frames would fail.
  ASSERT_TRUE(pmf::udp::test::wait_for_udp_port(port, 5000)) << "ffmpeg did not bind " << port;
  // The payload type 97 must agree with the SDP, and sync=true paces the packets by the clock.
  pmf::test::LaunchPipeline pipeline("filesrc location=\"" + source_ +
                                     "\" ! aacparse ! rtpmp4apay pt=97 ! udpsink host=127.0.0.1 "
                                     "sync=true port=" +
                                     std::to_string(port) + " name=sink");
  EXPECT_EQ(pipeline.play_to_end(), "");
  const pmf::test::ProgramRun run = ffmpeg.finish(20 * G_USEC_PER_SEC);
  // A nonzero signal means that ffmpeg was ended from outside and did not stop at its frame limit.
  EXPECT_EQ(run.term_signal, 0) << run.err;
  EXPECT_EQ(adts_frames(read_file(received)), frames_) << run.err;
}

}  // namespace
}  // namespace pmf::rtp::test
