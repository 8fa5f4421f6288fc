// "mad" in real pipelines on files lame and ffmpeg write: CBR and VBR (its Xing/LAME frame is
// not audio), mono, MPEG-2 and layer II decode within one 16-bit step of ffmpeg's decoder
// (encoder delay and padding kept), in as many frames as ffprobe counts; damaged input gives
// warnings, not a crash, and input that is no MPEG audio at all an error.
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pmf::mad::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::TempDir;

// Runs |argv|; its standard output, or nullopt-like empty with a failure on error.
std::string run(const std::vector<std::string> &argv) {
  std::vector<gchar *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<gchar *>(arg.c_str()));
  args.push_back(nullptr);
  gchar *out = nullptr, *err = nullptr;
  gint status = 0;
  const gboolean spawned = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                        nullptr, &out, &err, &status, nullptr);
  EXPECT_TRUE(spawned && g_spawn_check_wait_status(status, nullptr)) << argv[0] << ": " << err;
  std::string result = out ? out : "";
  g_free(out);
  g_free(err);
  return result;
}

std::vector<gint32> read_s32(const std::string &path) {
  gchar *contents = nullptr;
  gsize length = 0;
  std::vector<gint32> samples;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
    return samples;
  samples.resize(length / 4);
  std::memcpy(samples.data(), contents, samples.size() * 4);
  g_free(contents);
  return samples;
}

struct MadCase {
  const char *name;
  int channels;
  int rate;
  std::vector<std::string> encode;  // after the input WAV's path; the output path follows
};

const MadCase kMadCases[] = {
    {"LameCbr", 2, 44100, {"lame", "--quiet", "-b", "128"}},
    {"LameVbrWithTag", 2, 44100, {"lame", "--quiet", "-V", "4"}},
    {"LameMono", 1, 44100, {"lame", "--quiet", "-m", "m", "-b", "64"}},
    {"LameMpeg2", 2, 22050, {"lame", "--quiet", "--resample", "22.05", "-b", "64"}},
    {"FfmpegMp2", 2, 44100, {"ffmpeg", "-v", "error", "-y", "-i"}},
};

class MadDecode : public testing::TestWithParam<MadCase> {};

TEST_P(MadDecode, MatchesFfmpegAndFfprobe) {
  const MadCase &c = GetParam();
  TempDir dir;
  const std::string wav = dir.path("tone.wav");
  const bool mp2 = c.encode[0] == "ffmpeg";
  const std::string coded = dir.path(mp2 ? "tone.mp2" : "tone.mp3");
  const std::string want = dir.path("want.raw");
  run({"sox", "-D", "-n", "-r", "44100", "-c", std::to_string(c.channels), "-b", "16", wav, "synth",
       "1.5", "sine", "440", "sine", "650", "vol", "0.5"});
  std::vector<std::string> encode = c.encode;
  encode.push_back(wav);
  if (mp2)
    encode.insert(encode.end(), {"-c:a", "mp2", "-b:a", "192k"});
  encode.push_back(coded);
  run(encode);
  run({"ffmpeg", "-v", "error", "-y", "-flags2", "+skip_manual", "-i", coded, "-f", "s32le", "-c:a",
       "pcm_s32le", want});
  const int frames =
      std::atoi(run({"ffprobe", "-v", "error", "-flags2", "+skip_manual", "-count_frames",
                     "-select_streams", "a:0", "-show_entries", "stream=nb_read_frames", "-of",
                     "default=nokey=1:noprint_wrappers=1", coded})
                    .c_str());

  CapturePipeline pipeline("filesrc location=" + coded + " blocksize=1000 ! mad");
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  EXPECT_EQ(static_cast<int>(buffers.size()), frames);
  std::vector<gint32> got;
  for (const auto &buffer : buffers) {
    const auto *data = reinterpret_cast<const gint32 *>(PMF_BUFFER_DATA(buffer.get()));
    got.insert(got.end(), data, data + PMF_BUFFER_SIZE(buffer.get()) / 4);
  }
  const PmfStructure *caps = pmf_caps_get_structure(PMF_BUFFER_CAPS(buffers.front().get()), 0);
  gint rate = 0, channels = 0;
  pmf_structure_get_int(caps, "rate", &rate);
  pmf_structure_get_int(caps, "channels", &channels);
  EXPECT_EQ(rate, c.rate);
  EXPECT_EQ(channels, c.channels);

  // Compared as 16-bit samples, rounded: fixed and floating point differ below that.
  const std::vector<gint32> reference = read_s32(want);
  ASSERT_EQ(got.size(), reference.size());
  const auto to_s16 = [](gint32 sample) {
    return static_cast<int>((static_cast<gint64>(sample) + 32768) >> 16);
  };
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_LE(std::abs(to_s16(got[i]) - to_s16(reference[i])), 1) << i;
  // Times run on from zero without gaps.
  PmfClockTime next = 0;
  for (const auto &buffer : buffers) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer.get()), next);
    next = PMF_BUFFER_TIMESTAMP(buffer.get()) + PMF_BUFFER_DURATION(buffer.get());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MadDecode, testing::ValuesIn(kMadCases),
                         [](const testing::TestParamInfo<MadCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// Frames with damaged bytes in their audio are skipped or decoded as they are, with a warning
// at most, and the stream ends; bytes that are no MPEG audio at all end in an error.
TEST(Mad, DamageGivesWarningsNotACrash) {
  TempDir dir;
  const std::string wav = dir.path("tone.wav"), mp3 = dir.path("tone.mp3");
  run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1", "sine", "440"});
  run({"lame", "--quiet", "-b", "128", wav, mp3});
  gchar *contents = nullptr;
  gsize length = 0;
  ASSERT_TRUE(g_file_get_contents(mp3.c_str(), &contents, &length, nullptr));
  std::string bytes(contents, length);
  g_free(contents);
  // Overwrite a stretch in the middle, headers and all.
  for (std::size_t i = length / 2; i < length / 2 + 2000 && i < length; ++i)
    bytes[i] = static_cast<char>((i * 37) & 0xff);
  const std::string damaged = dir.write_file("damaged.mp3", bytes);
  CapturePipeline pipeline("filesrc location=" + damaged + " ! mad");
  EXPECT_EQ(pipeline.play_to_end(), "");
  EXPECT_FALSE(pipeline.buffers().empty());

  const std::string noise = dir.write_file("noise.mp3", std::string(200000, '\x55'));
  CapturePipeline refused("filesrc location=" + noise + " ! mad");
  EXPECT_NE(refused.play_to_end(), "");
}

}  // namespace
}  // namespace pmf::mad::test
