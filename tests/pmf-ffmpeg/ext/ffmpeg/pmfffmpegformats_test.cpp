// Files ffmpeg makes of the codecs the wrapper covers beyond the tree's own decoders (HEVC,
// VP9, Opus, WMV/WMA, DV, FLV1, FLAC in Matroska), played through decodebin2: the demuxer gives
// a pad with caps for the stream, the wrapper decodes it, and the decoded bytes have the MD5
// that ffmpeg's own decoding of the file (the same library) has, sample for sample: Opus leaves
// out the encoder's delay at the start and the padding of the last frame where the container
// marks it (Ogg's last granule position, Matroska's discard padding), as ffmpeg does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::ffmpeg::test {
namespace {

struct FormatCase {
  const char *name;
  const char *file;                // made in the temporary directory
  bool audio;                      // else video
  std::vector<std::string> codec;  // ffmpeg's encoding arguments
};

std::string case_name(const ::testing::TestParamInfo<FormatCase> &info) {
  return info.param.name;
}

// ffmpeg's decoding of |file|'s one stream as raw bytes of |raw_format| (video: a pixel format,
// audio: "f32le" or "s16le"), in |path|.
void ffmpeg_decode(const std::string &file, bool audio, const std::string &raw_format,
                   const std::string &path) {
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", file};
  if (audio)
    args.insert(args.end(), {"-f", raw_format, "-c:a", "pcm_" + raw_format, path});
  else
    args.insert(args.end(),
                {"-fps_mode", "passthrough", "-pix_fmt", raw_format, "-f", "rawvideo", path});
  pmf::test::run_tool(args);
}

std::string md5_of(const guint8 *data, std::size_t size) {
  gchar *md5 = g_compute_checksum_for_data(G_CHECKSUM_MD5, data, size);
  std::string out = md5;
  g_free(md5);
  return out;
}

class FFMpegFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FFMpegFormat, DecodesAsFFmpegDoes) {
  const FormatCase &c = GetParam();
  pmf::test::TempDir dir;
  const std::string file = dir.path(c.file);
  std::vector<std::string> args{"-f", "lavfi", "-i"};
  args.push_back(c.audio ? "aevalsrc=0.4*sin(2*PI*(200+300*t)*t)|0.3*sin(2*PI*523*t):s=48000:d=0.5"
                         : "testsrc=size=128x96:rate=25,format=yuv420p");
  if (!c.audio)
    args.insert(args.end(), {"-frames:v", "10"});
  args.insert(args.end(), c.codec.begin(), c.codec.end());
  args.push_back(file);
  pmf::test::run_ffmpeg_tool(args);

  const auto got = pmf::test::decode_with("filesrc location=" + file + " ! decodebin2");
  ASSERT_EQ(got.error, "");
  ASSERT_FALSE(got.buffers.empty());
  for (std::size_t i = 1; i < got.times.size(); i++)
    EXPECT_GT(got.times[i], got.times[i - 1]) << i;

  std::string raw_format;
  if (c.audio)
    raw_format = got.caps.find("audio/x-raw-float") == 0 ? "f32le" : "s16le";
  else
    raw_format = got.caps.find("(fourcc)Y42B") != std::string::npos   ? "yuv422p"
                 : got.caps.find("(fourcc)Y41B") != std::string::npos ? "yuv411p"
                                                                      : "yuv420p";
  const std::string reference = dir.path("reference.raw");
  ffmpeg_decode(file, c.audio, raw_format, reference);
  const pmf::test::Bytes all = pmf::test::joined(got), want = pmf::test::read_file(reference);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(all.size(), want.size()) << got.caps;
  EXPECT_EQ(md5_of(all.data(), std::min(all.size(), want.size())), md5_of(want.data(), want.size()))
      << got.caps;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FFMpegFormat,
    ::testing::Values(
        FormatCase{"hevc_in_matroska",
                   "in.mkv",
                   false,
                   {"-c:v", "libx265", "-x265-params", "log-level=none"}},
        FormatCase{
            "hevc_in_mp4", "in.mp4", false, {"-c:v", "libx265", "-x265-params", "log-level=none"}},
        FormatCase{"opus_in_matroska", "in.mka", true, {"-c:a", "libopus"}},
        FormatCase{
            "vp9_in_webm", "in.webm", false, {"-c:v", "libvpx-vp9", "-deadline", "realtime"}},
        FormatCase{"opus_in_webm", "in.webm", true, {"-c:a", "libopus"}},
        FormatCase{"wmv2_in_asf", "in.asf", false, {"-c:v", "wmv2"}},
        FormatCase{"wma2_in_asf", "in.asf", true, {"-c:a", "wmav2"}},
        FormatCase{"opus_in_ogg", "in.opus", true, {"-c:a", "libopus"}},
        FormatCase{"dv_in_avi", "in.avi", false, {"-c:v", "dvvideo", "-s", "720x576", "-r", "25"}},
        FormatCase{"flv1_in_flv", "in.flv", false, {"-c:v", "flv"}},
        FormatCase{"flac_in_matroska", "in.mka", true, {"-c:a", "flac", "-sample_fmt", "s16"}}),
    case_name);

}  // namespace
}  // namespace pmf::ffmpeg::test
