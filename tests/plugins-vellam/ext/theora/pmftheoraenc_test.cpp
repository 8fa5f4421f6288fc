// theoraenc on a moving picture of odd size in each pixel format, written to Ogg with libogg and
// decoded by ffmpeg: every picture, above a PSNR floor for the quality or bit rate;
// headers first and in the caps with the tags set; granule positions, times and key frames as
// the Ogg mapping wants, key frames at most "keyframe-force" apart.
#include <gtest/gtest.h>
#include <pmf/pmftagsetter.h>
#include <pmf/video/video.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_ogg.h"
#include "tests/support/pmf_test_psnr.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::theora::test {
namespace {

using pmf::test::Bytes;
using pmf::test::Packet;

// The odd size makes subsampled chroma round up: 46x26 for I420. kShift is the number of low bits
// in a granule position that count pictures since the key picture; 3 bits reach 7, just enough for
// key pictures at most 8 apart.
constexpr int kWidth = 91, kHeight = 51, kFrames = 30, kKeyframeForce = 8, kShift = 3;

// Picture |n| of a moving pattern in |format|, the video library's layout; and the same planes
// packed, as ffmpeg writes raw video.
std::pair<Bytes, Bytes> picture(PmfVideoFormat format, int n) {
  Bytes frame(std::size_t(pmf_video_format_get_size(format, kWidth, kHeight)));
  Bytes packed;
  for (int c = 0; c < 3; c++) {
    const int offset = pmf_video_format_get_component_offset(format, c, kWidth, kHeight);
    const int stride = pmf_video_format_get_row_stride(format, c, kWidth);
    const int w = pmf_video_format_get_component_width(format, c, kWidth);
    for (int y = 0; y < pmf_video_format_get_component_height(format, c, kHeight); y++)
      for (int x = 0; x < w; x++) {
        // Luma is a checkerboard of 6 pixel squares, 40 or 190 plus the row, that moves left by 2
        // pixels a picture; its peak is 190 + 50 = 240, so nothing overflows. Chroma is a ramp
        // from 100 to 149 that moves by 1 for the second plane and by 2 for the third.
        const guint8 v = c == 0 ? guint8(40 + ((x + 2 * n) / 6 + y / 6) % 2 * 150 + y)
                                : guint8(100 + (x + y + n * c) % 50);
        frame[std::size_t(offset + y * stride + x)] = v;
        packed.push_back(v);
      }
  }
  return {frame, packed};
}

struct Case {
  const char *name;
  const char *format;
  const char *pix_fmt;
  PmfVideoFormat video_format;
  // A bit rate of 0 leaves the quality in charge.
  int quality, bitrate;
  double min_psnr;
};

// Cases print by their name.
void PrintTo(const Case &row, std::ostream *os) {
  *os << row.name;
}

class TheoraEncCases : public ::testing::TestWithParam<Case> {};

TEST_P(TheoraEncCases, FfmpegDecodesEveryPictureAboveTheFloor) {
  const Case &k = GetParam();
  pmf::test::TempDir dir;
  pmf::test::CheckedElement enc("theoraenc");
  g_object_set(enc.element(), "quality", k.quality, "bitrate", k.bitrate, "keyframe-force",
               kKeyframeForce, nullptr);
  // The tags have to be set before the first picture, because the comment header that carries them
  // leaves ahead of it.
  pmf_tag_setter_add_tags(PMF_TAG_SETTER(enc.element()), PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE,
                          "Theora Title", nullptr);
  const std::string caps_text = std::string("video/x-raw-yuv, format=(fourcc)") + k.format +
                                ", width=(int)91, height=(int)51, framerate=(fraction)25/1";
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(caps_text.c_str()));
  std::vector<Bytes> want;
  for (int n = 0; n < kFrames; n++) {
    auto [frame, packed] = picture(k.video_format, n);
    want.push_back(packed);
    // The times start at 2 s rather than 0, so the checks below show that the encoder keeps the
    // input's times instead of counting from zero.
    ASSERT_EQ(enc.push(frame.data(), frame.size(), caps.get(),
                       2 * PMF_SECOND + PmfClockTime(n) * 40 * PMF_MSECOND),
              PMF_FLOW_OK);
  }
  ASSERT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
  const auto out = enc.output();
  // Three headers, then exactly one packet for each picture, none held back or dropped after the
  // end of the stream.
  ASSERT_EQ(out.size(), std::size_t(3 + kFrames));

  std::vector<Packet> packets;
  for (int i = 0; i < 3; i++) {
    // The header packets open with 0x80, 0x81 and 0x82 in that order.
    EXPECT_EQ(PMF_BUFFER_DATA(out[std::size_t(i)])[0], 0x80 + i);
    EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[std::size_t(i)], PMF_BUFFER_FLAG_IN_CAPS));
  }
  const GValue *headers =
      pmf_structure_get_value(pmf_caps_get_structure(PMF_BUFFER_CAPS(out[3]), 0), "streamheader");
  ASSERT_NE(headers, nullptr);
  EXPECT_EQ(pmf_value_array_get_size(headers), 3u);
  int last_key = -1;
  for (std::size_t i = 0; i < out.size(); i++) {
    PmfBuffer *b = out[i];
    // The granule position travels in the buffer's end offset, and the Ogg file below is written
    // with it.
    packets.push_back({Bytes(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b)),
                       gint64(PMF_BUFFER_OFFSET_END(b))});
    if (i < 3)
      continue;
    const int n = int(i) - 3;
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), 2 * PMF_SECOND + PmfClockTime(n) * 40 * PMF_MSECOND) << n;
    EXPECT_EQ(PMF_BUFFER_DURATION(b), 40 * PMF_MSECOND) << n;
    const bool key = !PMF_BUFFER_FLAG_IS_SET(b, PMF_BUFFER_FLAG_DELTA_UNIT);
    // In a Theora data packet a clear 0x40 bit in the first byte means a key picture; the buffer
    // flag must agree with the bitstream.
    EXPECT_EQ(key, (PMF_BUFFER_DATA(b)[0] & 0x40) == 0) << n;
    if (key)
      last_key = n;
    // Fails unless the first picture is a key picture, since the distances below would mean
    // nothing without one.
    ASSERT_GE(last_key, 0);
    EXPECT_LT(n - last_key, kKeyframeForce) << n;
    // Frames count from 1 in the granule positions of the current bitstream version.
    const gint64 gp = gint64(PMF_BUFFER_OFFSET_END(b));
    // With a key picture at 8, picture 10 has 9 in the high bits and 2 in the low three: 9 * 8 + 2
    // = 74.
    EXPECT_EQ(gp >> kShift, last_key + 1) << n;
    EXPECT_EQ(gp & ((1 << kShift) - 1), n - last_key) << n;
  }

  const std::string ogv = dir.path("enc.ogv"), raw = dir.path("dec.yuv");
  pmf::test::write_ogg_packets(ogv, packets);
  pmf::test::run_ffmpeg_tool({"-i", ogv, "-f", "rawvideo", "-pix_fmt", k.pix_fmt, raw});
  // A packed I420 picture here is 91 * 51 + 2 * 46 * 26 = 7033 bytes, and the file is cut at that
  // step.
  const auto got = pmf::test::cut_frames(pmf::test::read_file(raw), want[0].size());
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t n = 0; n < got.size(); n++)
    EXPECT_GT(pmf::test::psnr8(got[n].data(), want[n].data(), want[n].size()), k.min_psnr) << n;
  const std::string tags = pmf::test::run_tool(
      {"ffprobe", "-v", "error", "-show_entries", "stream_tags", "-of", "default=nw=1", ogv});
  EXPECT_NE(tags.find("TAG:TITLE=Theora Title"), std::string::npos) << tags;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TheoraEncCases,
    ::testing::Values(Case{"I420High", "I420", "yuv420p", PMF_VIDEO_FORMAT_I420, 56, 0, 38},
                      Case{"I420Low", "I420", "yuv420p", PMF_VIDEO_FORMAT_I420, 10, 0, 22},
                      Case{"Y42B", "Y42B", "yuv422p", PMF_VIDEO_FORMAT_Y42B, 48, 0, 32},
                      Case{"Y444", "Y444", "yuv444p", PMF_VIDEO_FORMAT_Y444, 48, 0, 32},
                      Case{"I420Bitrate", "I420", "yuv420p", PMF_VIDEO_FORMAT_I420, 48, 600, 28}),
    pmf::test::CaseName());

TEST(TheoraEnc, RefusesPicturesWithoutCapsOrCutShort) {
  pmf::test::CheckedElement enc("theoraenc");
  // Far less than a 91x51 picture, whose luma alone takes 4641 bytes.
  const Bytes data(100);
  // Without caps the size and format are unknown, so this fails as a negotiation matter before the
  // data counts.
  EXPECT_EQ(enc.push(data.data(), data.size()), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(enc.first_error().first, PMF_CORE_ERROR);
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_from_string("video/x-raw-yuv, format=(fourcc)I420, width=(int)91, "
                                         "height=(int)51, framerate=(fraction)25/1"));
  // Now the caps are good and only the length is wrong, which makes it a stream error on the same
  // element.
  EXPECT_EQ(enc.push(data.data(), data.size(), caps.get(), 0), PMF_FLOW_ERROR);
  EXPECT_EQ(enc.first_error().first, PMF_STREAM_ERROR);
}

}  // namespace
}  // namespace pmf::theora::test
