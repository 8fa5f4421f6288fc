// Key-frame detection in transport-packet payloads: start codes split over packets, picture
// headers cut short, IDR, I and P slices, an SEI running past the packet.
#include "plugins-teskor/pmf/mpegtsdemux/payload_parsers.h"
#include <gtest/gtest.h>

#include <vector>

namespace pmf::mpegtsdemux::test {
namespace {

using Bytes = std::vector<guint8>;
using Finder = gboolean (*)(guint32 *, MpegTSPacketizerPacket *, gboolean *);

// Runs |finder| over |payloads| as consecutive packets of one PID; the result of each.
std::vector<bool> scan(Finder finder, std::vector<Bytes> payloads,
                       gboolean *need_more_out = nullptr) {
  guint32 state = 0xFFFFFFFFu;
  gboolean need_more = TRUE;
  std::vector<bool> results;
  for (Bytes &p : payloads) {
    MpegTSPacketizerPacket packet{};
    packet.payload = p.data();
    packet.data_start = p.data();
    packet.data_end = p.data() + p.size();
    results.push_back(finder(&state, &packet, &need_more));
  }
  if (need_more_out)
    *need_more_out = need_more;
  return results;
}

// A picture header of |coding_type| after its start code.
Bytes picture(guint8 coding_type) {
  return {0, 0, 1, 0x00, 0x00, guint8(coding_type << 3), 0xFF, 0xF8, 0x00};
}

TEST(Mpeg2Keyframe, GroupStartCodeSplitOverPackets) {
  gboolean need_more = TRUE;
  EXPECT_EQ(scan(pmf_tsdemux_has_mpeg2_keyframe, {{0x47, 0, 0, 1}, {0xB8, 0, 0, 0}}, &need_more),
            (std::vector<bool>{false, true}));
  EXPECT_FALSE(need_more);
}

TEST(Mpeg2Keyframe, PictureCodingTypes) {
  struct Case {
    Bytes payload;
    bool key;
  } cases[] = {
      {picture(1), true},
      {picture(2), false},
      {picture(3), false},
      // A sequence header first, then an I picture.
      {[] {
         Bytes b = {0, 0, 1, 0xB3, 1, 2, 3};
         const Bytes p = picture(1);
         b.insert(b.end(), p.begin(), p.end());
         return b;
       }(),
       true},
      // The picture start code at the very end: header not parsed.
      {{0xAA, 0, 0, 1, 0x00}, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(scan(pmf_tsdemux_has_mpeg2_keyframe, {c.payload})[0], c.key);
  }
}

// A NAL unit: start code, header byte of |type|, then |body|.
Bytes nal(guint8 type, const Bytes &body) {
  Bytes b = {0, 0, 0, 1, guint8(0x60 | type)};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(H264Keyframe, SliceTypes) {
  // first_mb_in_slice 0 ("1"), then slice_type as ue: 5 = 00110, 7 = 0001000, 2 = 011.
  struct Case {
    const char *name;
    Bytes payload;
    bool key;
  } cases[] = {
      {"SpsPpsIdr", join({nal(7, {0x42, 0, 0x1E}), nal(8, {0xCE}), nal(5, {0x88, 0x80})}), true},
      {"PSlice", nal(1, {0x9A, 0x00}), false},      // 1 00110 ..: type 5
      {"ISlice", nal(1, {0x88, 0x00}), true},       // 1 0001000: type 7
      {"ISliceType2", nal(1, {0xB0, 0x00}), true},  // 1 011: type 2
      {"SliceCutShort", nal(1, {0x80}), false},     // 1 then zeros to the end
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(pmf_tsdemux_has_h264_keyframe, {c.payload})[0], c.key);
  }
}

TEST(H264Keyframe, SeiRunningPastThePacket) {
  gboolean need_more = TRUE;
  EXPECT_EQ(scan(pmf_tsdemux_has_h264_keyframe, {nal(6, {5, 16, 1, 2, 3})}, &need_more),
            (std::vector<bool>{false}));
  EXPECT_TRUE(need_more);
}

TEST(H264Keyframe, IdrStartCodeSplitOverPackets) {
  EXPECT_EQ(scan(pmf_tsdemux_has_h264_keyframe, {{0x11, 0, 0}, {1, 0x65, 0x88}}),
            (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace pmf::mpegtsdemux::test
