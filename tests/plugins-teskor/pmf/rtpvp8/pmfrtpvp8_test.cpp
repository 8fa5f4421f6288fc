// rtpvp8pay and rtpvp8depay as their module registers them, between test pads and behind
// ivfparse in a pipeline: frames vpxenc writes go through the payloader at a small MTU and
// come back byte for byte from the depayloader; the descriptors, markers and picture ids of the
// packets; refused frames; and the depayloader's handling of partial, broken and discontinuous
// packet runs.
#include <gtest/gtest.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <cstring>

#include "plugins-teskor/pmf/rtpvp8/vp8frame.h"
#include "tests/plugins-teskor/pmf/rtpvp8/vp8_files.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_harness.h"

namespace pmf::rtpvp8::test {
namespace {

using pmf::test::CheckedElement;

// The caller owns the returned caps and must unref them.
PmfCaps *vp8_caps() {
  return pmf_caps_from_string("video/x-vp8");
}

// The payload type matches the one set on the hand-built packets below and the one expected from
// the payloader.
PmfCaps *rtp_caps() {
  return pmf_caps_from_string(
      "application/x-rtp, media=(string)video, payload=(int)96, clock-rate=(int)90000, "
      "encoding-name=(string)VP8-DRAFT-IETF-01");
}

// Copies the data, so the result does not depend on how long the buffer lives.
Bytes bytes_of(PmfBuffer *buffer) {
  return Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
}

// One packet the payloader sent, read back.
struct Packet {
  // What follows the RTP header: the VP8 descriptor first, then bytes of the frame.
  Bytes payload;
  bool marker;
  guint16 seq;
  guint32 rtptime;
  guint8 pt;
  Bytes rtp;  // the whole packet
};

// A buffer that is not valid RTP is reported here but does not end the loop.
std::vector<Packet> packets_of(const std::vector<PmfBuffer *> &buffers) {
  std::vector<Packet> out;
  for (PmfBuffer *b : buffers) {
    EXPECT_TRUE(pmf_rtp_buffer_validate(b));
    Packet p;
    const guint8 *payload = pmf_rtp_buffer_get_payload(b);
    p.payload.assign(payload, payload + pmf_rtp_buffer_get_payload_len(b));
    p.marker = pmf_rtp_buffer_get_marker(b);
    p.seq = pmf_rtp_buffer_get_seq(b);
    p.rtptime = pmf_rtp_buffer_get_timestamp(b);
    p.pt = pmf_rtp_buffer_get_payload_type(b);
    p.rtp = bytes_of(b);
    out.push_back(std::move(p));
  }
  return out;
}

// Pushes |frames| through a payloader with |mtu|; returns the packets, frame by frame.
std::vector<std::vector<Packet>> payload_frames(const std::vector<Bytes> &frames, guint mtu) {
  CheckedElement pay("rtpvp8pay");
  g_object_set(pay.element(), "mtu", mtu, NULL);
  PmfCaps *caps = vp8_caps();
  std::vector<std::vector<Packet>> out;
  // output() gives everything sent so far, so the packets past this count belong to the frame just
  // pushed. That relies on the payloader sending a whole frame before push returns.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Frames are 1/30 s apart, which the round-trip test relies on when it compares RTP times.
    EXPECT_EQ(pay.push(frames[i].data(), frames[i].size(), caps, i * PMF_SECOND / 30), PMF_FLOW_OK);
    std::vector<PmfBuffer *> all = pay.output();
    out.push_back(
        packets_of(std::vector<PmfBuffer *>(all.begin() + std::ptrdiff_t(seen), all.end())));
    seen = all.size();
  }
  pmf_caps_unref(caps);
  return out;
}

// filesrc ! ivfparse ! rtpvp8pay mtu=100 ! rtpvp8depay on frames whose last packet carries
// one or two bytes: every frame arrives whole.
TEST(RtpVp8PipelineTest, FramesEndingInOneOrTwoBytesComeThrough) {
  std::string error;
  std::vector<Bytes> frames = vpxenc_frames(1, 6, "176x144", &error);
  ASSERT_EQ(frames.size(), 6u) << error;
  // The frame bytes a packet of the payloader holds beside its 3-byte descriptor. Bytes added
  // to a frame belong to its last partition, so the frame still parses.
  const guint mtu = 100;
  // The RTP header takes 12 bytes, so 100 - 3 - 12 = 85 bytes of the frame fit into a packet.
  const std::size_t room = pmf_rtp_buffer_calc_payload_len(mtu - 3, 0, 0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::size_t left_over = 1 + i % 2;
    // Rounds up past the present size, so a frame only grows. One of 1000 bytes becomes (1000 / 85
    // + 1) * 85 + 1 = 1021: twelve full packets and one with a single byte.
    frames[i].resize((frames[i].size() / room + 1) * room + left_over, 0x5A);
  }
  pmf::test::TempDir dir;
  const std::string file = dir.write_file("frames.ivf", ivf_file(frames, 176, 144));
  pmf::test::CapturePipeline pipeline("filesrc location=" + file + " ! ivfparse ! rtpvp8pay mtu=" +
                                      std::to_string(mtu) + " ! rtpvp8depay");
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto out = pipeline.buffers();
  ASSERT_EQ(out.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(bytes_of(out[i].get()), frames[i]) << i;
  }
}

// The parameter is the exponent of the number of DCT partitions.
class RtpVp8RoundTripTest : public ::testing::TestWithParam<int> {};

// Walks the packets of each frame beside the frame itself, working out the expected descriptor
// from the partition table, then feeds the same packets to a depayloader.
TEST_P(RtpVp8RoundTripTest, FramesComeBackWholeWithDescriptorsMarkersAndPictureIds) {
  std::string error;
  const std::vector<Bytes> frames = vpxenc_frames(GetParam(), 8, "176x144", &error);
  ASSERT_FALSE(frames.empty()) << error;
  const guint mtu = 200;
  const std::vector<std::vector<Packet>> packets = payload_frames(frames, mtu);
  ASSERT_EQ(packets.size(), frames.size());

  // The first picture id and sequence number are taken as they come; only the steps from there on
  // are checked.
  int first_id = -1;
  guint16 next_seq = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    Vp8Partitions parts;
    unsigned version;
    ASSERT_EQ(parse_vp8_frame(frames[f], &parts, &version), Vp8ParseStatus::kOk);
    ASSERT_FALSE(packets[f].empty());
    // Where in the frame the current packet's piece begins.
    std::size_t offset = 0;
    for (std::size_t k = 0; k < packets[f].size(); ++k) {
      const Packet &p = packets[f][k];
      EXPECT_LE(p.rtp.size(), mtu);
      EXPECT_EQ(p.pt, 96);
      // Three descriptor bytes and at least one byte of the frame; the reads below depend on it.
      ASSERT_GE(p.payload.size(), 4u);
      // The partition holding the piece's first byte, and whether the piece starts it.
      int index = 0;
      // A piece that begins right on a boundary belongs to the later partition. With partitions at
      // 0, 400 and 900, offset 400 gives index 1 as a start, and offset 500 gives index 1 without
      // one.
      while (index + 1 < parts.n_partitions && offset >= parts.partition_offset[index + 1])
        ++index;
      const bool start = offset == parts.partition_offset[index];
      // 0x80 announces the extension byte, 0x10 marks the start of a partition and the low bits
      // hold its index: a piece that starts partition 2 has 0x92.
      EXPECT_EQ(p.payload[0], guint8(0x80 | (start ? 0x10 : 0) | index)) << f << " " << k;
      // Says that a picture id follows, and no other optional field.
      EXPECT_EQ(p.payload[1], 0x80);
      if (first_id < 0)
        first_id = p.payload[2];
      // The id moves on once per frame, not per packet, and stays within seven bits.
      EXPECT_EQ(p.payload[2], (first_id + int(f)) % 128) << f;
      // Only the last packet of a frame carries the marker.
      EXPECT_EQ(p.marker, k + 1 == packets[f].size()) << f << " " << k;
      if (f || k) {
        EXPECT_EQ(p.seq, next_seq);
      }
      // The cast lets 65535 be followed by 0.
      next_seq = guint16(p.seq + 1);
      EXPECT_EQ(p.rtptime, packets[f][0].rtptime);
      offset += p.payload.size() - 3;
    }
    // The pieces are laid end to end, so reaching the exact size means that the packets cover the
    // whole frame.
    EXPECT_EQ(offset, frames[f].size());
    if (f) {
      // 90000 ticks a second / 30 frames = 3000. The unsigned 32-bit difference stays right when
      // the RTP time wraps between two frames.
      EXPECT_EQ(guint32(packets[f][0].rtptime - packets[f - 1][0].rtptime), 3000u);
    }
  }

  // The depayloader gives each frame back, byte for byte.
  CheckedElement depay("rtpvp8depay");
  PmfCaps *caps = rtp_caps();
  for (const auto &frame_packets : packets)
    for (const Packet &p : frame_packets) {
      ASSERT_EQ(depay.push(p.rtp.data(), p.rtp.size(), caps), PMF_FLOW_OK);
    }
  pmf_caps_unref(caps);
  const std::vector<PmfBuffer *> out = depay.output();
  ASSERT_EQ(out.size(), frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f) {
    EXPECT_EQ(bytes_of(out[f]), frames[f]) << f;
  }
  PmfCaps *out_caps = PMF_BUFFER_CAPS(out[0]);
  ASSERT_NE(out_caps, nullptr);
  EXPECT_TRUE(pmf_structure_has_name(pmf_caps_get_structure(out_caps, 0), "video/x-vp8"));
}

// These stand for 1, 2, 4 and 8 DCT partitions.
INSTANTIATE_TEST_SUITE_P(TokenPartitions, RtpVp8RoundTripTest, ::testing::Values(0, 1, 2, 3));

TEST(RtpVp8PayTest, SmallFramesTakeOnePacketAndPictureIdsWrapAfter127) {
  std::string error;
  const std::vector<Bytes> frames = vpxenc_frames(0, 1, "64x48", &error);
  ASSERT_EQ(frames.size(), 1u) << error;
  // What one packet can hold at this MTU: 1400 less the 12-byte RTP header and the 3-byte
  // descriptor.
  ASSERT_LT(frames[0].size(), 1400u - 12 - 3);
  // 130 copies of a key frame: every one is one packet 0x90 0x80 id with the marker bit.
  const std::vector<Bytes> copies(130, frames[0]);
  // 130 frames are more than the 128 possible ids, so the id must wrap wherever it starts.
  const std::vector<std::vector<Packet>> packets = payload_frames(copies, 1400);
  ASSERT_EQ(packets.size(), copies.size());
  int previous = -1;
  bool wrapped = false;
  for (const auto &frame_packets : packets) {
    ASSERT_EQ(frame_packets.size(), 1u);
    const Packet &p = frame_packets[0];
    EXPECT_TRUE(p.marker);
    ASSERT_EQ(p.payload.size(), frames[0].size() + 3);
    EXPECT_EQ(p.payload[0], 0x90);
    EXPECT_EQ(p.payload[1], 0x80);
    EXPECT_LT(p.payload[2], 128);
    if (previous >= 0) {
      EXPECT_EQ(p.payload[2], (previous + 1) % 128);
      // Counts a 0 only when it follows another id, so a stream that merely starts at 0 does not
      // pass as wrapped.
      wrapped |= p.payload[2] == 0;
    }
    previous = p.payload[2];
    EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].end(), p.payload.begin() + 3));
  }
  EXPECT_TRUE(wrapped);
}

// A refused frame must give an error flow, no packet and no error message on the bus.
TEST(RtpVp8PayTest, UnparsableFramesStopTheStream) {
  std::string error;
  const std::vector<Bytes> frames = vpxenc_frames(0, 1, "64x48", &error);
  ASSERT_EQ(frames.size(), 1u) << error;
  Bytes version4 = frames[0];
  // The version sits in bits 1 to 3 of the first byte. The mask clears them and 4 << 1 sets
  // version 4, while VP8 defines 0 to 3. The next frame is cut to two bytes, less than the 3-byte
  // frame tag.
  version4[0] = guint8((version4[0] & ~0x0E) | (4 << 1));
  Bytes truncated(frames[0].begin(), frames[0].begin() + 2);
  for (const Bytes &frame : {version4, truncated}) {
    CheckedElement pay("rtpvp8pay");
    PmfCaps *caps = vp8_caps();
    EXPECT_EQ(pay.push(frame.data(), frame.size(), caps), PMF_FLOW_ERROR);
    pmf_caps_unref(caps);
    EXPECT_TRUE(pay.output().empty());
    EXPECT_TRUE(pay.pop_messages(PMF_MESSAGE_ERROR).empty());
  }
}

// A hand-built packet: sequence number, marker and payload.
struct HandPacket {
  // Set by hand so that a case can leave a number out and so simulate a lost packet.
  guint16 seq;
  bool marker;
  // Starts with the VP8 descriptor, not with frame bytes.
  Bytes payload;
};

struct DepayCase {
  const char *name;
  std::vector<HandPacket> packets;
  // The frames expected out, in order; packets that must be dropped leave no trace here.
  std::vector<Bytes> frames;
};

class RtpVp8DepayTest : public ::testing::TestWithParam<DepayCase> {};

TEST_P(RtpVp8DepayTest, PacketRunsGiveTheirFrames) {
  CheckedElement depay("rtpvp8depay");
  PmfCaps *caps = rtp_caps();
  for (const HandPacket &p : GetParam().packets) {
    PmfBuffer *packet = pmf_rtp_buffer_new_allocate(guint(p.payload.size()), 0, 0);
    pmf_rtp_buffer_set_seq(packet, p.seq);
    pmf_rtp_buffer_set_marker(packet, p.marker);
    pmf_rtp_buffer_set_payload_type(packet, 96);
    // data() of an empty vector may be null, which must not be passed to memcpy.
    if (!p.payload.empty())
      std::memcpy(pmf_rtp_buffer_get_payload(packet), p.payload.data(), p.payload.size());
    // Packets that get dropped must still return OK, so that a damaged run does not stop the
    // stream.
    ASSERT_EQ(depay.push(PMF_BUFFER_DATA(packet), PMF_BUFFER_SIZE(packet), caps), PMF_FLOW_OK);
    // push was given only a pointer and a size, so this reference is still the test's to release.
    pmf_buffer_unref(packet);
  }
  pmf_caps_unref(caps);
  std::vector<Bytes> got;
  for (PmfBuffer *b : depay.output())
    got.push_back(bytes_of(b));
  EXPECT_EQ(got, GetParam().frames);
}

// A first byte with 0x10 starts a partition. In the picture id case, packet 1 is all descriptor
// and gives no frame. In the fifteen-bit case, 0xE0 announces three fields: the id 0x81 0x02, two
// bytes long because its top bit is set, then 0xAA and 0xBB, which leaves 9, 8 as the frame. In
// the gap case number 2 is absent, so the piece in packet 1 is lost and packet 3 cannot complete
// it. In the last case a payload of one byte throws away the frame begun before it, and output
// resumes at the next start.
INSTANTIATE_TEST_SUITE_P(
    Runs, RtpVp8DepayTest,
    ::testing::Values(
        DepayCase{"start_middle_end",
                  {{1, false, {0x10, 1, 2}}, {2, false, {0x00, 3}}, {3, true, {0x00, 4, 5}}},
                  {{1, 2, 3, 4, 5}}},
        DepayCase{"continuation_first_is_dropped",
                  {{1, true, {0x00, 1, 2}}, {2, true, {0x10, 7}}},
                  {{7}}},
        DepayCase{"picture_id_and_one_byte_suffice",
                  {{1, true, {0x90, 0x80, 0x05}},
                   {2, true, {0x90, 0x80, 0x05, 7}},
                   {3, true, {0x90, 0x80, 0x05, 1, 2}},
                   {4, false, {0x90, 0x80, 0x06, 1, 2, 3}},
                   {5, true, {0x80, 0x80, 0x06, 4}}},
                  {{7}, {1, 2}, {1, 2, 3, 4}}},
        DepayCase{"fifteen_bit_picture_id_and_extensions",
                  {{1, true, {0x90, 0xE0, 0x81, 0x02, 0xAA, 0xBB, 9, 8}}},
                  {{9, 8}}},
        DepayCase{"gap_drops_the_partial_frame",
                  {{1, false, {0x10, 1}}, {3, true, {0x00, 2}}, {4, true, {0x10, 3}}},
                  {{3}}},
        DepayCase{
            "one_byte_payload_resets",
            {{1, false, {0x10, 1}}, {2, false, {0x00}}, {3, true, {0x00, 2}}, {4, true, {0x10, 4}}},
            {{4}}}),
    [](const ::testing::TestParamInfo<DepayCase> &param_info) { return param_info.param.name; });

}  // namespace
}  // namespace pmf::rtpvp8::test
