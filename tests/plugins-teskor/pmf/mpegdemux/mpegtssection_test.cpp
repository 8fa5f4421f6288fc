// PSI section assembly: pointer fields, continuity, duplicates, several sections per packet,
// sections across packets, the time PID and the CRC check.
#include <gtest/gtest.h>
#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"

#include "tests/plugins-teskor/pmf/mpegdemux/ts_builder.h"

using namespace ts_test;

namespace {

// An ordinary PID for sections with a CRC. PID 0, 0x14 and 0x1FFF appear below where a test needs
// the PAT, time or null PID.
constexpr guint16 kPid = 0x100;

// Each test gets its own packetizer, but it lives through every feed() call of that test.
// Continuity counters and delivered versions therefore carry over from one call to the next.
class SectionTest : public ::testing::Test {
 protected:
  void TearDown() override { g_object_unref(packetizer_); }

  // Feeds |packets| and returns every section delivered, as bytes.
  std::vector<Bytes> feed(const std::vector<Bytes> &packets) {
    // Discovery needs four packets' worth: prime the packetizer with null packets.
    if (!packetizer_->know_packet_size) {
      // The null packets stay queued ahead of the test's own packets, and the read loop skips them
      // by PID. Later calls find the packet size known and push nothing extra.
      for (int i = 0; i < 5; i++)
        mpegts_packetizer_push(packetizer_, to_buffer(make_packet(0x1FFF, false, 0, {})));
    }
    for (const auto &p : packets)
      mpegts_packetizer_push(packetizer_, to_buffer(p));
    std::vector<Bytes> sections;
    MpegTSPacketizerPacket packet{};
    while (mpegts_packetizer_next_packet(packetizer_, &packet) != PACKET_NEED_MORE) {
      if (packet.pid != 0x1FFF) {
        MpegTSPacketizerSection section{};
        // One packet may hold the end of one section and several whole ones, so the same packet is
        // offered again until it is refused or its payload is used up. An accepted but incomplete
        // section only adds to what is being assembled.
        while (mpegts_packetizer_push_section(packetizer_, &packet, &section)) {
          if (section.complete) {
            // The bytes are copied out first, because the reference held on a complete section's
            // buffer is dropped right after.
            const guint8 *data = PMF_BUFFER_DATA(section.buffer);
            sections.emplace_back(data, data + PMF_BUFFER_SIZE(section.buffer));
            pmf_buffer_unref(section.buffer);
          }
          if (packet.data >= packet.data_end)
            break;
        }
      }
      // Null packets need this too: each packet obtained is cleared before the next one is
      // requested.
      mpegts_packetizer_clear_packet(packetizer_, &packet);
    }
    return sections;
  }

  MpegTSPacketizer *packetizer_ = mpegts_packetizer_new();
};

// A payload that starts a section opens with a byte counting how many bytes to skip before that
// section; 0 means it follows at once.
Bytes with_pointer(guint8 pointer, const Bytes &rest) {
  return concat({{pointer}, rest});
}

TEST_F(SectionTest, RepeatedTableIsDeliveredOncePerVersion) {
  Bytes pat = make_section(0x00, 1, 3, {0x00, 0x01, 0xE1, 0x00});
  Bytes pat_v4 = make_section(0x00, 1, 4, {0x00, 0x01, 0xE1, 0x00});
  auto sections = feed({make_packet(0, true, 0, with_pointer(0, pat)),
                        make_packet(0, true, 1, with_pointer(0, pat)),
                        make_packet(0, true, 2, with_pointer(0, pat_v4)),
                        make_packet(0, true, 3, with_pointer(0, pat_v4))});
  EXPECT_EQ(sections, (std::vector<Bytes>{pat, pat_v4}));
}

TEST_F(SectionTest, NotCurrentSectionIsNeverDelivered) {
  Bytes next = make_section(0x02, 1, 0, {0xE1, 0x01, 0xF0, 0x00}, false);
  EXPECT_TRUE(feed({make_packet(kPid, true, 0, with_pointer(0, next))}).empty());
}

TEST_F(SectionTest, SectionAcrossPacketsNeedsContinuousCounters) {
  // The counter has four bits, so 15 is followed by 0. A gap (7, 9) and a repeat (7, 7) both lose
  // the section.
  struct Case {
    guint8 cc1, cc2;
    bool delivered;
  } cases[] = {{7, 8, true}, {15, 0, true}, {7, 9, false}, {7, 7, false}};
  guint8 version = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cc1 * 100 + c.cc2);
    // A new version each time, so duplicate suppression stays out of the way.
    Bytes pmt = make_section(0x02, 1, version++, Bytes(288, 0x5A));
    // 288 body bytes plus 8 header and 4 CRC bytes make 300. The first packet has room for 184 - 1
    // pointer byte = 183, leaving 117 for the second.
    ASSERT_EQ(pmt.size(), 300u);
    auto sections = feed({make_packet(kPid, true, c.cc1, with_pointer(0, slice(pmt, 0, 183))),
                          make_packet(kPid, false, c.cc2, slice(pmt, 183, 117))});
    EXPECT_EQ(sections, c.delivered ? std::vector<Bytes>{pmt} : std::vector<Bytes>{});
  }
  // After a break the next start begins afresh.
  Bytes small = make_section(0x02, 2, 0, {0xE1, 0x01, 0xF0, 0x00});
  EXPECT_EQ(feed({make_packet(kPid, true, 3, with_pointer(0, small))}),
            (std::vector<Bytes>{small}));
}

TEST_F(SectionTest, ContinuationWithoutStartIsRefused) {
  Bytes pmt = make_section(0x02, 1, 0, {0xE1, 0x01, 0xF0, 0x00});
  EXPECT_TRUE(feed({make_packet(kPid, false, 0, pmt)}).empty());
}

TEST_F(SectionTest, PointerPastThePacketEndCarriesNoSection) {
  // A packet has at most 184 payload bytes, one of them the pointer, so 183 already skips
  // everything that can follow.
  for (guint8 pointer : {guint8(183), guint8(200)}) {
    SCOPED_TRACE(pointer);
    EXPECT_TRUE(feed({make_packet(kPid, true, 0, {pointer})}).empty());
  }
}

TEST_F(SectionTest, EverySectionPackedInOnePacketIsDelivered) {
  // Each section takes 20 + 12 = 32 bytes, so all three fit behind one pointer byte. The first two
  // share table id and version and differ in the extension (1 and 2), which keeps them from
  // counting as duplicates.
  Bytes a = make_section(0x42, 1, 0, Bytes(20, 0x11));
  Bytes b = make_section(0x42, 2, 0, Bytes(20, 0x22));
  Bytes c = make_section(0x46, 3, 0, Bytes(20, 0x33));
  EXPECT_EQ(feed({make_packet(kPid, true, 0, with_pointer(0, concat({a, b, c})))}),
            (std::vector<Bytes>{a, b, c}));
}

TEST_F(SectionTest, SectionEndingInAPacketThatStartsAnotherIsDelivered) {
  Bytes a = make_section(0x42, 1, 0, Bytes(200, 0x11));
  Bytes b = make_section(0x42, 2, 0, Bytes(10, 0x22));
  Bytes c = make_section(0x42, 3, 0, Bytes(250, 0x33));
  // a ends in the second packet, where b starts after the pointer and c starts after b and
  // ends in the third packet.
  Bytes tail_a = slice(a, 183, a.size() - 183);
  // The tail of the first section is 212 - 183 = 29 bytes, so the pointer is 29. After it and the
  // 22-byte section, 132 bytes of the last one fit in this packet and 130 go to the next.
  Bytes second = concat({{guint8(tail_a.size())}, tail_a, b, c});
  auto sections = feed({make_packet(kPid, true, 0, with_pointer(0, slice(a, 0, 183))),
                        make_packet(kPid, true, 1, slice(second, 0, 184)),
                        make_packet(kPid, false, 2, slice(second, 184, second.size() - 184))});
  EXPECT_EQ(sections, (std::vector<Bytes>{a, b, c}));
}

TEST_F(SectionTest, TimeSectionsAreDeliveredEveryTime) {
  // A time section has no version to compare: a three-byte header with length 5, then date and
  // time. The second copy is delivered even with the same continuity counter.
  Bytes tdt = {0x70, 0x70, 0x05, 0xE0, 0x4B, 0x12, 0x45, 0x00};
  auto sections = feed({make_packet(0x14, true, 0, with_pointer(0, tdt)),
                        make_packet(0x14, true, 0, with_pointer(0, tdt))});
  EXPECT_EQ(sections, (std::vector<Bytes>{tdt, tdt}));
  // A time section longer than the rest of its packet is refused.
  Bytes too_long = {0x70, 0x70, 0xFF, 0xE0};
  EXPECT_TRUE(feed({make_packet(0x14, true, 0, with_pointer(0, too_long))}).empty());
}

TEST_F(SectionTest, RemoveStreamForgetsDeliveredVersions) {
  Bytes pat = make_section(0x00, 1, 3, {0x00, 0x01, 0xE1, 0x00});
  EXPECT_EQ(feed({make_packet(0, true, 0, with_pointer(0, pat))}).size(), 1u);
  // Without this call the second feed would return nothing, since the same version was already
  // delivered on PID 0.
  mpegts_packetizer_remove_stream(packetizer_, 0);
  EXPECT_EQ(mpegts_packetizer_get_stream(packetizer_, 0), nullptr);
  EXPECT_EQ(feed({make_packet(0, true, 1, with_pointer(0, pat))}).size(), 1u);
}

TEST(SectionCrc, ChecksEveryByteExceptForTimeTables) {
  Bytes pat = make_section(0x00, 1, 3, {0x00, 0x01, 0xE1, 0x00});
  PmfBuffer *good = to_buffer(pat);
  EXPECT_TRUE(mpegts_packetizer_section_crc_is_valid(good));
  pmf_buffer_unref(good);
  for (gsize byte = 0; byte < pat.size(); byte++) {
    Bytes flipped = pat;
    // Flipping this bit turns table id 0x00 into 0x10, still outside the time tables, so the check
    // is not bypassed even for the first byte.
    flipped[byte] ^= 0x10;
    PmfBuffer *bad = to_buffer(flipped);
    EXPECT_FALSE(mpegts_packetizer_section_crc_is_valid(bad)) << byte;
    pmf_buffer_unref(bad);
  }
  // These ids pass without a checksum being compared; the five bytes after the header are
  // arbitrary.
  for (guint8 table_id : {0x70, 0x71, 0x72, 0x73}) {
    PmfBuffer *time = to_buffer({table_id, 0x70, 0x05, 1, 2, 3, 4, 5});
    EXPECT_TRUE(mpegts_packetizer_section_crc_is_valid(time));
    pmf_buffer_unref(time);
  }
  PmfBuffer *empty = to_buffer({});
  EXPECT_FALSE(mpegts_packetizer_section_crc_is_valid(empty));
  pmf_buffer_unref(empty);
}

}  // namespace
