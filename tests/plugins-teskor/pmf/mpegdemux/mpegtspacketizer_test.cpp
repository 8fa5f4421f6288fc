// The packet layer: packet-size discovery, resynchronisation and header decoding.
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/plugins-teskor/pmf/mpegdemux/ts_builder.h"

using namespace ts_test;

namespace {

// A packet of |size| bytes whose 4-byte header carries PID 0x100 and |counter|.
Bytes make_sized_packet(guint size, guint counter) {
  Bytes p = make_packet(0x100, false, guint8(counter), {});
  p.resize(size, 0xAA);
  return p;
}

// Packets of |size| bytes with counters 0, 1, ...
Bytes make_stream(guint size, guint count) {
  Bytes all;
  for (guint i = 0; i < count; i++) {
    Bytes p = make_sized_packet(size, i);
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

class PacketizerTest : public ::testing::Test {
 protected:
  void TearDown() override { g_object_unref(packetizer_); }

  void push(const Bytes &bytes) { mpegts_packetizer_push(packetizer_, to_buffer(bytes)); }

  // Counters of the packets that come out, until more data is needed.
  std::vector<int> drain() {
    std::vector<int> counters;
    MpegTSPacketizerPacket packet{};
    for (;;) {
      auto ret = mpegts_packetizer_next_packet(packetizer_, &packet);
      if (ret == PACKET_OK)
        counters.push_back(packet.continuity_counter);
      mpegts_packetizer_clear_packet(packetizer_, &packet);
      if (ret == PACKET_NEED_MORE)
        return counters;
    }
  }

  MpegTSPacketizer *packetizer_ = mpegts_packetizer_new();
};

TEST_F(PacketizerTest, DiscoversEachPacketSizeAfterLeadingJunk) {
  for (guint size : {188u, 192u, 204u, 208u}) {
    SCOPED_TRACE(size);
    mpegts_packetizer_clear(packetizer_);
    push(concat({Bytes(5, 0x00), make_stream(size, 6)}));
    EXPECT_TRUE(mpegts_packetizer_has_packets(packetizer_));
    EXPECT_EQ(packetizer_->packet_size, size);
    PmfStructure *s = pmf_caps_get_structure(packetizer_->caps, 0);
    gint packetsize = 0;
    gboolean systemstream = FALSE;
    EXPECT_TRUE(pmf_structure_has_name(s, "video/mpegts"));
    EXPECT_TRUE(pmf_structure_get_int(s, "packetsize", &packetsize));
    EXPECT_TRUE(pmf_structure_get_boolean(s, "systemstream", &systemstream));
    EXPECT_EQ(packetsize, gint(size));
    EXPECT_TRUE(systemstream);
    EXPECT_EQ(drain(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
}

TEST_F(PacketizerTest, WaitsFor832BytesBeforeDiscovery) {
  Bytes stream = make_stream(188, 5);
  push(slice(stream, 0, 831));
  EXPECT_FALSE(mpegts_packetizer_has_packets(packetizer_));
  EXPECT_TRUE(drain().empty());
  push(slice(stream, 831, 1));
  EXPECT_EQ(drain(), (std::vector<int>{0, 1, 2, 3}));
}

// A sync byte that no packets follow is passed over, in a packet's worth of bytes in front or
// in kilobytes of noise: the first packet behind is found and none is lost.
TEST_F(PacketizerTest, FindsTheFirstPacketBehindFalseSyncBytesAndNoise) {
  Bytes junk(10, 0x00);
  junk[3] = 0x47;
  Bytes noise(4096);
  for (std::size_t i = 0; i < noise.size(); i++)
    noise[i] = i % 97 == 0 ? 0x47 : guint8(i * 31 + 7);
  for (const Bytes &front : {junk, noise}) {
    SCOPED_TRACE(front.size());
    mpegts_packetizer_clear(packetizer_);
    push(concat({front, make_stream(188, 8)}));
    EXPECT_TRUE(mpegts_packetizer_has_packets(packetizer_));
    EXPECT_EQ(drain(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(packetizer_->packet_size, 188);
  }
}

TEST_F(PacketizerTest, ResynchronisesAfterACorruptSyncByte) {
  Bytes stream = make_stream(188, 8);
  stream[188 * 5] = 0x00;
  push(stream);
  EXPECT_EQ(drain(), (std::vector<int>{0, 1, 2, 3, 4, 6, 7}));
}

// A stream with junk between packets and one corrupt sync byte, pushed in pieces of every
// kind of size and drained after each piece as the parser does: the packets come out whole
// wherever the pieces cut them, and a packet that starts a piece has the piece's timestamp.
TEST_F(PacketizerTest, CutsPacketsAcrossPiecesAndSkipsJunk) {
  struct Junk {
    guint after_packet;
    guint length;
  };
  for (guint size : {188u, 192u, 204u, 208u}) {
    const Junk junks[] = {{5, 3}, {7, size + 5}, {9, 1}, {10, 2 * size}};
    Bytes stream;
    std::vector<guint> starts;  // of the packets expected, in the stream
    for (guint i = 0; i < 14; i++) {
      Bytes packet = make_sized_packet(size, i);
      if (i == 11) {
        packet[0] = 0x00;
      } else {
        starts.push_back(stream.size());
      }
      stream.insert(stream.end(), packet.begin(), packet.end());
      for (const Junk &junk : junks) {
        if (junk.after_packet == i)
          stream.insert(stream.end(), junk.length, guint8(0x46 - i));
      }
    }
    for (guint piece : {1u, 7u, 100u, size, 1000u}) {
      SCOPED_TRACE(testing::Message() << size << "-byte packets in pieces of " << piece);
      mpegts_packetizer_clear(packetizer_);
      std::vector<guint> cut;  // the packets' places in the stream, found by their contents
      for (guint at = 0; at < stream.size(); at += piece) {
        PmfBuffer *buffer =
            to_buffer(slice(stream, at, std::min<gsize>(piece, stream.size() - at)));
        PMF_BUFFER_TIMESTAMP(buffer) = at * PMF_USECOND;
        mpegts_packetizer_push(packetizer_, buffer);
        MpegTSPacketizerPacket packet{};
        while (mpegts_packetizer_next_packet(packetizer_, &packet) == PACKET_OK) {
          ASSERT_LT(cut.size(), starts.size());
          const guint start = starts[cut.size()];
          cut.push_back(start);
          EXPECT_EQ(Bytes(packet.data_start, packet.data_end), slice(stream, start, size));
          EXPECT_EQ(PMF_BUFFER_TIMESTAMP(packet.buffer),
                    start % piece == 0 ? start * PMF_USECOND : PMF_CLOCK_TIME_NONE);
          mpegts_packetizer_clear_packet(packetizer_, &packet);
        }
        mpegts_packetizer_clear_packet(packetizer_, &packet);
      }
      EXPECT_EQ(cut, starts);
    }
  }
}

// Packets looked at in place, pushed in 100-byte pieces so that most straddle two: only those
// taken get a buffer, holding exactly their bytes, with the read position and payload moved
// into it; those cleared untaken are consumed all the same.
TEST_F(PacketizerTest, PeekedPacketsGetABufferOnlyWhenTaken) {
  Bytes stream = make_stream(188, 12);
  for (guint i = 0; i < 12; i++) {
    stream[i * 188 + 3] = guint8(0x30 | i);      // adaptation field and payload
    stream[i * 188 + 4] = guint8(i);             // adaptation field length
    stream[i * 188 + 5 + i] = guint8(0xC0 + i);  // first payload byte
  }
  std::vector<int> seen;
  MpegTSPacketizerPacket packet{};
  for (guint at = 0; at < stream.size(); at += 100) {
    push(slice(stream, at, std::min<gsize>(100, stream.size() - at)));
    while (mpegts_packetizer_peek_packet(packetizer_, &packet) == PACKET_OK) {
      const int counter = packet.continuity_counter;
      seen.push_back(counter);
      EXPECT_EQ(packet.buffer, nullptr);
      EXPECT_EQ(packet.payload - packet.data_start, 5 + counter);
      if (counter % 3 == 0) {
        ASSERT_TRUE(mpegts_packetizer_take_packet_buffer(packetizer_, &packet));
        ASSERT_NE(packet.buffer, nullptr);
        EXPECT_EQ(packet.data_start, PMF_BUFFER_DATA(packet.buffer));
        EXPECT_EQ(Bytes(packet.data_start, packet.data_end), slice(stream, counter * 188, 188));
        EXPECT_EQ(packet.data, packet.payload);
        EXPECT_EQ(packet.payload - packet.data_start, 5 + counter);
        EXPECT_EQ(packet.payload[0], 0xC0 + counter);
      }
      mpegts_packetizer_clear_packet(packetizer_, &packet);
    }
    mpegts_packetizer_clear_packet(packetizer_, &packet);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

  // A flush between the look and the take leaves nothing to take.
  push(make_stream(188, 5));
  ASSERT_EQ(mpegts_packetizer_peek_packet(packetizer_, &packet), PACKET_OK);
  mpegts_packetizer_clear(packetizer_);
  EXPECT_FALSE(mpegts_packetizer_take_packet_buffer(packetizer_, &packet));
  EXPECT_EQ(packet.buffer, nullptr);
  mpegts_packetizer_clear_packet(packetizer_, &packet);
}

// Packets of flagged PIDs are passed over in place until another PID, a lost sync byte or a
// packet that straddles two input buffers, which next_packet then hands out; every packet is
// either passed over or handed out, once.
TEST_F(PacketizerTest, SkipsFlaggedPidsUpToAnotherPacket) {
  std::vector<guint8> skip(MPEGTS_NUM_PIDS, 0);
  skip[0x100] = 1;
  const guint16 pids[] = {0x101, 0x100, 0x100, 0x101, 0x100, 0x100, 0x100, 0x101, 0x100, 0x100};
  Bytes stream;
  for (guint i = 0; i < G_N_ELEMENTS(pids); i++) {
    Bytes packet = make_sized_packet(188, i);
    packet[1] = guint8(pids[i] >> 8);
    packet[2] = guint8(pids[i] & 0xFF);
    stream.insert(stream.end(), packet.begin(), packet.end());
  }
  stream[188 * 5] = 0x00;  // the sixth packet loses its sync byte

  // One buffer: the packets of 0x101 and the first one back in sync come out; the first
  // packet is found by the size discovery.
  push(stream);
  std::vector<int> out;
  std::vector<guint> skipped;
  MpegTSPacketizerPacket packet{};
  for (;;) {
    skipped.push_back(mpegts_packetizer_skip_packets(packetizer_, skip.data()));
    const auto ret = mpegts_packetizer_next_packet(packetizer_, &packet);
    if (ret == PACKET_OK)
      out.push_back(packet.continuity_counter);
    mpegts_packetizer_clear_packet(packetizer_, &packet);
    if (ret == PACKET_NEED_MORE)
      break;
  }
  EXPECT_EQ(out, (std::vector<int>{0, 3, 6, 7}));
  EXPECT_EQ(skipped, (std::vector<guint>{0, 2, 1, 0, 2}));

  // Pieces that cut packets: the cut ones come out whatever their PID.
  for (guint piece : {100u, 300u, 1000u}) {
    SCOPED_TRACE(piece);
    mpegts_packetizer_clear(packetizer_);
    stream[188 * 5] = 0x47;
    out.clear();
    guint passed = 0;
    for (guint at = 0; at < stream.size(); at += piece) {
      push(slice(stream, at, std::min<gsize>(piece, stream.size() - at)));
      for (;;) {
        passed += mpegts_packetizer_skip_packets(packetizer_, skip.data());
        const auto ret = mpegts_packetizer_next_packet(packetizer_, &packet);
        if (ret == PACKET_OK) {
          out.push_back(packet.continuity_counter);
          EXPECT_EQ(Bytes(packet.data_start, packet.data_end),
                    slice(stream, out.back() * 188, 188));
        }
        mpegts_packetizer_clear_packet(packetizer_, &packet);
        if (ret == PACKET_NEED_MORE)
          break;
      }
    }
    EXPECT_EQ(passed + out.size(), G_N_ELEMENTS(pids));
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    for (int unflagged : {0, 3, 7})
      EXPECT_EQ(std::count(out.begin(), out.end(), unflagged), 1) << unflagged;
  }
}

// A packet looked at in an input buffer stays whole when more data comes before it is taken.
TEST_F(PacketizerTest, PacketPeekedBeforeMoreDataComesIsTakenWhole) {
  Bytes stream = make_stream(188, 8);
  push(slice(stream, 0, 188 * 5 + 50));
  MpegTSPacketizerPacket packet{};
  for (int counter = 0; counter < 2; counter++) {
    ASSERT_EQ(mpegts_packetizer_peek_packet(packetizer_, &packet), PACKET_OK);
    EXPECT_EQ(packet.continuity_counter, counter);
  }
  push(slice(stream, 188 * 5 + 50, stream.size() - (188 * 5 + 50)));
  ASSERT_TRUE(mpegts_packetizer_take_packet_buffer(packetizer_, &packet));
  EXPECT_EQ(Bytes(PMF_BUFFER_DATA(packet.buffer), PMF_BUFFER_DATA(packet.buffer) + 188),
            slice(stream, 188, 188));
  EXPECT_EQ(packet.data_start, PMF_BUFFER_DATA(packet.buffer));
  mpegts_packetizer_clear_packet(packetizer_, &packet);
  EXPECT_EQ(drain(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
}

TEST_F(PacketizerTest, DecodesHeaderAndAdaptationField) {
  struct Case {
    guint8 afc;
    guint8 af_length;
    MpegTSPacketizerPacketReturn ret;
    int payload_offset;  // -1: no payload
  } cases[] = {
      {1, 0, PACKET_OK, 4},
      {2, 183, PACKET_OK, -1},
      {3, 10, PACKET_OK, 15},
      {2, 190, PACKET_BAD, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.afc) * 1000 + c.af_length);
    mpegts_packetizer_clear(packetizer_);
    Bytes stream = make_stream(188, 5);
    stream[1] = 0x40 | 0x1A;
    stream[2] = 0xBC;
    stream[3] = guint8((c.afc << 4) | 0x9);
    stream[4] = c.af_length;
    push(stream);
    MpegTSPacketizerPacket packet{};
    EXPECT_EQ(mpegts_packetizer_next_packet(packetizer_, &packet), c.ret);
    if (c.ret == PACKET_OK) {
      EXPECT_EQ(packet.pid, 0x1ABC);
      EXPECT_EQ(packet.payload_unit_start_indicator, 1);
      EXPECT_EQ(packet.adaptation_field_control, c.afc);
      EXPECT_EQ(packet.continuity_counter, 9);
      EXPECT_EQ(packet.data_end - packet.data_start, 188);
      if (c.payload_offset < 0) {
        EXPECT_EQ(packet.payload, nullptr);
      } else {
        EXPECT_EQ(packet.payload - packet.data_start, c.payload_offset);
      }
    }
    mpegts_packetizer_clear_packet(packetizer_, &packet);
    EXPECT_EQ(packet.buffer, nullptr);
  }
}

TEST_F(PacketizerTest, ClearForgetsThePacketSize) {
  push(make_stream(188, 5));
  EXPECT_TRUE(mpegts_packetizer_has_packets(packetizer_));
  mpegts_packetizer_clear(packetizer_);
  EXPECT_FALSE(packetizer_->know_packet_size);
  EXPECT_EQ(packetizer_->caps, nullptr);
  push(make_stream(204, 5));
  EXPECT_EQ(drain().size(), 5u);
  EXPECT_EQ(packetizer_->packet_size, 204);
}

}  // namespace
