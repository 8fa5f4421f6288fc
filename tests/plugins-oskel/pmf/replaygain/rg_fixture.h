// Shared pieces of the ReplayGain tests: sox-made stereo float tracks, ffmpeg's analysis of
// them, and pushing a raw file through an element between test pads.
#pragma once

#include "tests/plugins-oskel/pmf/audiofx/sox_reference.h"
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pmf::replaygain::test {

using pmf::audiofx::test::raw_format;
using pmf::audiofx::test::read_raw;
using pmf::audiofx::test::run_sox;

constexpr int kRate = 44100;

// Two seconds of stereo floats in |path| from the sox synth arguments |synth| (such as
// {"pinknoise", "vol", "0.3"}).
inline bool make_track(const std::string &path, const std::vector<std::string> &synth) {
  // Repeatable noise: the same samples on every run.
  std::vector<std::string> args{"-R", "-n"};
  for (const std::string &arg : raw_format("floating-point", 32, kRate, 2))
    args.push_back(arg);
  args.insert(args.end(), {path, "synth", "2"});
  args.insert(args.end(), synth.begin(), synth.end());
  return run_sox(args);
}

struct FfmpegGain {
  double gain = 0.0;
  double peak = -1.0;
};

// ffmpeg's replaygain figures for the stereo float file |path|.
inline FfmpegGain ffmpeg_replaygain(const std::string &path) {
  const std::string rate = std::to_string(kRate);
  const gchar *argv[] = {"ffmpeg",     "-hide_banner", "-nostats", "-f", "f32le",      "-ar",
                         rate.c_str(), "-ac",          "2",        "-i", path.c_str(), "-af",
                         "replaygain", "-f",           "null",     "-",  nullptr};
  gchar *err = nullptr;
  gint status = 0;
  FfmpegGain result;
  if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, nullptr, &err, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    ADD_FAILURE() << "ffmpeg failed: " << (err ? err : "");
    g_free(err);
    return result;
  }
  for (const char *line = err; line && *line; line = std::strchr(line, '\n')) {
    if (*line == '\n')
      ++line;
    if (const char *at = std::strstr(line, "track_gain = "); at && at - line < 80)
      std::sscanf(at, "track_gain = %lf", &result.gain);
    if (const char *at = std::strstr(line, "track_peak = "); at && at - line < 80)
      std::sscanf(at, "track_peak = %lf", &result.peak);
    if (!*line)
      break;
  }
  EXPECT_GE(result.peak, 0.0) << err;
  g_free(err);
  return result;
}

// Pushes the floats of |path| (stereo) through |element| in buffers of 4096 frames, then an
// end of stream.
inline void push_file(pmf::test::CheckedElement &element, const std::string &path) {
  const std::vector<float> samples = read_raw<float>(path);
  CapsRef caps = pmf::test::sample_caps(pmf::test::kSampleFormats[2], kRate, 2);
  constexpr std::size_t kBlock = 4096 * 2;
  for (std::size_t start = 0; start < samples.size(); start += kBlock) {
    const std::size_t count = std::min(kBlock, samples.size() - start);
    ASSERT_EQ(element.push(reinterpret_cast<const guint8 *>(samples.data() + start),
                           count * sizeof(float), caps.get()),
              PMF_FLOW_OK);
  }
  ASSERT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_eos()));
}

}  // namespace pmf::replaygain::test
