// "rtpasfdepay" between test pads on an ASF file ffmpeg writes, sent as RTP the way the payload
// format's public description puts it: the header in the caps' "config", data packets whole
// (several in one payload) or in fragments up to the marker. What comes out is the file up to
// its index, byte for byte, and ffprobe reads it as the file; padding left out by the sender is
// put back; lost fragments drop their packet; broken configs are refused.
#include <gtest/gtest.h>
#include <pmf/pmf.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <string>
#include <vector>

#include "plugins-brivet/pmf/asfdemux/asfrtp.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::asfdemux::test {
namespace {

using pmf::asf::Bytes;

struct AsfFile {
  Bytes bytes;
  std::size_t data_start = 0;  // the first data packet
  guint32 packet_size = 0;
  std::size_t packets = 0;
};

guint64 le(const Bytes &b, std::size_t at, int n) {
  guint64 v = 0;
  for (int i = n - 1; i >= 0; i--)
    v = v << 8 | b[at + std::size_t(i)];
  return v;
}

AsfFile make_asf(pmf::test::TempDir &dir) {
  const std::string path = dir.path("movie.asf");
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f",
                              "lavfi", "-i", "sine=sample_rate=22050:duration=2", "-c:v", "wmv2",
                              "-c:a", "wmav2", path});
  AsfFile file;
  file.bytes = pmf::test::read_file(path);
  pmf::asf::HeaderInfo info;
  EXPECT_TRUE(pmf::asf::read_asf_header(file.bytes, &info));
  EXPECT_TRUE(info.has_data_object);
  file.packet_size = info.packet_size;
  file.data_start = info.header_size + 50;
  file.packets = std::size_t(le(file.bytes, info.header_size + 40, 8));
  return file;
}

std::string config_of(const Bytes &bytes, std::size_t size) {
  gchar *text = g_base64_encode(bytes.data(), size);
  std::string out = text;
  g_free(text);
  return out;
}

PmfBuffer *rtp_packet(const Bytes &payload, guint16 seq, bool marker) {
  PmfBuffer *packet = pmf_rtp_buffer_new_allocate(guint(payload.size()), 0, 0);
  pmf_rtp_buffer_set_payload_type(packet, 96);
  pmf_rtp_buffer_set_seq(packet, seq);
  pmf_rtp_buffer_set_timestamp(packet, seq * 10u);
  pmf_rtp_buffer_set_marker(packet, marker);
  memcpy(pmf_rtp_buffer_get_payload(packet), payload.data(), payload.size());
  return packet;
}

// A payload header: the flags (L set for a whole packet) and the length or offset.
Bytes payload_header(bool whole, std::size_t value, bool with_time) {
  Bytes out = {guint8((whole ? 0x40 : 0) | (with_time ? 0x20 : 0)), guint8(value >> 16),
               guint8(value >> 8), guint8(value)};
  if (with_time)
    out.insert(out.end(), {0, 0, 0, 40});
  return out;
}

// The data packets as payloads: pairs of whole packets in one payload, the others in
// fragments of 1000 bytes. |drop| is a packet index whose second fragment is lost (-1: none).
std::vector<std::pair<Bytes, bool>> payloads_of(const AsfFile &file, int drop = -1) {
  std::vector<std::pair<Bytes, bool>> out;
  for (std::size_t i = 0; i < file.packets; i++) {
    const auto begin = file.bytes.begin() + std::ptrdiff_t(file.data_start + i * file.packet_size);
    const Bytes packet(begin, begin + file.packet_size);
    if (i % 3 == 0 && i + 1 < file.packets) {
      Bytes payload;
      for (std::size_t j = i; j < i + 2; j++) {
        const auto at = file.bytes.begin() + std::ptrdiff_t(file.data_start + j * file.packet_size);
        const Bytes header = payload_header(true, 8 + file.packet_size, true);
        payload.insert(payload.end(), header.begin(), header.end());
        payload.insert(payload.end(), at, at + file.packet_size);
      }
      out.push_back({payload, true});
      i++;
      continue;
    }
    for (std::size_t at = 0; at < packet.size(); at += 1000) {
      Bytes payload = payload_header(false, at, false);
      payload.insert(payload.end(), packet.begin() + std::ptrdiff_t(at),
                     packet.begin() + std::ptrdiff_t(MIN(packet.size(), at + 1000)));
      if (int(i) == drop && at == 1000)
        continue;
      out.push_back({payload, at + 1000 >= packet.size()});
    }
  }
  return out;
}

Bytes run_depay(const std::string &caps_text, const std::vector<std::pair<Bytes, bool>> &payloads,
                guint *pushed_buffers = nullptr) {
  pmf::test::CheckedElement depay("rtpasfdepay");
  PmfCaps *caps = pmf_caps_from_string(caps_text.c_str());
  guint16 seq = 0;
  for (const auto &[payload, marker] : payloads) {
    PmfBuffer *packet = rtp_packet(payload, seq++, marker);
    pmf_buffer_set_caps(packet, caps);
    EXPECT_EQ(pmf_pad_push(depay.src(), packet), PMF_FLOW_OK);
  }
  pmf_caps_unref(caps);
  Bytes out;
  for (PmfBuffer *buffer : depay.output())
    out.insert(out.end(), PMF_BUFFER_DATA(buffer),
               PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  if (pushed_buffers)
    *pushed_buffers = guint(depay.output().size());
  if (!depay.output().empty())
    EXPECT_STREQ(
        pmf_structure_get_name(pmf_caps_get_structure(PMF_BUFFER_CAPS(depay.output().front()), 0)),
        "video/x-ms-asf");
  return out;
}

std::string caps_for(const std::string &config) {
  return "application/x-rtp, media=(string)application, payload=(int)96, clock-rate=(int)1000, "
         "encoding-name=(string)X-ASF-PF, config=(string)\"" +
         config + "\"";
}

class RtpAsfDepayTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = make_asf(dir_); }
  pmf::test::TempDir dir_;
  AsfFile file_;
};

TEST_F(RtpAsfDepayTest, GivesTheFileBack) {
  ASSERT_GT(file_.packets, 4u);
  const std::size_t end = file_.data_start + file_.packets * file_.packet_size;
  guint buffers = 0;
  const Bytes out =
      run_depay(caps_for(config_of(file_.bytes, file_.data_start)), payloads_of(file_), &buffers);
  EXPECT_EQ(buffers, 1 + file_.packets);
  ASSERT_EQ(out.size(), end);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), file_.bytes.begin()));
  // ffprobe reads it as it reads the file.
  const std::string copy = dir_.write_file("copy.asf", std::string(out.begin(), out.end()));
  auto count = [](const std::string &path) {
    return pmf::test::run_tool({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                "stream=nb_read_packets", "-of", "csv=p=0", path});
  };
  EXPECT_EQ(count(copy), count(dir_.path("movie.asf")));
}

// A header without the data object's start gets one; a lost fragment drops its packet only.
TEST_F(RtpAsfDepayTest, HeaderAloneAndLostFragment) {
  const std::size_t header_size = file_.data_start - 50;
  const int drop = 2;  // sent in fragments
  const Bytes out =
      run_depay(caps_for(config_of(file_.bytes, header_size)), payloads_of(file_, drop));
  ASSERT_EQ(out.size(), file_.data_start + (file_.packets - 1) * file_.packet_size);
  EXPECT_TRUE(
      std::equal(out.begin(), out.begin() + std::ptrdiff_t(header_size), file_.bytes.begin()));
  // The data object's start: its GUID and the file's ID.
  EXPECT_TRUE(std::equal(out.begin() + std::ptrdiff_t(header_size),
                         out.begin() + std::ptrdiff_t(header_size + 16),
                         file_.bytes.begin() + std::ptrdiff_t(header_size)));
  EXPECT_TRUE(std::equal(out.begin() + std::ptrdiff_t(header_size + 24),
                         out.begin() + std::ptrdiff_t(header_size + 40),
                         file_.bytes.begin() + std::ptrdiff_t(header_size + 24)));
  // Packets 0 and 1 came whole; 2 was lost; 3 follows.
  const auto packet = [&](const Bytes &b, std::size_t at) {
    return Bytes(b.begin() + std::ptrdiff_t(at),
                 b.begin() + std::ptrdiff_t(at + file_.packet_size));
  };
  EXPECT_EQ(packet(out, file_.data_start + 2 * file_.packet_size),
            packet(file_.bytes, file_.data_start + 3 * file_.packet_size));
}

TEST(AsfRtpTest, PadsPacketsSentWithoutPadding) {
  // Error correction, a byte of padding length, then the send time, duration and some data.
  const Bytes packet = {0x82, 0x00, 0x00, 0x08, 0x5D, 0x03, 1, 2, 3, 4, 5, 6, 0xAA, 0xBB};
  Bytes padded = packet;
  ASSERT_TRUE(pmf::asf::pad_data_packet(&padded, 32));
  ASSERT_EQ(padded.size(), 32u);
  EXPECT_EQ(padded[5], 0x03 + 18);
  EXPECT_EQ(padded[31], 0);
  // A packet length field (16 bits) says the full size.
  Bytes with_length = {0x82, 0x00, 0x00, 0x40, 0x5D, 0x0E, 0x00, 1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(pmf::asf::pad_data_packet(&with_length, 40));
  EXPECT_EQ(with_length[5], 40);
  // Too long, too short to read, or more padding than its field holds.
  Bytes long_packet(40, 0x82);
  EXPECT_FALSE(pmf::asf::pad_data_packet(&long_packet, 32));
  Bytes cut = {0x82, 0x00};
  EXPECT_FALSE(pmf::asf::pad_data_packet(&cut, 32));
  Bytes small_field = packet;
  EXPECT_FALSE(pmf::asf::pad_data_packet(&small_field, 400));
}

TEST(AsfRtpTest, RefusesBrokenConfigsAndPayloads) {
  for (const std::string &config : {std::string("bm90IGFzZg=="), std::string("")}) {
    pmf::test::CheckedElement depay("rtpasfdepay");
    PmfCaps *caps = pmf_caps_from_string(caps_for(config).c_str());
    PmfBuffer *packet = rtp_packet(Bytes{0x40, 0, 0, 4}, 0, true);
    pmf_buffer_set_caps(packet, caps);
    EXPECT_NE(pmf_pad_push(depay.src(), packet), PMF_FLOW_OK);
    pmf_caps_unref(caps);
    EXPECT_EQ(depay.first_error().first, PMF_STREAM_ERROR);
  }
  pmf::asf::PacketAssembler assembler;
  std::vector<Bytes> out;
  EXPECT_FALSE(assembler.take(Bytes{0x40, 0, 0, 99, 1, 2}, true, &out));  // longer than payload
  EXPECT_FALSE(assembler.take(Bytes{0x40, 0, 0, 2}, true, &out));         // shorter than header
  EXPECT_FALSE(assembler.take(Bytes{0x60, 0, 0}, true, &out));            // header cut
  EXPECT_TRUE(assembler.take(Bytes{0x00, 0, 0, 5, 1}, true, &out));       // fragment after a loss
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace pmf::asfdemux::test
