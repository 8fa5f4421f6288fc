// vorbisdec on oggenc's files cut into packets: samples equal to oggdec's within one 16-bit step,
// counts against ffprobe, times from granule positions, the comment header's tags, headers from
// the caps, conversion and latency queries, and damaged packets.
#include <gtest/gtest.h>
#include <pmf/base/pmfdecodeerrors.h>

#include <cmath>

#include "plugins-vellam/ext/vorbis/vorbiscommon.h"
#include "tests/plugins-vellam/ext/vorbis/media.h"
#include "tests/support/pmf_test_decoder_queries.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_ogg.h"

namespace pmf::vorbis::test {
namespace {

using pmf::test::buffer_of_packet;
using pmf::test::Bytes;
using pmf::test::Packet;
using pmf::test::read_ogg_packets;
using pmf::test::write_ogg_packets;

// Runs vorbisdec on the packets of a freshly encoded file and compares the result with oggdec and
// ffprobe, then tries other ways in: headers from the caps, audio without headers, damaged audio
// and a cut header. The fixture makes the file and splits it into packets before each test, so a
// test may alter its packets freely. Packets 0 to 2 are the three Vorbis headers and audio starts
// at 3, which the index arithmetic below relies on.
class VorbisDecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = make_vorbis_file(dir_);
    packets_ = read_ogg_packets(file_);
    ASSERT_GT(packets_.size(), 10u);
  }
  // Pushes |packets| into |dec| and returns the samples it put out.
  std::vector<float> decode(pmf::test::CheckedElement &dec, std::size_t from = 0) {
    // A failed push is reported with EXPECT since ASSERT can't be used in a function that returns
    // a value; the loop then goes on with the next packet.
    for (std::size_t i = from; i < packets_.size(); i++)
      EXPECT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets_[i])), PMF_FLOW_OK) << i;
    std::vector<float> samples;
    for (PmfBuffer *b : dec.output()) {
      const auto *f = reinterpret_cast<const float *>(PMF_BUFFER_DATA(b));
      // The samples stay interleaved, left then right, so the result holds two floats for each
      // moment of the tone.
      samples.insert(samples.end(), f, f + PMF_BUFFER_SIZE(b) / sizeof(float));
    }
    return samples;
  }
  // Counts the warnings popped from the element and releases the reference held on each message.
  int warnings(pmf::test::CheckedElement &dec) {
    const auto messages = dec.pop_messages(PMF_MESSAGE_WARNING);
    for (PmfMessage *m : messages)
      pmf_message_unref(m);
    return int(messages.size());
  }

  pmf::test::TempDir dir_;
  std::string file_;
  std::vector<Packet> packets_;
};

TEST_F(VorbisDecTest, DecodesAsOggdecWithTimesFromGranulePositions) {
  pmf::test::CheckedElement dec("vorbisdec");
  const std::vector<float> samples = decode(dec);

  const std::string raw = dir_.path("ref.raw");
  // Raw output without a WAV header: 16-bit, little-endian, signed, which is what the byte
  // arithmetic below expects.
  pmf::test::run_tool({"oggdec", "-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", raw, file_});
  const Bytes ref = pmf::test::read_file(raw);
  ASSERT_EQ(samples.size(), ref.size() / 2);
  int most = 0;
  for (std::size_t i = 0; i < samples.size(); i++) {
    // Low byte first; the cast restores the sign, so bytes FF FF give 65535 and then -1.
    const int want = gint16(ref[2 * i] | ref[2 * i + 1] << 8);
    // Full scale needs the clamp: 1.0 becomes 32768, one more than a 16-bit sample can hold.
    const int got = int(CLAMP(std::lrint(samples[i] * 32768.0f), -32768L, 32767L));
    most = std::max(most, std::abs(got - want));
  }
  EXPECT_LE(most, 1);
  // ffprobe counts the duration in sample periods, not in single values, so the stereo total is
  // halved.
  EXPECT_EQ(std::to_string(samples.size() / 2),
            pmf::test::ffprobe_entry(file_, "a", "stream=duration_ts"));

  const auto out = dec.output();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 0u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[0]));
  // Each time is worked out from the running count of stereo samples, not by adding durations, so
  // rounding can't build up: after 44100 of them, or 352800 bytes, the next buffer must start at
  // one second.
  guint64 at = 0;
  for (PmfBuffer *b : out) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), samples_to_time(gint64(at), 44100));
    at += PMF_BUFFER_SIZE(b) / 8;
  }
  gchar *caps = pmf_caps_to_string(PMF_BUFFER_CAPS(out[0]));
  EXPECT_STREQ(caps,
               "audio/x-raw-float, rate=(int)44100, channels=(int)2, endianness=(int)1234, "
               "width=(int)32");
  g_free(caps);

  // The comment header's tags.
  const auto tags = dec.pop_messages(PMF_MESSAGE_TAG);
  ASSERT_EQ(tags.size(), 1u);
  PmfTagList *list = nullptr;
  pmf_message_parse_tag(tags[0], &list);
  gchar *title = nullptr;
  EXPECT_TRUE(pmf_tag_list_get_string(list, PMF_TAG_TITLE, &title));
  EXPECT_STREQ(title, "A Title");
  g_free(title);
  pmf_tag_list_free(list);
  for (PmfMessage *m : tags)
    pmf_message_unref(m);
}

TEST_F(VorbisDecTest, TakesItsHeadersFromTheCaps) {
  // The test pads keep every element's output in one list: the reference goes first.
  std::vector<float> want;
  {
    pmf::test::CheckedElement reference("vorbisdec");
    want = decode(reference);
  }

  pmf::test::CheckedElement dec("vorbisdec");
  std::vector<PmfBuffer *> headers;
  for (int i = 0; i < 3; i++)
    headers.push_back(buffer_of_packet(packets_[std::size_t(i)]));
  // The caps need references of their own to the headers, as the test drops its own right after.
  PmfCaps *caps = caps_with_headers(44100, 2, headers);
  for (PmfBuffer *h : headers)
    pmf_buffer_unref(h);
  ASSERT_TRUE(pmf_pad_set_caps(dec.src(), caps));
  pmf_caps_unref(caps);
  // The headers again in band change nothing.
  EXPECT_EQ(decode(dec), want);
}

// Samples of 44.1 kHz stereo float: 8 bytes each. Before the headers only the same format
// converts; latency is upstream's.
TEST_F(VorbisDecTest, ConvertsBetweenSamplesBytesAndTimeOnceItKnowsTheFormat) {
  pmf::test::CheckedElement dec("vorbisdec");
  // Without a sample rate, samples can't be turned into time, so the query has to fail.
  EXPECT_EQ(pmf::test::query_convert(dec.element(), PMF_FORMAT_DEFAULT, 44100, PMF_FORMAT_TIME),
            std::nullopt);
  pmf::test::expect_conversions(dec.element(), {{PMF_FORMAT_BYTES, 80, PMF_FORMAT_BYTES, 80}});
  // The three headers alone must settle the format; no audio has been pushed when the conversions
  // are asked for.
  for (std::size_t i = 0; i < 3; i++)
    ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets_[i])), PMF_FLOW_OK);
  // Half a second is 22050 samples, or 176400 bytes. 3528 bytes are 441 samples, or 10 ms, and 7
  // bytes more don't make another sample, so the count rounds down. The unknown value -1 stays -1.
  pmf::test::expect_conversions(
      dec.element(), {
                         {PMF_FORMAT_DEFAULT, 44100, PMF_FORMAT_TIME, gint64(PMF_SECOND)},
                         {PMF_FORMAT_TIME, 500 * PMF_MSECOND, PMF_FORMAT_DEFAULT, 22050},
                         {PMF_FORMAT_TIME, 500 * PMF_MSECOND, PMF_FORMAT_BYTES, 22050 * 8},
                         {PMF_FORMAT_BYTES, 8 * 441, PMF_FORMAT_TIME, 10 * PMF_MSECOND},
                         {PMF_FORMAT_BYTES, 8 * 441 + 7, PMF_FORMAT_DEFAULT, 441},
                         {PMF_FORMAT_DEFAULT, -1, PMF_FORMAT_TIME, -1},
                     });
  EXPECT_EQ(pmf::test::query_convert(dec.element(), PMF_FORMAT_PERCENT, 5, PMF_FORMAT_TIME),
            std::nullopt);
  pmf::test::expect_latency_of_upstream(dec.element(), dec.src());
}

TEST_F(VorbisDecTest, WarnsOfAudioBeforeItsHeadersUntilARunOfThemEndsTheStream) {
  pmf::test::CheckedElement dec("vorbisdec");
  // Pushes one packet fewer than the limit: each is accepted and leaves one warning. The packet
  // after the loop completes the run and turns the result into an error.
  for (int i = 1; i < PMF_DECODE_ERROR_RUN_DEFAULT_MAX; i++)
    EXPECT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets_[std::size_t(3 + i)])), PMF_FLOW_OK)
        << i;
  EXPECT_EQ(warnings(dec), PMF_DECODE_ERROR_RUN_DEFAULT_MAX - 1);
  EXPECT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets_[3])), PMF_FLOW_ERROR);
  EXPECT_EQ(dec.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)));
}

TEST_F(VorbisDecTest, DecodesDamagedAudioPacketsWithoutFailing) {
  // libvorbis takes what it can of a damaged packet: the stream goes on.
  for (std::size_t i = 3; i < packets_.size(); i++) {
    // Starts at byte 1, as the lowest bit of byte 0 marks a packet as audio or header and must
    // survive.
    for (std::size_t j = 1; j < packets_[i].data.size(); j += 3)
      packets_[i].data[j] ^= 0x5A;
    // Every fourth packet is also cut short: 30 bytes become 11. The added 1 keeps even a tiny
    // packet from ending up empty.
    if (i % 4 == 0)
      packets_[i].data.resize(packets_[i].data.size() / 3 + 1);
  }
  pmf::test::CheckedElement dec("vorbisdec");
  decode(dec);
  EXPECT_FALSE(dec.output().empty());
  // An error domain of 0 means that no error was posted.
  EXPECT_EQ(dec.first_error().first, 0u);
}

TEST_F(VorbisDecTest, RefusesABrokenHeader) {
  pmf::test::CheckedElement dec("vorbisdec");
  Packet broken = packets_[0];
  // Ten bytes keep the packet type and the "vorbis" signature, 7 bytes together, but end inside
  // the version field that follows.
  broken.data.resize(10);
  EXPECT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(broken)), PMF_FLOW_ERROR);
  EXPECT_EQ(dec.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)));
}

}  // namespace
}  // namespace pmf::vorbis::test
