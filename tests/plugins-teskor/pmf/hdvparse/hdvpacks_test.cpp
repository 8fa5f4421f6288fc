// The HDV auxiliary-pack reader over hand-built packs: the fields of each pack kind, their
// edge values, and the packs that stop the reading.
#include "plugins-teskor/pmf/hdvparse/hdvpacks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/plugins-teskor/pmf/hdvparse/hdv_packs.h"

namespace pmf::hdvparse::test {
namespace {

// The bytes run from the smallest unit to the largest, two decimal digits to a byte as hex: frames
// 0x15, seconds 0x30, minutes 0x45, hours 0x12.
const guint8 kTtc[4] = {0x15, 0x30, 0x45, 0x12};   // 12:45:30.15
// The first byte carries two values: 0x89 is the top bit for daylight saving plus 9 for the zone.
// Day, month and year follow as decimal digits, so 0x24 means 24, not 36.
const guint8 kDate[4] = {0x89, 0x24, 0x12, 0x09};  // DST, zone 9; 24 December, year 9
// The leading 0x10 takes the place that holds frames in the title time code; the expected text
// "23:32:59" leaves it out.
const guint8 kTime[4] = {0x10, 0x59, 0x32, 0x23};  // 23:32:59

// Does not clear |fields|, so tests that read twice into one AuxFields assign {} in between, or a
// value from the first read could satisfy the second check.
AuxResult read(const Bytes &bytes, AuxFields *fields) {
  return read_aux_packs(bytes.data(), bytes.size(), fields);
}

TEST(HdvPacks, SkippedPacksGiveNothing) {
  AuxFields fields;
  EXPECT_EQ(read(concat({no_info_pack(), etn_pack(), {0x01, 0, 0, 0, 0}}), &fields).error,
            AuxError::kNone);
  EXPECT_TRUE(fields.empty());
}

TEST(HdvPacks, AudioFramePackGivesItsTimestampUnsigned) {
  AuxFields fields;
  EXPECT_EQ(read(concat({etn_pack(), audio_frame_pack(0x80000000)}), &fields).error,
            AuxError::kNone);
  // 0x80000000 ticks times 100000 / 9 is 23860929422222.2 ns, cut to the whole number. Bit 31 is
  // set, so a signed 32-bit reading would come out negative.
  EXPECT_EQ(fields.pts, 23860929422222u);
  EXPECT_EQ(fields.recording_start_point, true);
  fields = {};
  read(audio_frame_pack(guint64(1) << 32 | 90000, true), &fields);
  // Bit 32 travels in a byte of its own in the pack, so this value fails if only the low four
  // bytes are read.
  EXPECT_EQ(fields.pts, ((guint64(1) << 32) + 90000) * 100000 / 9);
  EXPECT_EQ(fields.recording_start_point, false);
}

TEST(HdvPacks, VideoFramePackGivesWhatItsFlagsSay) {
  AuxFields fields;
  read(video_frame_pack(90000, false, 0x07, kTtc, kDate, kTime), &fields);
  EXPECT_EQ(fields.dts, 1000000000u);
  EXPECT_EQ(fields.interlaced, true);
  EXPECT_EQ(fields.title_time_code, "12:45:30.15");
  ASSERT_TRUE(fields.date);
  EXPECT_EQ(fields.date->day, 24);
  EXPECT_EQ(fields.date->month, 12);
  EXPECT_EQ(fields.date->year, 9);
  EXPECT_EQ(fields.timezone, 9);
  EXPECT_EQ(fields.daylight_saving, true);
  EXPECT_EQ(fields.time, "23:32:59");
  EXPECT_EQ(fields.recording_start_point, true);

  fields = {};
  read(video_frame_pack(0, true, 0x00, kTtc, kDate, kTime), &fields);
  EXPECT_EQ(fields.interlaced, false);
  // The pack still holds valid bytes for all of these; only the flag byte is 0. The zone has no
  // flag of its own and goes with the date.
  EXPECT_FALSE(fields.title_time_code || fields.date || fields.timezone || fields.time);
}

TEST(HdvPacks, CameraPacksGiveApertureGainAndShutter) {
  // The expected values follow 2^(iris / 8), so 16 gives 4.0, and 3 * agc - 3, so 12 gives 33.
  // Iris 61 and 62 and AGC 13 and 15 must leave their field unset, each independently of the
  // other.
  const struct {
    guint8 iris, agc;
    std::optional<double> fnumber, gain;
  } cameras[] = {
      {16, 0, 4.0, -3.0},
      {0, 12, 1.0, 33.0},
      {59, 13, std::pow(2.0, 7.375), std::nullopt},
      {61, 2, std::nullopt, 3.0},
      {62, 15, std::nullopt, std::nullopt},
  };
  for (const auto &c : cameras) {
    AuxFields fields;
    read(dv_multi_pack({camera_pack(c.iris, c.agc)}), &fields);
    if (c.fnumber)
      EXPECT_NEAR(fields.aperture_fnumber.value_or(-1), *c.fnumber, *c.fnumber * 1e-6)
          << int(c.iris);
    else
      EXPECT_FALSE(fields.aperture_fnumber) << int(c.iris);
    // Compares the optionals themselves, so an unset gain matches only an expected nullopt.
    EXPECT_EQ(fields.gain, c.gain) << int(c.agc);
  }
  // The denominator is 34000 / speed: 340 gives 100 and 500 gives 68. Speed 3 gives 11333.3, which
  // is expected rounded to 11330.
  const struct {
    guint speed;
    int den;  // 0: no field
  } shutters[] = {{340, 100}, {34, 1000}, {1, 34000}, {3, 11330}, {500, 68}, {0, 0}};
  for (const auto &s : shutters) {
    AuxFields fields;
    read(dv_multi_pack({no_info_pack(), shutter_pack(s.speed)}), &fields);
    if (s.den == 0) {
      EXPECT_FALSE(fields.shutter_speed);
    } else {
      ASSERT_TRUE(fields.shutter_speed) << s.speed;
      EXPECT_EQ(fields.shutter_speed->num, 1);
      EXPECT_EQ(fields.shutter_speed->den, s.den) << s.speed;
    }
  }
}

TEST(HdvPacks, LaterPacksOverwriteEarlierOnes) {
  AuxFields fields;
  read(concat({dv_multi_pack({shutter_pack(340)}), dv_multi_pack({shutter_pack(34)})}), &fields);
  EXPECT_EQ(fields.shutter_speed->den, 1000);
}

struct Stop {
  const char *name;
  Bytes bytes;
  AuxError error;
  guint keyword;
};

class HdvPacksStopTest : public ::testing::TestWithParam<Stop> {};

// Each case is put behind a good audio pack of 9000 ticks, a tenth of a second, whose timestamp
// must survive the error.
TEST_P(HdvPacksStopTest, StopsKeepingWhatCameBefore) {
  AuxFields fields;
  Bytes bytes = audio_frame_pack(9000);
  bytes.insert(bytes.end(), GetParam().bytes.begin(), GetParam().bytes.end());
  const AuxResult result = read(bytes, &fields);
  EXPECT_EQ(result.error, GetParam().error);
  EXPECT_EQ(result.keyword, GetParam().keyword);
  EXPECT_EQ(fields.pts, 100000000u);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Stop.
void PrintTo(const Stop &stop, std::ostream *os) {
  *os << stop.name;
}

// The size and unknown cases hold as many bytes as they announce, so they can't be taken for
// truncated packs. The names become test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Packs, HdvPacksStopTest,
    ::testing::Values(Stop{"short_pack_cut", {0x3F, 0, 0}, AuxError::kTruncated, 0x3F},
                      Stop{"long_pack_without_size", {0x44}, AuxError::kTruncated, 0x44},
                      Stop{"long_pack_cut", {0x48, 10, 0x70, 0}, AuxError::kTruncated, 0x48},
                      Stop{"audio_size", audio_frame_pack(0, false, 14),
                           AuxError::kBadAudioFrameSize, 0x40},
                      Stop{"video_size", {0x44, 1, 0, 0}, AuxError::kBadVideoFrameSize, 0x44},
                      Stop{"unknown_short", {0x02, 0, 0, 0, 0}, AuxError::kUnknownPack, 0x02},
                      Stop{"unknown_long", {0x50, 0}, AuxError::kUnknownPack, 0x50}),
    [](const ::testing::TestParamInfo<Stop> &param) { return param.param.name; });

}  // namespace
}  // namespace pmf::hdvparse::test
