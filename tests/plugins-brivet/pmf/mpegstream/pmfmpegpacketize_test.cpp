// The start-code packetizer over memory: chunks whole however the input is cut, resync to the
// first pack, MPEG-2 pack stuffing, a packet larger than the cache, positions; and the clock.
#include "plugins-brivet/pmf/mpegstream/pmfmpegpacketize.h"
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins-brivet/pmf/mpegstream/pmfmpegclock.h"

namespace pmf::mpegstream::test {
namespace {

using Bytes = std::vector<guint8>;

// Builds a 14-byte MPEG-2 pack header; the top bits 01 of 0x44 mark it as MPEG-2. The low three
// bits of the last byte hold the stuffing count, so stuffing must stay within 0 to 7: 3 gives 0xFB
// and 17 bytes in all.
Bytes pack_mpeg2(guint stuffing) {
  Bytes b = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, guint8(0xF8 | stuffing)};
  b.insert(b.end(), stuffing, 0xFF);
  return b;
}

// Twelve bytes with no stuffing field; the top bits 0010 of 0x21 mark it as MPEG-1.
Bytes pack_mpeg1() {
  return {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x83};
}

// The length is stored big-endian in 16 bits and leaves out the 6 header bytes, so it must not
// exceed 65535. The default fill has no zero byte, so the payload cannot look like a start code.
Bytes packet(guint8 id, guint length, guint8 fill = 0x11) {
  Bytes b = {0, 0, 1, id, guint8(length >> 8), guint8(length)};
  b.insert(b.end(), length, fill);
  return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

class PacketizeTest : public ::testing::Test {
 protected:
  void TearDown() override { pmf_mpeg_packetize_destroy(p_); }

  // Puts |bytes| in pieces of |piece| bytes, reading every chunk that becomes whole.
  void feed(const Bytes &bytes, size_t piece) {
    // A piece of 0 would never advance, so callers pass at least 1; the last piece may be shorter.
    for (size_t o = 0; o < bytes.size(); o += piece) {
      const size_t n = std::min(piece, bytes.size() - o);
      PmfBuffer *b = pmf_buffer_new_and_alloc(n);
      memcpy(PMF_BUFFER_DATA(b), bytes.data() + o, n);
      // The buffer belongs to the packetizer from here on, which is why it is not released in this
      // loop.
      pmf_mpeg_packetize_put(p_, b);
      PmfBuffer *chunk = nullptr;
      while (pmf_mpeg_packetize_read(p_, &chunk) == PMF_FLOW_OK) {
        // The bytes are copied because the chunk is released before the next read.
        chunks_.emplace_back(PMF_BUFFER_DATA(chunk),
                             PMF_BUFFER_DATA(chunk) + PMF_BUFFER_SIZE(chunk));
        offsets_.push_back(PMF_BUFFER_OFFSET(chunk));
        pmf_buffer_unref(chunk);
      }
      // After a successful read the pointer still holds the released chunk, so this passes only if
      // the read that fails clears it.
      EXPECT_EQ(chunk, nullptr);
    }
  }

  PmfMPEGPacketize *p_ = pmf_mpeg_packetize_new(PMF_MPEG_PACKETIZE_SYSTEM);
  std::vector<Bytes> chunks_;
  std::vector<guint64> offsets_;
};

class PacketizeCuts : public PacketizeTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(PacketizeCuts, ChunksComeOutWholeHoweverCut) {
  // The chunks are 12, 18, 306, 46, 12, 11, 4 and 12 bytes, 421 in all. The last pack has no start
  // code after it, so its end must come from its own header.
  const Bytes stream = join({pack_mpeg1(), packet(0xBB, 12), packet(0xE0, 300), packet(0xC0, 40),
                             pack_mpeg1(), packet(0xE0, 5), Bytes{0, 0, 1, 0xB9}, pack_mpeg1()});
  feed(stream, GetParam());
  ASSERT_EQ(chunks_.size(), 8u);
  EXPECT_EQ(chunks_[0], pack_mpeg1());
  EXPECT_EQ(chunks_[2], packet(0xE0, 300));
  EXPECT_EQ(chunks_[6], (Bytes{0, 0, 1, 0xB9}));
  EXPECT_EQ(chunks_[7], pack_mpeg1());
  EXPECT_EQ(offsets_[1], 12u);
  EXPECT_EQ(offsets_[2], 12u + 18u);
  EXPECT_FALSE(p_->MPEG2);
}

// One byte splits each start code, 7 splits headers, 100 splits the large packet, and 100000
// delivers the stream in one buffer.
INSTANTIATE_TEST_SUITE_P(Pieces, PacketizeCuts, ::testing::Values(1, 7, 100, 100000));

TEST_F(PacketizeTest, MidPacketStartSkipsToTheFirstPack) {
  const Bytes video = packet(0xE0, 30);
  // Dropping the 3 prefix bytes leaves 33 bytes without a start code. The 0xC0 packet joined after
  // them is whole, but it precedes the first pack and must be dropped too.
  Bytes stream(video.begin() + 3, video.end());  // the tail of a packet
  stream = join({stream, packet(0xC0, 10), pack_mpeg2(0), packet(0xC0, 8)});
  feed(stream, 5);
  ASSERT_EQ(chunks_.size(), 2u);
  EXPECT_EQ(chunks_[0], pack_mpeg2(0));
  EXPECT_EQ(chunks_[1], packet(0xC0, 8));
  EXPECT_TRUE(p_->MPEG2);
}

TEST_F(PacketizeTest, Mpeg2PackStuffingIsSkipped) {
  feed(join({pack_mpeg2(3), packet(0xE0, 4), pack_mpeg2(0)}), 64);
  ASSERT_EQ(chunks_.size(), 3u);
  EXPECT_EQ(chunks_[0].size(), 14u);
  EXPECT_EQ(chunks_[1], packet(0xE0, 4));
  // Stuffing is left out of the chunk but counts in the position: 14 + 3 = 17.
  EXPECT_EQ(offsets_[1], 17u);
}

TEST_F(PacketizeTest, LargePacketGrowsTheCache) {
  // Packet lengths stop at 65535; one of 65535 bytes and a second one do not fit 16384 bytes.
  feed(join({pack_mpeg1(), packet(0xE0, 65535), packet(0xE0, 4000), pack_mpeg1()}), 70000);
  ASSERT_EQ(chunks_.size(), 4u);
  EXPECT_EQ(chunks_[1].size(), 65541u);
  // The stream arrives as one buffer of 12 + 65541 + 4006 + 12 = 69571 bytes. Doubling 16384
  // reaches 65536, which is too small, and then 131072.
  EXPECT_EQ(p_->cache_size, 131072u);
}

TEST_F(PacketizeTest, TellAndUnknownMpeg2Codes) {
  // A 2048-byte pack: header, one packet filling it, then an unknown code in MPEG-2 mode.
  const Bytes pack = join({pack_mpeg2(0), packet(0xE0, 2048 - 14 - 6)});
  feed(join({pack, Bytes{0, 0, 1, 0x42, 0, 0, 0, 0}, pack_mpeg2(0)}), 4096);
  ASSERT_EQ(chunks_.size(), 3u);
  // The 8 bytes of the unknown code give no chunk, yet still move the position on.
  EXPECT_EQ(offsets_[2], 2048u + 8u);
  // Everything has been read by now, so the flush must ask for a new resync without moving the
  // position back.
  pmf_mpeg_packetize_flush_cache(p_);
  EXPECT_TRUE(p_->resync);
  EXPECT_EQ(pmf_mpeg_packetize_tell(p_), 2048u + 8u + 14u);
}

TEST_F(PacketizeTest, TellAfterOnePackFromPositionZero) {
  feed(join({pack_mpeg2(0), packet(0xE0, 2048 - 14 - 6), pack_mpeg2(0)}), 4096);
  ASSERT_GE(chunks_.size(), 2u);
  EXPECT_EQ(pmf_mpeg_packetize_tell(p_), 2048u + 14u);
  // The packet starts at 14 and takes 6 + 2028 bytes, so it ends exactly where the next pack
  // begins.
  EXPECT_EQ(offsets_[1] + chunks_[1].size(), 2048u);
}

TEST_F(PacketizeTest, BufferOffsetSetsThePosition) {
  const Bytes b = join({pack_mpeg1(), packet(0xC0, 2), pack_mpeg1()});
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(b.size());
  memcpy(PMF_BUFFER_DATA(buffer), b.data(), b.size());
  // An offset on the buffer replaces the count from 0 that the other tests rely on. Only the first
  // chunk is read; the rest go when the packetizer is destroyed.
  PMF_BUFFER_OFFSET(buffer) = 5000;
  pmf_mpeg_packetize_put(p_, buffer);
  PmfBuffer *chunk = nullptr;
  ASSERT_EQ(pmf_mpeg_packetize_read(p_, &chunk), PMF_FLOW_OK);
  EXPECT_EQ(PMF_BUFFER_OFFSET(chunk), 5000u);
  pmf_buffer_unref(chunk);
}

TEST(PacketizeVideo, CutsAtStartCodes) {
  PmfMPEGPacketize *p = pmf_mpeg_packetize_new(PMF_MPEG_PACKETIZE_VIDEO);
  // Start codes lie at 1, 7, 12 and 16, which makes units of 6, 5, 4 and 5 bytes after one byte of
  // garbage.
  const Bytes es = {9, 0, 0, 1, 0xB3, 1, 2, 0, 0, 1, 0xB8, 5, 0, 0, 1, 0x00, 0, 0, 1, 0x01, 7};
  PmfBuffer *b = pmf_buffer_new_and_alloc(es.size());
  memcpy(PMF_BUFFER_DATA(b), es.data(), es.size());
  pmf_mpeg_packetize_put(p, b);
  std::vector<size_t> sizes;
  PmfBuffer *chunk = nullptr;
  while (pmf_mpeg_packetize_read(p, &chunk) == PMF_FLOW_OK) {
    sizes.push_back(PMF_BUFFER_SIZE(chunk));
    pmf_buffer_unref(chunk);
  }
  // Leading garbage goes, a bare start code is not a chunk, the last unit waits for its end.
  EXPECT_EQ(sizes, (std::vector<size_t>{6, 5}));
  pmf_mpeg_packetize_destroy(p);
}

TEST(MpegClock, TimeComesFromTheCallback) {
  // Static, so that the lambda needs no capture and can convert to a plain function pointer.
  static PmfClockTime now = 5 * PMF_SECOND;
  PmfClock *clock = pmf_mpeg_clock_new(
      "ignored", [](PmfClock *, gpointer) { return now; }, nullptr);
  EXPECT_STREQ(PMF_OBJECT_NAME(clock), "PmfMPEGClock");
  EXPECT_TRUE(PMF_IS_SYSTEM_CLOCK(clock));
  EXPECT_EQ(pmf_clock_get_internal_time(clock), 5 * PMF_SECOND);
  // A second value shows that the callback is asked on each call, not just once.
  now = 7 * PMF_SECOND;
  EXPECT_EQ(pmf_clock_get_internal_time(clock), 7 * PMF_SECOND);
  pmf_object_unref(clock);
}

}  // namespace
}  // namespace pmf::mpegstream::test
