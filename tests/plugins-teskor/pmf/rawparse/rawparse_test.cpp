// The rawparse module: videoparse and audioparse framing raw files ffmpeg writes, in real
// pipelines, with the times of their frames, their caps and every byte; seeks in time; and
// properties that describe no frame.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::rawparse::test {
namespace {

using Bytes = std::vector<guint8>;

// Binary mode keeps newline bytes as they are, and istreambuf_iterator, unlike istream_iterator,
// skips no whitespace. A file that cannot be opened gives an empty vector, not a failure, so the
// tests check the size of what they read.
Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs ffmpeg with |args| after its quiet options; fails the test when it fails.
void ffmpeg(std::vector<std::string> args) {
  // The common options go in front of the caller's. With -loglevel error, run.err holds little but
  // the reason for a failure, and -y overwrites an existing output without asking.
  args.insert(args.begin(), {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-y"});
  pmf::test::ProgramRun run = pmf::test::run_program(args, {});
  // ASSERT_EQ returns from this helper only, which has to be void for that. The calling test goes
  // on, and its own check of the file size then stops it.
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

// Joins the data in arrival order, so that one comparison with the input file shows lost, repeated
// or reordered bytes wherever the buffers were cut.
Bytes joined(const std::vector<pmf::MiniObjectRef<PmfBuffer>> &buffers) {
  Bytes out;
  for (const auto &buffer : buffers)
    out.insert(out.end(), PMF_BUFFER_DATA(buffer.get()),
               PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  return out;
}

// The returned std::string is built from the C string before |text| goes out of scope and frees
// it.
std::string caps_of(PmfBuffer *buffer) {
  pmf::GCharPtr text(pmf_caps_to_string(PMF_BUFFER_CAPS(buffer)));
  return text.get();
}

// Both factories must name the same module, rawparse.
TEST(RawParseModule, RegistersBothParsers) {
  pmf::test::expect_module({"rawparse", "Parses byte streams into raw frames", "0.10.22.1",
                            "pmf-plugins-teskor", "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory("videoparse", PMF_RANK_NONE, "rawparse");
  pmf::test::expect_factory("audioparse", PMF_RANK_NONE, "rawparse");
}

// A raw video file: ffmpeg's pixel format, videoparse's format, the bytes of a frame and the
// caps videoparse gives.
struct VideoFile {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  const char *pix_fmt;
  const char *format;
  // Must be written "n/d": it is pasted into both command strings and also read with sscanf.
  const char *rate;  // ffmpeg's and videoparse's frame rate
  std::size_t frame_size;
  // Compared as text, so the order of the fields and the spacing count too.
  const char *caps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VideoFile; a failure then shows the name instead of the raw bytes of the struct.
void PrintTo(const VideoFile &file, std::ostream *os) {
  *os << file.name;
}

class VideoParseTest : public ::testing::TestWithParam<VideoFile> {};

// ffmpeg writes ten frames, videoparse cuts them up again, and each buffer is checked against
// values worked out from its index alone.
TEST_P(VideoParseTest, FramesTheFileOneFrameABuffer) {
  const VideoFile &f = GetParam();
  pmf::test::TempDir dir;
  const std::string file = dir.path("in.raw");
  ffmpeg({"-f", "lavfi", "-i", std::string("testsrc=size=64x48:rate=") + f.rate, "-frames:v", "10",
          "-pix_fmt", f.pix_fmt, "-f", "rawvideo", file});
  const Bytes bytes = read_file(file);
  // Checks the table row before videoparse is involved: for i420 a frame is 64 * 48 * 3 / 2 = 4608
  // bytes, so the file must hold 46080.
  ASSERT_EQ(bytes.size(), 10 * f.frame_size);

  pmf::test::CapturePipeline pipeline("filesrc location=" + file +
                                      " ! videoparse width=64 height=48 format=" + f.format +
                                      " framerate=" + f.rate);
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 10u);
  gint fps_n = 0, fps_d = 1;
  sscanf(f.rate, "%d/%d", &fps_n, &fps_d);
  for (guint64 i = 0; i < buffers.size(); ++i) {
    PmfBuffer *buffer = buffers[i].get();
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer), f.frame_size);
    // Times come from the frame's index, not from adding up durations, so rounding cannot build
    // up. At 30000/1001 a frame lasts 33366666.67 ns.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), pmf_util_uint64_scale(i, fps_d * PMF_SECOND, fps_n));
    // The end of a frame must be exactly the start of the next, so durations may differ by a
    // nanosecond where the frame time is not whole.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer) + PMF_BUFFER_DURATION(buffer),
              pmf_util_uint64_scale(i + 1, fps_d * PMF_SECOND, fps_n));
    // For video the offset counts frames, not bytes.
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), i);
    // The flag that top-field-first=true sets in the seek test below; it must stay clear when the
    // property is not given.
    EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_MEDIA1));
  }
  EXPECT_EQ(caps_of(buffers[0].get()), f.caps);
  EXPECT_TRUE(joined(buffers) == bytes);
}

// The rows differ in bytes per pixel, in caps type and in rate, one of them not a whole number. In
// the rgb row the masks are 0xFF0000, 0xFF00 and 0xFF, which with endianness 4321 (big) puts red
// in the first byte.
INSTANTIATE_TEST_SUITE_P(
    Files, VideoParseTest,
    ::testing::Values(
        VideoFile{"i420", "yuv420p", "i420", "25/1", 64 * 48 * 3 / 2,
                  "video/x-raw-yuv, format=(fourcc)I420, width=(int)64, height=(int)48, "
                  "framerate=(fraction)25/1, pixel-aspect-ratio=(fraction)1/1"},
        VideoFile{"yuy2_ntsc", "yuyv422", "yuy2", "30000/1001", 64 * 48 * 2,
                  "video/x-raw-yuv, format=(fourcc)YUY2, width=(int)64, height=(int)48, "
                  "framerate=(fraction)30000/1001, pixel-aspect-ratio=(fraction)1/1"},
        VideoFile{"rgb", "rgb24", "rgb", "10/1", 64 * 48 * 3,
                  "video/x-raw-rgb, bpp=(int)24, depth=(int)24, endianness=(int)4321, "
                  "red_mask=(int)16711680, green_mask=(int)65280, blue_mask=(int)255, "
                  "width=(int)64, height=(int)48, framerate=(fraction)10/1, "
                  "pixel-aspect-ratio=(fraction)1/1"},
        VideoFile{"gray8", "gray", "gray8", "5/1", 64 * 48,
                  "video/x-raw-gray, bpp=(int)8, depth=(int)8, width=(int)64, height=(int)48, "
                  "framerate=(fraction)5/1, pixel-aspect-ratio=(fraction)1/1"}),
    [](const ::testing::TestParamInfo<VideoFile> &param) { return param.param.name; });

// The file holds ten gray frames of 64 * 48 = 3072 bytes and then 1536 bytes that fill no frame.
TEST(VideoParse, TopFieldFirstAndPartialFramesAndSeeks) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("in.raw");
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "10", "-pix_fmt", "gray",
          "-f", "rawvideo", file});
  // Half a frame more: it is not pushed.
  std::ofstream(file, std::ios::binary | std::ios::app) << std::string(64 * 24, 'x');
  pmf::test::CapturePipeline pipeline("filesrc location=" + file +
                                      " ! videoparse width=64 height=48 format=gray8 "
                                      "framerate=25/1 top-field-first=true");
  // The seek comes after preroll, when the pipeline is set up to handle it, and before the run to
  // the end.
  ASSERT_TRUE(pipeline.preroll());
  // To frame 5 (200 ms): filesrc is asked for byte 5 x 3072.
  ASSERT_TRUE(pipeline.seek(190 * PMF_MSECOND, PMF_CLOCK_TIME_NONE));
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  // At least five and not exactly five, since a buffer captured before the seek may stand in
  // front. Without this check the subtraction below could wrap around.
  ASSERT_GE(buffers.size(), 5u);
  std::vector<PmfClockTime> times;
  for (std::size_t i = buffers.size() - 5; i < buffers.size(); ++i) {
    times.push_back(PMF_BUFFER_TIMESTAMP(buffers[i].get()));
    EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(buffers[i].get(), PMF_BUFFER_FLAG_MEDIA1));
    EXPECT_EQ(PMF_BUFFER_SIZE(buffers[i].get()), 64u * 48);
  }
  // 190 ms lies inside frame 4 (160 to 200 ms), yet output resumes at the start of frame 5 and
  // runs to frame 9. Had the half frame been pushed, the last five times would end at 400 ms
  // instead.
  EXPECT_EQ(times,
            (std::vector<PmfClockTime>{200 * PMF_MSECOND, 240 * PMF_MSECOND, 280 * PMF_MSECOND,
                                       320 * PMF_MSECOND, 360 * PMF_MSECOND}));
}

// A raw audio file: ffmpeg's format, audioparse's properties, the bytes of a sample group and
// the caps.
struct AudioFile {
  const char *name;
  const char *ffmpeg_format;
  // Pasted into the pipeline text ahead of rate and channels. An empty string leaves audioparse at
  // its defaults, which the s16le row pins down.
  std::string properties;
  int rate, channels;
  // One sample of every channel together: 24-bit stereo takes 3 * 2 = 6 bytes.
  std::size_t frame_size;
  const char *caps;
};

void PrintTo(const AudioFile &file, std::ostream *os) {
  *os << file.name;
}

class AudioParseTest : public ::testing::TestWithParam<AudioFile> {};

// Buffer sizes are left open here, unlike in the video test: a buffer may hold any number of
// sample groups as long as none is split.
TEST_P(AudioParseTest, FramesTheFileInWholeSampleGroups) {
  const AudioFile &f = GetParam();
  pmf::test::TempDir dir;
  const std::string file = dir.path("in.raw");
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(f.rate), "-t",
          "0.75", "-ac", std::to_string(f.channels), "-f", f.ffmpeg_format, file});
  const Bytes bytes = read_file(file);
  ASSERT_EQ(bytes.size() % f.frame_size, 0u);
  // Makes sure there is enough sound to cut up. For 8000 Hz s16le stereo the bound is 8000 / 2 * 4
  // = 16000 bytes, while 0.75 s comes to 24000.
  ASSERT_GT(bytes.size(), std::size_t(f.rate) / 2 * f.frame_size);

  // 1001 is not a multiple of 4, 6 or 8, so in the stereo rows the reads end inside a sample group
  // (1001 = 250 * 4 + 1), and audioparse has to carry the rest over to the next buffer.
  pmf::test::CapturePipeline pipeline("filesrc location=" + file + " blocksize=1001 ! audioparse " +
                                      f.properties + " rate=" + std::to_string(f.rate) +
                                      " channels=" + std::to_string(f.channels));
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_FALSE(buffers.empty());
  // Sample groups seen so far, which is also the expected offset of the next buffer.
  guint64 samples = 0;
  for (const auto &buffer : buffers) {
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer.get()) % f.frame_size, 0u);
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer.get()), samples);
    // Taken from the running total, so a buffer that is lost or too short shifts the expected time
    // of the ones after it.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer.get()),
              pmf_util_uint64_scale(samples, PMF_SECOND, guint64(f.rate)));
    samples += PMF_BUFFER_SIZE(buffer.get()) / f.frame_size;
  }
  // Nothing may be left behind at the end of the stream.
  EXPECT_EQ(samples, bytes.size() / f.frame_size);
  EXPECT_EQ(caps_of(buffers[0].get()), f.caps);
  EXPECT_TRUE(joined(buffers) == bytes);
}

// The rows cover signed and unsigned integers, both byte orders (1234 little, 4321 big), float and
// mu-law, whose caps carry no width or byte order.
INSTANTIATE_TEST_SUITE_P(
    Files, AudioParseTest,
    ::testing::Values(
        AudioFile{"s16le_stereo", "s16le", "", 8000, 2, 4,
                  "audio/x-raw-int, rate=(int)8000, channels=(int)2, width=(int)16, "
                  "depth=(int)16, signed=(boolean)true, endianness=(int)1234"},
        AudioFile{"u8_mono", "u8", "width=8 depth=8 signed=false", 11025, 1, 1,
                  "audio/x-raw-int, rate=(int)11025, channels=(int)1, width=(int)8, "
                  "depth=(int)8, signed=(boolean)false, endianness=(int)1234"},
        AudioFile{"s24be_stereo", "s24be", "width=24 depth=24 endianness=big", 48000, 2, 6,
                  "audio/x-raw-int, rate=(int)48000, channels=(int)2, width=(int)24, "
                  "depth=(int)24, signed=(boolean)true, endianness=(int)4321"},
        AudioFile{"f32le_stereo", "f32le", "format=float width=32", 22050, 2, 8,
                  "audio/x-raw-float, rate=(int)22050, channels=(int)2, width=(int)32, "
                  "endianness=(int)1234"},
        AudioFile{"mulaw_mono", "mulaw", "format=mulaw", 8000, 1, 1,
                  "audio/x-mulaw, rate=(int)8000, channels=(int)1"}),
    [](const ::testing::TestParamInfo<AudioFile> &param) { return param.param.name; });

// 12 bits are not a whole number of bytes, and 24 significant bits do not fit into a width of 16.
TEST(AudioParse, PropertiesThatDescribeNoFrameCannotStart) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("in.raw");
  // The file has data in it, so an empty input cannot be the cause of the failure.
  std::ofstream(file) << "0123456789";
  for (const char *properties : {"width=12 depth=12", "width=16 depth=24"}) {
    // A new pipeline for each set of properties keeps the first failure out of the second check.
    pmf::test::CapturePipeline pipeline("filesrc location=" + file + " ! audioparse " + properties);
    // Any error text will do; the wording is not checked.
    EXPECT_NE(pipeline.play_to_end(), "") << properties;
  }
}

}  // namespace
}  // namespace pmf::rawparse::test
