// "rtpxqtdepay" between test pads on packets built from the QuickTime RTP payload format's
// public description, carrying the H.264 samples and avcC of a file ffmpeg writes (read back
// with libavformat): the samples come out whole with their sync flags and times, the caps from
// the description; a sample that lost a packet is dropped; unreadable payloads are warned of.
#include <gtest/gtest.h>
#include <pmf/pmf.h>
#include <pmf/rtp/pmfrtpbuffer.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

#include "plugins-oskel/pmf/isomp4/xqtpayload.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::isomp4::test {
namespace {

using pmf::test::Bytes;

struct Movie {
  Bytes avcc;
  std::vector<std::pair<Bytes, bool>> samples;  // with their key flags
};

Movie make_movie() {
  pmf::test::TempDir dir;
  const std::string path = dir.path("movie.mp4");
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "25",
                              "-c:v", "libx264", "-g", "10", "-bf", "0", path});
  Movie movie;
  AVFormatContext *format = nullptr;
  EXPECT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
  if (format == nullptr)
    return movie;
  const AVCodecParameters *par = format->streams[0]->codecpar;
  movie.avcc.assign(par->extradata, par->extradata + par->extradata_size);
  AVPacket *packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    movie.samples.push_back(
        {Bytes(packet->data, packet->data + packet->size), (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return movie;
}

void put_be(Bytes *out, guint64 value, int bytes) {
  for (int i = bytes - 1; i >= 0; i--)
    out->push_back(guint8(value >> (8 * i)));
}

// An "avc1" sample description of a 64x48 picture with |avcc|.
Bytes avc1_entry(const Bytes &avcc) {
  Bytes body(6, 0);
  put_be(&body, 1, 2);  // data reference
  body.resize(body.size() + 16, 0);
  put_be(&body, 64, 2);
  put_be(&body, 48, 2);
  put_be(&body, 0x00480000, 4);
  put_be(&body, 0x00480000, 4);
  put_be(&body, 0, 4);
  put_be(&body, 1, 2);
  body.resize(body.size() + 32, 0);
  put_be(&body, 24, 2);
  put_be(&body, 0xFFFF, 2);
  put_be(&body, 8 + avcc.size(), 4);
  body.insert(body.end(), {'a', 'v', 'c', 'C'});
  body.insert(body.end(), avcc.begin(), avcc.end());
  Bytes entry;
  put_be(&entry, 8 + body.size(), 4);
  entry.insert(entry.end(), {'a', 'v', 'c', '1'});
  entry.insert(entry.end(), body.begin(), body.end());
  return entry;
}

// An X-QT payload: the header, a description with |entry| when given, then |data|.
Bytes xqt_payload(bool sync, const Bytes *entry, const Bytes &data) {
  Bytes out = {guint8((3 << 2) | (sync ? 2 : 0) | (entry ? 1 : 0)), 0, 0, 0};
  if (entry) {
    Bytes tlv;
    put_be(&tlv, entry->size(), 2);
    tlv.insert(tlv.end(), {'s', 'd'});
    tlv.insert(tlv.end(), entry->begin(), entry->end());
    put_be(&out, 0x3000, 2);  // whole in this packet
    put_be(&out, 12 + tlv.size(), 2);
    out.insert(out.end(), {'v', 'i', 'd', 'e'});
    put_be(&out, 90000, 4);
    out.insert(out.end(), tlv.begin(), tlv.end());
    while (out.size() % 4)
      out.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

PmfBuffer *rtp_packet(const Bytes &payload, guint16 seq, guint32 timestamp, bool marker) {
  PmfBuffer *packet = pmf_rtp_buffer_new_allocate(guint(payload.size()), 0, 0);
  pmf_rtp_buffer_set_payload_type(packet, 96);
  pmf_rtp_buffer_set_seq(packet, seq);
  pmf_rtp_buffer_set_timestamp(packet, timestamp);
  pmf_rtp_buffer_set_ssrc(packet, 0x1234);
  pmf_rtp_buffer_set_marker(packet, marker);
  memcpy(pmf_rtp_buffer_get_payload(packet), payload.data(), payload.size());
  return packet;
}

constexpr const char *kCaps =
    "application/x-rtp, media=(string)video, payload=(int)96, clock-rate=(int)90000, "
    "encoding-name=(string)X-QT";

// Sends every sample in pieces of 300 bytes, the description in the first packet; |lose| is
// the index of a packet not sent (-1: none). Returns the index of the sample that lost one.
int send_movie(pmf::test::CheckedElement &depay, const Movie &movie, int lose) {
  PmfCaps *caps = pmf_caps_from_string(kCaps);
  const Bytes entry = avc1_entry(movie.avcc);
  guint16 seq = 0;
  int lost_sample = -1;
  for (size_t i = 0; i < movie.samples.size(); i++) {
    const Bytes &sample = movie.samples[i].first;
    for (size_t at = 0; at < sample.size(); at += 300) {
      const Bytes piece(sample.begin() + std::ptrdiff_t(at),
                        sample.begin() + std::ptrdiff_t(MIN(sample.size(), at + 300)));
      const Bytes payload =
          xqt_payload(movie.samples[i].second, i == 0 && at == 0 ? &entry : nullptr, piece);
      PmfBuffer *packet = rtp_packet(payload, seq, guint32(i * 3600), at + 300 >= sample.size());
      if (seq++ == lose) {
        lost_sample = int(i);
        pmf_buffer_unref(packet);
        continue;
      }
      pmf_buffer_set_caps(packet, caps);
      EXPECT_EQ(pmf_pad_push(depay.src(), packet), PMF_FLOW_OK);
    }
  }
  pmf_caps_unref(caps);
  return lost_sample;
}

class XqtDepayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { movie_ = new Movie(make_movie()); }
  static void TearDownTestSuite() { delete movie_; }
  static inline Movie *movie_ = nullptr;
};

TEST_F(XqtDepayTest, SamplesCapsAndTimes) {
  ASSERT_EQ(movie_->samples.size(), 25u);
  pmf::test::CheckedElement depay("rtpxqtdepay");
  send_movie(depay, *movie_, -1);
  const auto out = depay.output();
  ASSERT_EQ(out.size(), movie_->samples.size());
  for (size_t i = 0; i < out.size(); i++) {
    const Bytes &want = movie_->samples[i].first;
    ASSERT_EQ(PMF_BUFFER_SIZE(out[i]), want.size()) << i;
    EXPECT_EQ(memcmp(PMF_BUFFER_DATA(out[i]), want.data(), want.size()), 0) << i;
    EXPECT_EQ(!PMF_BUFFER_FLAG_IS_SET(out[i], PMF_BUFFER_FLAG_DELTA_UNIT),
              movie_->samples[i].second)
        << i;
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]) - PMF_BUFFER_TIMESTAMP(out[0]), i * 40 * PMF_MSECOND)
        << i;
  }
  PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0);
  EXPECT_STREQ(pmf_structure_get_name(s), "video/x-h264");
  EXPECT_STREQ(pmf_structure_get_string(s, "stream-format"), "avc");
  gint width = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "width", &width));
  EXPECT_EQ(width, 64);
  PmfBuffer *codec_data = pmf_value_get_buffer(pmf_structure_get_value(s, "codec_data"));
  ASSERT_EQ(PMF_BUFFER_SIZE(codec_data), movie_->avcc.size());
  EXPECT_EQ(memcmp(PMF_BUFFER_DATA(codec_data), movie_->avcc.data(), movie_->avcc.size()), 0);
}

// A lost packet in the middle of a sample drops that sample only.
TEST_F(XqtDepayTest, SampleThatLostAPacketIsDropped) {
  // The largest sample (the first, a key frame) spans several packets; lose its second.
  ASSERT_GT(movie_->samples[0].first.size(), 600u);
  pmf::test::CheckedElement depay("rtpxqtdepay");
  const int lost = send_movie(depay, *movie_, 1);
  ASSERT_EQ(lost, 0);
  // The description came in the first packet, which arrived: only sample 0 is lost.
  const auto out = depay.output();
  ASSERT_EQ(out.size(), movie_->samples.size() - 1);
  EXPECT_EQ(PMF_BUFFER_SIZE(out[0]), movie_->samples[1].first.size());
}

TEST(XqtPayloadTest, RefusesWhatItCannotRead) {
  const std::vector<Bytes> bad = {
      {},
      {0x0C, 0, 0},                                           // short header
      {0x1C, 0, 0, 0, 1},                                     // version 1
      {0x00, 0, 0, 0, 1},                                     // packing scheme 0
      {0x0C, 0x80, 0, 0, 1},                                  // packet-specific information
      {0x0D, 0, 0, 0, 0x10, 0, 0, 12},                        // description not whole in the packet
      {0x0D, 0, 0, 0, 0x30, 0, 0x40, 0, 'v', 'i', 'd', 'e'},  // description longer than packet
      {0x0C, 0, 0, 0},                                        // no data
  };
  for (size_t i = 0; i < bad.size(); i++)
    EXPECT_FALSE(parse_xqt_payload(bad[i]).has_value()) << i;
  // An unknown sample description has no caps.
  Bytes entry = {0, 0, 0, 16, 'x', 'x', 'x', 'x', 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(xqt_description_caps(entry), nullptr);
  pmf::test::CheckedElement depay("rtpxqtdepay");
  PmfCaps *caps = pmf_caps_from_string(kCaps);
  PmfBuffer *packet = rtp_packet(bad[2], 0, 0, true);
  pmf_buffer_set_caps(packet, caps);
  EXPECT_EQ(pmf_pad_push(depay.src(), packet), PMF_FLOW_OK);
  pmf_caps_unref(caps);
  EXPECT_TRUE(depay.output().empty());
  const auto warnings = depay.pop_messages(PMF_MESSAGE_WARNING);
  EXPECT_FALSE(warnings.empty());
  for (PmfMessage *message : warnings)
    pmf_message_unref(message);
}

}  // namespace
}  // namespace pmf::isomp4::test
