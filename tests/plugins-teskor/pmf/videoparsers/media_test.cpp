// The video parsers on streams ffmpeg and x264 wrote at build time: the frames against
// ffprobe's packets (sizes, times, key frames, every byte), the caps, and resynchronisation
// after a damaged frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_parser_media.h"

namespace pmf::videoparsers::test {
namespace {

using pmf::test::ParsedStream;

// A row feeds the three parameterised tests below. The file's bytes are pushed through the parser
// the row names, and the pull-mode test opens the same file by path. The packet list is found by
// the row's name, and the duration and caps are used by the ffprobe comparison.
struct MediaCase {
  const char *name;       // the stream's name in the media directory
  const char *file;       // its file name there
  const char *factory;    // the parser
  const char *sink_caps;  // what upstream says
  PmfClockTime frame_duration;
  const char *caps;  // what the source caps must hold
};

// The caps text lists what is asserted: a field left out, such as the framerate in the mbaff row,
// goes unchecked. The h263 duration multiplies before it divides, because 1001 / 30000 alone is 0
// in integers.
const MediaCase kCases[] = {
    {"mpeg1", "mpeg1.m1v", "mpegvideoparse",
     "video/mpeg, mpegversion=(int)1, systemstream=(boolean)false", 40 * PMF_MSECOND,
     "video/mpeg, mpegversion=(int)1, systemstream=(boolean)false, parsed=(boolean)true, "
     "width=(int)176, height=(int)144, framerate=(fraction)25/1, "
     "pixel-aspect-ratio=(fraction)1/1, interlaced=(boolean)false"},
    {"mpeg2", "mpeg2.m2v", "mpegvideoparse",
     "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false", 40 * PMF_MSECOND,
     "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false, parsed=(boolean)true, "
     "width=(int)176, height=(int)144, framerate=(fraction)25/1, "
     "pixel-aspect-ratio=(fraction)1/1, interlaced=(boolean)true, profile=(string)main, "
     "level=(string)main"},
    // H.263 times pictures by its picture clock.
    {"h263", "h263.h263", "h263parse", "video/x-h263, variant=(string)itu",
     PMF_SECOND * 1001 / 30000,
     "video/x-h263, variant=(string)itu, parsed=(boolean)true, width=(int)176, height=(int)144, "
     "framerate=(fraction)30000/1001, pixel-aspect-ratio=(fraction)12/11, profile=(int)0"},
    {"baseline", "baseline.h264", "h264parse", "video/x-h264", 40 * PMF_MSECOND,
     "video/x-h264, parsed=(boolean)true, stream-format=(string)byte-stream, "
     "alignment=(string)au, width=(int)176, height=(int)144, framerate=(fraction)25/1, "
     "pixel-aspect-ratio=(fraction)1/1, profile=(string)baseline"},
    {"high", "high.h264", "h264parse", "video/x-h264", 40 * PMF_MSECOND,
     "video/x-h264, parsed=(boolean)true, stream-format=(string)byte-stream, "
     "alignment=(string)au, width=(int)176, height=(int)144, framerate=(fraction)25/1, "
     "profile=(string)high"},
    {"mbaff", "mbaff.h264", "h264parse", "video/x-h264", 40 * PMF_MSECOND,
     "video/x-h264, parsed=(boolean)true, stream-format=(string)byte-stream, "
     "alignment=(string)au, width=(int)176, height=(int)144, profile=(string)high"},
    {"vc2", "vc2.drc", "diracparse", "video/x-dirac", 40 * PMF_MSECOND,
     "video/x-dirac, parsed=(boolean)true, width=(int)176, height=(int)144, "
     "framerate=(fraction)25/1, interlaced=(boolean)false"},
};

std::string media_path(const std::string &file) {
  return std::string(PMF_VIDEOPARSERS_MEDIA_DIR) + "/" + file;
}

// Built from the name, not the file name, so "mpeg1.m1v" pairs with "mpeg1.packets". A new row
// needs both files in the media directory.
std::string packets_path(const MediaCase &c) {
  return media_path(std::string(c.name) + ".packets");
}

class VideoParserMedia : public ::testing::TestWithParam<MediaCase> {};

TEST_P(VideoParserMedia, FramesAndCapsAgreeWithFfprobe) {
  const MediaCase &c = GetParam();
  const auto stream = pmf::test::read_file(media_path(c.file));
  ASSERT_FALSE(stream.empty());
  // No downstream caps are given here, yet the h264parse rows expect byte-stream and au in the
  // result.
  const ParsedStream got = pmf::test::parse_stream(c.factory, stream, c.sink_caps);
  pmf::test::expect_packets(got, pmf::test::read_media_packets(packets_path(c)), stream,
                            c.frame_duration);
  PmfCaps *caps = pmf_caps_from_string(got.caps.c_str());
  PmfCaps *want = pmf_caps_from_string(c.caps);
  // Ends the test if the text gave no caps, before the subset test uses the pointer.
  ASSERT_NE(caps, nullptr);
  // The direction matters: the parser's caps may carry more fields than the row lists, but a
  // listed field that is missing or differs fails.
  EXPECT_TRUE(pmf_caps_is_subset(caps, want)) << got.caps;
  pmf_caps_unref(want);
  pmf_caps_unref(caps);
}

TEST_P(VideoParserMedia, ResyncsAfterADamagedFrame) {
  const MediaCase &c = GetParam();
  pmf::test::expect_resync_after_damage(c.factory, pmf::test::read_file(media_path(c.file)),
                                        c.sink_caps);
}

// Pull mode: a seek past the middle starts at the key frame before it.
TEST_P(VideoParserMedia, SeeksInPullModeToTheKeyFrameBefore) {
  const MediaCase &c = GetParam();
  const auto stream = pmf::test::read_file(media_path(c.file));
  // A parse from the start of the undamaged stream is the reference that the seek result is held
  // against.
  const ParsedStream clean = pmf::test::parse_stream(c.factory, stream, c.sink_caps);
  // 1100 ms falls between frames: at 40 ms a frame it is 27.5 frames in, and at 1001/30000 s just
  // under 33. The target is therefore never the exact start of a frame.
  pmf::test::expect_pull_seek(c.factory, media_path(c.file), clean, 1100 * PMF_MSECOND);
}

// Seven rows by three tests make 21 cases, and a row added to the table runs through all three.
INSTANTIATE_TEST_SUITE_P(Streams, VideoParserMedia, ::testing::ValuesIn(kCases),
                         pmf::test::CaseName());

}  // namespace
}  // namespace pmf::videoparsers::test
