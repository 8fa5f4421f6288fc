// The VP8 frame parser over frames vpxenc writes with 1 to 8 DCT partitions, and over frames
// it must refuse.
#include "plugins-teskor/pmf/rtpvp8/vp8frame.h"

#include <gtest/gtest.h>

#include "tests/plugins-teskor/pmf/rtpvp8/vp8_files.h"

namespace pmf::rtpvp8::test {
namespace {

class Vp8FrameTest : public ::testing::TestWithParam<int> {};

TEST_P(Vp8FrameTest, EveryFrameHasTheEncodedPartitionCountAndTilesTheFrame) {
  std::string error;
  const std::vector<Bytes> frames = vpxenc_frames(GetParam(), 6, "176x144", &error);
  ASSERT_FALSE(frames.empty()) << error;
  const int dct = 1 << GetParam();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Vp8Partitions parts;
    unsigned version = 99;
    ASSERT_EQ(parse_vp8_frame(frames[i], &parts, &version), Vp8ParseStatus::kOk) << i;
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(parts.is_keyframe, i == 0) << i;
    ASSERT_EQ(parts.n_partitions, dct + 1) << i;
    // The partitions follow each other without gaps up to the end of the frame; partition 0
    // ends with the size table.
    EXPECT_EQ(parts.partition_offset[0], 0u);
    for (int p = 0; p < parts.n_partitions; ++p) {
      EXPECT_EQ(parts.partition_offset[p] + parts.partition_size[p], parts.partition_offset[p + 1])
          << i << " " << p;
    }
    EXPECT_EQ(parts.partition_offset[parts.n_partitions], frames[i].size()) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(TokenPartitions, Vp8FrameTest, ::testing::Values(0, 1, 2, 3));

TEST(Vp8FrameRefusalTest, BrokenFramesAreRefused) {
  std::string error;
  const std::vector<Bytes> frames = vpxenc_frames(2, 2, "64x48", &error);
  ASSERT_EQ(frames.size(), 2u) << error;
  Vp8Partitions good;
  unsigned version = 0;
  ASSERT_EQ(parse_vp8_frame(frames[1], &good, &version), Vp8ParseStatus::kOk);
  const std::size_t table = good.partition_size[0] - 9;  // three 3-byte entries before the data

  struct Case {
    const char *name;
    Bytes frame;
    Vp8ParseStatus status;
    unsigned version;
  };
  Bytes version4 = frames[0];
  version4[0] = guint8((version4[0] & ~0x0E) | (4 << 1));
  Bytes start_code = frames[0];
  start_code[4] = 0x02;
  Bytes first_too_long = frames[1];
  first_too_long[2] = 0xFF;  // the first partition runs past the frame
  Bytes table_overrun = frames[1];
  table_overrun[table + 2] = 0x7F;  // the first DCT partition's size runs past the frame
  const Case cases[] = {
      {"empty", {}, Vp8ParseStatus::kInvalid, 0},
      {"two bytes", {0x10, 0x02}, Vp8ParseStatus::kInvalid, 0},
      {"version 4", version4, Vp8ParseStatus::kUnknownVersion, 4},
      {"key frame start code", start_code, Vp8ParseStatus::kInvalid, 0},
      {"key frame without dimensions", Bytes(frames[0].begin(), frames[0].begin() + 8),
       Vp8ParseStatus::kInvalid, 0},
      {"first partition past the end", first_too_long, Vp8ParseStatus::kInvalid, 0},
      {"partition size past the end", table_overrun, Vp8ParseStatus::kInvalid, 0},
      {"inter frame cut in its header", Bytes(frames[1].begin(), frames[1].begin() + 4),
       Vp8ParseStatus::kInvalid, 0},
  };
  for (const Case &c : cases) {
    Vp8Partitions parts;
    unsigned v = 99;
    EXPECT_EQ(parse_vp8_frame(c.frame, &parts, &v), c.status) << c.name;
    if (c.status == Vp8ParseStatus::kUnknownVersion) {
      EXPECT_EQ(v, c.version) << c.name;
    }
  }
}

}  // namespace
}  // namespace pmf::rtpvp8::test
