// "rgvolume" applies ffmpeg's figure from the stream's tags: the output's level changes by the
// tag's gain, limited to the peak without headroom; album mode, pre-amp and fallback gain pick
// the target. "rglimiter" leaves levels up to -6 dBFS and bends louder ones
// below full scale.
#include "tests/plugins-oskel/pmf/replaygain/rg_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pmf::replaygain::test {
namespace {

using pmf::test::CheckedElement;
using pmf::test::TempDir;

std::vector<float> floats_of(const CheckedElement &element) {
  std::vector<float> out;
  for (PmfBuffer *buffer : element.output()) {
    const auto *data = reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer));
    out.insert(out.end(), data, data + PMF_BUFFER_SIZE(buffer) / sizeof(float));
  }
  return out;
}

void push_tags(CheckedElement &element, double gain, double peak) {
  PmfTagList *tags = pmf_tag_list_new();
  pmf_tag_list_add(tags, PMF_TAG_MERGE_APPEND, PMF_TAG_TRACK_GAIN, gain, PMF_TAG_TRACK_PEAK, peak,
                   nullptr);
  ASSERT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_tag(tags)));
}

struct VolumeCase {
  const char *name;
  std::vector<std::string> synth;
  double headroom;
  bool limited;  // whether the peak holds the gain back
};

// The quiet noise with one loud click gains by more than its peak allows: held at the peak
// without headroom, whole with enough of it; the loud sine loses level, unlimited.
const VolumeCase kVolumeCases[] = {
    {"ClickInQuietNoiseLimited", {"pinknoise", "vol", "0.1"}, 0.0, true},
    {"ClickInQuietNoiseWithHeadroom", {"pinknoise", "vol", "0.1"}, 30.0, false},
    {"LoudSine", {"sine", "440", "vol", "0.5"}, 0.0, false},
};

// Sets one sample of the float file |path| to 0.9.
void add_click(const std::string &path) {
  std::vector<float> samples = read_raw<float>(path);
  ASSERT_GT(samples.size(), 1000u);
  samples[1000] = 0.9f;
  ASSERT_TRUE(g_file_set_contents(path.c_str(), reinterpret_cast<const gchar *>(samples.data()),
                                  static_cast<gssize>(samples.size() * sizeof(float)), nullptr));
}

class RgVolume : public testing::TestWithParam<VolumeCase> {};

TEST_P(RgVolume, AppliesTheTaggedGain) {
  const VolumeCase &c = GetParam();
  TempDir dir;
  const std::string track = dir.path("track.raw");
  ASSERT_TRUE(make_track(track, c.synth));
  if (c.synth.front() == "pinknoise")
    add_click(track);
  const FfmpegGain tagged = ffmpeg_replaygain(track);

  CheckedElement volume("rgvolume");
  g_object_set(volume.element(), "headroom", c.headroom, nullptr);
  push_tags(volume, tagged.gain, tagged.peak);
  push_file(volume, track);

  const double limit = c.headroom - 20 * std::log10(tagged.peak);
  const double want_gain = std::min(tagged.gain, limit);
  double target = 0, result = 0;
  g_object_get(volume.element(), "target-gain", &target, "result-gain", &result, nullptr);
  // End of stream forgot the tags.
  EXPECT_EQ(result, 0.0);

  const std::vector<float> in = read_raw<float>(track);
  const std::vector<float> out = floats_of(volume);
  ASSERT_EQ(out.size(), in.size());
  const double factor = std::pow(10.0, want_gain / 20.0);
  float out_peak = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_NEAR(out[i], in[i] * factor, 1e-5) << i;
    out_peak = std::max(out_peak, std::fabs(out[i]));
  }
  if (c.headroom == 0.0) {
    EXPECT_LE(out_peak, 1.0f + 1e-6f);
  }
  EXPECT_EQ(want_gain < tagged.gain, c.limited);
}

INSTANTIATE_TEST_SUITE_P(Tracks, RgVolume, testing::ValuesIn(kVolumeCases),
                         [](const testing::TestParamInfo<VolumeCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(RgVolume, TargetFromAlbumModePreAmpAndFallback) {
  CheckedElement volume("rgvolume");
  g_object_set(volume.element(), "pre-amp", 2.0, "fallback-gain", -3.0, "headroom", 60.0, nullptr);
  double target = 0;
  g_object_get(volume.element(), "target-gain", &target, nullptr);
  EXPECT_DOUBLE_EQ(target, -1.0);  // no tags: fallback plus pre-amp

  PmfTagList *tags = pmf_tag_list_new();
  pmf_tag_list_add(tags, PMF_TAG_MERGE_APPEND, PMF_TAG_TRACK_GAIN, -5.0, PMF_TAG_ALBUM_GAIN, -7.0,
                   nullptr);
  ASSERT_TRUE(pmf_pad_push_event(volume.src(), pmf_event_new_tag(tags)));
  g_object_get(volume.element(), "target-gain", &target, nullptr);
  EXPECT_DOUBLE_EQ(target, -5.0);  // album
  g_object_set(volume.element(), "album-mode", FALSE, nullptr);
  g_object_get(volume.element(), "target-gain", &target, nullptr);
  EXPECT_DOUBLE_EQ(target, -3.0);  // track
}

TEST(RgLimiter, SoftKneeAboveMinusSixDb) {
  CheckedElement limiter("rglimiter");
  const std::vector<float> in{0.0f, 0.3f, -0.5f, 0.75f, -1.0f, 2.0f, 3.0f};
  CapsRef caps = pmf::test::sample_caps(pmf::test::kSampleFormats[2], kRate, 1);
  ASSERT_EQ(limiter.push(reinterpret_cast<const guint8 *>(in.data()), in.size() * sizeof(float),
                         caps.get()),
            PMF_FLOW_OK);
  const std::vector<float> out = floats_of(limiter);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.3f);
  EXPECT_EQ(out[2], -0.5f);
  EXPECT_NEAR(out[3], 0.5 + 0.5 * std::tanh(0.5), 1e-6);
  EXPECT_NEAR(out[4], -(0.5 + 0.5 * std::tanh(1.0)), 1e-6);
  for (std::size_t i = 3; i < out.size(); ++i) {
    EXPECT_LT(std::fabs(out[i]), 1.0f) << i;
    EXPECT_LE(std::fabs(out[i - 1]), std::fabs(out[i])) << i;  // still rising
  }

  g_object_set(limiter.element(), "enabled", FALSE, nullptr);
  ASSERT_EQ(limiter.push(reinterpret_cast<const guint8 *>(in.data()), in.size() * sizeof(float),
                         caps.get()),
            PMF_FLOW_OK);
  const std::vector<float> all = floats_of(limiter);
  EXPECT_EQ(std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(in.size()), all.end()),
            in);
}

}  // namespace
}  // namespace pmf::replaygain::test
