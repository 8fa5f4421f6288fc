/*
 * Builds MPEG audio frames in memory, writes a Xing or VBRI header into them and checks what the
 * reader extracts. The parsed headers then go to the conversions between byte position, time and
 * total duration, which use a seek table where there is one and an average bitrate otherwise. The
 * builders start from one valid frame and write big-endian fields at offsets relative to the
 * header's position, so a case changes just the field it is about.
 */
#include <pmf/mpegaudioframe/vbrheaders.h>

#include <gtest/gtest.h>

#include <vector>

#include "tests/plugins-brivet/pmf/mpegaudioparse/mp3frames.h"

namespace pmf::mpegaudioparse {
namespace {

using testing::append_frame;
using testing::HeaderFields;
using testing::make_header;
using testing::put_be16;
using testing::put_be32;

constexpr gint kSpf = 1152;
constexpr guint32 kXing = 0x58696E67;
constexpr guint32 kInfo = 0x496E666F;

// A stereo MPEG-1 layer III frame at 128 kbit/s and 44.1 kHz: its VBR header sits at 36.
struct FirstFrame {
  // Parsed in the member initialiser because the constructor body already needs frame_length to
  // size the frame.
  FrameHeader header = frame_header_parse(make_header(HeaderFields{}));
  std::vector<guint8> bytes;
  FirstFrame() { append_frame(&bytes, make_header(HeaderFields{}), header.frame_length); }
  std::size_t at() const { return vbr_header_offset(header); }

  // An upstream_size of 0 stands for an unknown size, so the checks against the real file length
  // do not apply.
  VbrHeaders read(guint64 upstream_size = 0) const {
    VbrHeaders headers;
    read_vbr_headers(bytes.data(), bytes.size(), header, kSpf, upstream_size, &headers);
    return headers;
  }
};

// The defaults agree with each other: 1000 frames of 417 bytes are 417000 bytes, and at 1152
// samples a frame and 44.1 kHz they last about 26.12 s.
struct XingFields {
  guint32 id = kXing;
  guint32 frames = 1000;
  guint32 bytes = 417000;
  guint8 toc_start = 0;
  bool wrap_toc = false;
};

FirstFrame xing_frame(const XingFields &x) {
  FirstFrame frame;
  std::size_t at = frame.at();
  put_be32(&frame.bytes, at, x.id);
  // The four flags are set whatever x holds. A count of 0 therefore tests a field that is
  // announced but useless, not one that is absent.
  put_be32(&frame.bytes, at + 4, kXingFrames | kXingBytes | kXingToc | kXingVbrScale);
  put_be32(&frame.bytes, at + 8, x.frames);
  put_be32(&frame.bytes, at + 12, x.bytes);
  // A linear table: entry p is p percent scaled to 256 steps, so entry 50 is 128 and entry 99 is
  // 253. With toc_start 40 the cast wraps from entry 85 on (257 becomes 1), yet relative to the
  // first entry, modulo 256, the values still rise.
  for (guint p = 0; p < 100; ++p)
    frame.bytes[at + 16 + p] = guint8(x.toc_start + p * 256 / 100);
  // One less than the first entry is 255 relative to it, modulo 256. Entry 51 is only 130, so the
  // table falls and cannot be used.
  if (x.wrap_toc)
    frame.bytes[at + 16 + 50] = guint8(x.toc_start - 1);
  put_be32(&frame.bytes, at + 116, 57);
  return frame;
}

TEST(XingHeader, XingAndInfoAreReadAlike) {
  for (guint32 id : {kXing, kInfo}) {
    XingHeader xing = xing_frame({.id = id}).read().xing;
    EXPECT_EQ(xing.flags, guint32(kXingFrames | kXingBytes | kXingToc | kXingVbrScale));
    EXPECT_EQ(xing.frames, 1000u);
    EXPECT_EQ(xing.total_time, pmf_util_uint64_scale(PMF_SECOND, 1000 * kSpf, 44100));
    EXPECT_EQ(xing.bytes, 417000u);
    EXPECT_EQ(xing.vbr_scale, 57u);
    // The plain quotient of 417000 * 8 bits and the total time is about 127706, so an exact
    // division would not meet this value.
    EXPECT_EQ(xing.bitrate, 128000u);
    EXPECT_EQ(xing.seek_table[50], 128);
    EXPECT_EQ(xing.seek_table_inverse[0], 0);
    // The inverse table counts in hundredths of a percent: byte step 128 of 256 is reached at 50
    // percent of the time, hence 5000.
    EXPECT_EQ(xing.seek_table_inverse[128], 5000);
  }
}

TEST(XingHeader, LameTagGivesEncoderDelayAndPadding) {
  const struct {
    guint32 id;
    guint delay, padding;
  } cases[] = {{0x4C414D45, 576, 1105}, {0x4C617666, 1105, 0}, {0x12345678, 0, 0}};
  for (const auto &c : cases) {
    FirstFrame frame = xing_frame({});
    const std::size_t tag = frame.at() + 120;
    put_be32(&frame.bytes, tag, c.id);
    // Delay and padding share 24 bits, 12 each. 576 and 1105 pack to 0x240451 and are stored as 24
    // 04 51. The unknown id gets all bits set, so reading the field without checking the id would
    // show up as 4095 instead of 0.
    const guint32 delays = c.id == 0x12345678 ? 0xFFFFFF : (c.delay << 12) | c.padding;
    frame.bytes[tag + 21] = guint8(delays >> 16);
    frame.bytes[tag + 22] = guint8(delays >> 8);
    frame.bytes[tag + 23] = guint8(delays);
    XingHeader xing = frame.read().xing;
    EXPECT_EQ(xing.encoder_delay, c.delay) << std::hex << c.id;
    EXPECT_EQ(xing.encoder_padding, c.padding) << std::hex << c.id;
  }
}

TEST(XingHeader, DefectsClearOnlyTheirFlag) {
  struct Case {
    const char *name;
    XingFields fields;
    guint64 upstream_size;
    guint32 flags;
  };
  const guint32 all = kXingFrames | kXingBytes | kXingToc | kXingVbrScale;
  const Case cases[] = {
      {"no frame count", {.frames = 0}, 0, all & ~guint32(kXingFrames)},
      {"no byte count", {.bytes = 0}, 0, all & ~guint32(kXingBytes)},
      {"table wraps", {.toc_start = 40, .wrap_toc = true}, 0, all & ~guint32(kXingToc)},
      {"shifted table", {.toc_start = 40}, 0, all},
      {"truncated file", {}, 300000, kXingToc | kXingVbrScale},
      {"whole file", {}, 417000, all},
  };
  for (const Case &c : cases) {
    VbrHeaders headers = xing_frame(c.fields).read(c.upstream_size);
    EXPECT_EQ(headers.xing.flags, c.flags) << c.name;
    // Entries are rebased on the first one, so the table starting at 40 must also begin with 0.
    if (c.flags & kXingToc) {
      EXPECT_EQ(headers.xing.seek_table[0], 0) << c.name;
    }
  }
}

TEST(XingHeader, FrameCountZeroLeavesDurationToTheByteCount) {
  VbrHeaders headers = xing_frame({.frames = 0}).read();
  PmfClockTime duration;
  // No average bitrate yet: the byte count alone gives no time.
  EXPECT_FALSE(total_time(headers, 0, false, 0, &duration));
  ASSERT_TRUE(total_time(headers, 128000, false, 0, &duration));
  // 417000 bytes at 128 kbit/s last 26.0625 s.
  EXPECT_EQ(duration, pmf_util_uint64_scale(417000 * 8, PMF_SECOND, 128000));
}

TEST(XingHeader, TruncatedFileStillMapsTimesWithinTheNamedSize) {
  // Frames and bytes lose their flags here since 300000 is less than the named 417000, but the
  // values stay. The table needs them because it describes the whole original file.
  VbrHeaders headers = xing_frame({}).read(300000);
  gint64 bytepos;
  ASSERT_TRUE(time_to_bytepos(headers, 0, headers.xing.total_time / 2, &bytepos));
  EXPECT_NEAR(double(bytepos), 417000 / 2, 2);
  PmfClockTime duration;
  // For the duration the size that upstream reports counts, not the header's totals.
  ASSERT_TRUE(total_time(headers, 128000, true, 300000, &duration));
  EXPECT_EQ(duration, pmf_util_uint64_scale(300000 * 8, PMF_SECOND, 128000));
}

TEST(ByteTimeConversion, ThroughXingTableBothWays) {
  VbrHeaders headers = xing_frame({}).read();
  PmfClockTime total = headers.xing.total_time;
  struct Case {
    gint64 bytepos;
    PmfClockTime time;
  };
  // The linear table maps p percent to floor(p * 2.56) / 256 of the bytes.
  const Case cases[] = {{0, 0}, {417000 / 2, total / 2}, {417000, total}};
  for (const Case &c : cases) {
    PmfClockTime time;
    ASSERT_TRUE(bytepos_to_time(headers, 0, c.bytepos, &time, false));
    // One table step is 1/256, about 0.39 percent of the range, so a tolerance of half a percent
    // admits the rounding of a single step.
    EXPECT_NEAR(double(time), double(c.time), double(total) / 200) << c.bytepos;
    gint64 bytepos;
    ASSERT_TRUE(time_to_bytepos(headers, 0, c.time, &bytepos));
    EXPECT_NEAR(double(bytepos), double(c.bytepos), 417000.0 / 200) << c.bytepos;
  }
  // Positions past the named size are held at the total time.
  PmfClockTime time;
  ASSERT_TRUE(bytepos_to_time(headers, 0, 2 * 417000, &time, false));
  EXPECT_NEAR(double(time), double(total), 1);
  gint64 bytepos;
  ASSERT_TRUE(time_to_bytepos(headers, 0, PMF_CLOCK_TIME_NONE, &bytepos));
  EXPECT_EQ(bytepos, -1);
}

TEST(ByteTimeConversion, AverageBitrateWithoutHeaders) {
  VbrHeaders none;
  PmfClockTime time;
  gint64 bytepos;
  EXPECT_FALSE(bytepos_to_time(none, 0, 16000, &time, false));
  EXPECT_FALSE(time_to_bytepos(none, 0, PMF_SECOND, &bytepos));
  // Position 0 and the unset position -1 have answers that need no bitrate, unlike the calls
  // above.
  ASSERT_TRUE(bytepos_to_time(none, 0, 0, &time, false));
  EXPECT_EQ(time, 0u);
  ASSERT_TRUE(bytepos_to_time(none, 0, -1, &time, false));
  EXPECT_EQ(time, PMF_CLOCK_TIME_NONE);
  ASSERT_TRUE(bytepos_to_time(none, 128000, 16000, &time, false));
  // 16000 bytes are 128000 bits, one second at this bitrate.
  EXPECT_EQ(time, PmfClockTime(PMF_SECOND));
  ASSERT_TRUE(time_to_bytepos(none, 128000, 2 * PMF_SECOND, &bytepos));
  EXPECT_EQ(bytepos, 32000);
  PmfClockTime duration;
  EXPECT_FALSE(total_time(none, 128000, false, 0, &duration));
  // A size of -1 means upstream does not know it: the call succeeds, but the duration is unset.
  ASSERT_TRUE(total_time(none, 128000, true, -1, &duration));
  EXPECT_EQ(duration, PMF_CLOCK_TIME_NONE);
  ASSERT_TRUE(total_time(none, 128000, true, 160000, &duration));
  EXPECT_EQ(duration, PmfClockTime(10 * PMF_SECOND));
}

// A VBRI header of 400000 bytes and |frames| frames with 10 table entries of 100 frames and
// |entry_size| bytes each, scaled by 2.
FirstFrame vbri_frame(guint entry_size, guint32 frames = 1000) {
  FirstFrame frame;
  frame.bytes.resize(frame.bytes.size() + 64, 0);
  std::size_t at = frame.at();
  put_be32(&frame.bytes, at, 0x56425249);
  put_be16(&frame.bytes, at + 4, 1);
  put_be32(&frame.bytes, at + 10, 400000);
  put_be32(&frame.bytes, at + 14, frames);
  put_be16(&frame.bytes, at + 18, 10);
  put_be16(&frame.bytes, at + 20, 2);
  put_be16(&frame.bytes, at + 22, entry_size);
  put_be16(&frame.bytes, at + 24, 100);
  // Scaled by 2, ten entries of 20000 add up to the 400000 bytes of the header. One byte cannot
  // hold 20000, so that size uses 200. The type is 64 bits wide because five-byte entries shift by
  // 32.
  guint64 value = entry_size == 1 ? 200 : 20000;
  for (guint i = 0; i < 10; ++i)
    for (guint b = 0; b < entry_size; ++b)
      frame.bytes[at + 26 + i * entry_size + b] = guint8(value >> (8 * (entry_size - 1 - b)));
  return frame;
}

TEST(VbriHeader, ReadsEntriesOfOneToFourBytesAndRefusesWiderOnes) {
  for (guint size : {1u, 2u, 3u, 4u, 5u}) {
    VbriHeader vbri = vbri_frame(size).read().vbri;
    EXPECT_TRUE(vbri.valid) << size;
    EXPECT_EQ(vbri.bytes, 400000u) << size;
    EXPECT_EQ(vbri.frames, 1000u) << size;
    EXPECT_EQ(vbri.seek_points, 10u) << size;
    // Too wide an entry costs only the table; the counts stay usable and the header valid.
    if (size == 5) {
      EXPECT_TRUE(vbri.seek_table.empty());
      continue;
    }
    ASSERT_EQ(vbri.seek_table.size(), 10u) << size;
    EXPECT_EQ(vbri.seek_table[3], size == 1 ? 400u : 40000u) << size;
  }
}

// The table spans 10 * 100 = 1000 frames. It is dropped for 1300 frames but kept for 1100, so a
// small shortfall is tolerated. Likewise the named 400000 bytes may exceed upstream's size
// somewhat: 320000 passes, 300000 does not.
TEST(VbriHeader, TableMustCoverTheFileAndSizeMustFitUpstream) {
  EXPECT_TRUE(vbri_frame(2, 1300).read().vbri.seek_table.empty());
  EXPECT_EQ(vbri_frame(2, 1100).read().vbri.seek_table.size(), 10u);
  EXPECT_FALSE(vbri_frame(2).read(300000).vbri.valid);
  EXPECT_TRUE(vbri_frame(2).read(320000).vbri.valid);
}

TEST(ByteTimeConversion, ThroughVbriTable) {
  VbrHeaders headers = vbri_frame(2).read();
  PmfClockTime total = headers.vbri.total_time;
  gint64 bytepos;
  // Time 0 is the first entry's byte count; each tenth of the time adds one entry.
  ASSERT_TRUE(time_to_bytepos(headers, 0, 0, &bytepos));
  EXPECT_EQ(bytepos, 40000);
  // Three tenths of the time add three entries to the first: 4 * 40000 = 160000.
  ASSERT_TRUE(time_to_bytepos(headers, 0, total * 3 / 10, &bytepos));
  EXPECT_NEAR(double(bytepos), 160000, 2);
  PmfClockTime time;
  ASSERT_TRUE(bytepos_to_time(headers, 0, 160000, &time, false));
  EXPECT_NEAR(double(time), double(total * 3 / 10), double(PMF_MSECOND));
  // Positions before the first entry's byte count are held at time 0.
  ASSERT_TRUE(bytepos_to_time(headers, 0, 1000, &time, false));
  EXPECT_EQ(time, 0u);
  // The total-time variant ignores the table.
  ASSERT_TRUE(bytepos_to_time(headers, 128000, 16000, &time, true));
  EXPECT_EQ(time, PmfClockTime(PMF_SECOND));
  PmfClockTime duration;
  ASSERT_TRUE(total_time(headers, 0, false, 0, &duration));
  EXPECT_EQ(duration, total);
}

TEST(VbrHeaders, NoHeaderOrTooLittleDataLeavesEverythingEmpty) {
  FirstFrame plain;
  VbrHeaders headers = plain.read();
  EXPECT_EQ(headers.xing.flags, 0u);
  EXPECT_FALSE(headers.vbri.valid);
  FirstFrame xing = xing_frame({});
  VbrHeaders cut;
  // The cut falls after 44 of the 100 table entries. The frame count lies before it, yet must stay
  // 0: a header is taken whole or not at all.
  read_vbr_headers(xing.bytes.data(), xing.at() + 60, xing.header, kSpf, 0, &cut);
  EXPECT_EQ(cut.xing.flags, 0u);
  EXPECT_EQ(cut.xing.frames, 0u);
}

}  // namespace
}  // namespace pmf::mpegaudioparse
