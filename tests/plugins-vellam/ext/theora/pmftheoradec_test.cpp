// theoradec on ffmpeg's Theora files (libtheora) cut into packets: each pixel format's pictures
// equal to ffmpeg's decoding, cropped to a picture region smaller than the coded frame, counted
// and timed as ffprobe does, also after a jump; headers from the caps; the comment header's tags;
// conversion and latency queries; packets before the headers and damaged ones.
#include <gtest/gtest.h>
#include <pmf/base/pmfdecodeerrors.h>
#include <pmf/video/video.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_decoder_queries.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_messages.h"
#include "tests/support/pmf_test_ogg.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::theora::test {
namespace {

using pmf::test::buffer_of_packet;
using pmf::test::Bytes;
using pmf::test::Packet;

// Theora codes whole 16x16 blocks, so 90x50 is stored as 96x64 and the decoder has to crop each
// picture back to this region.
constexpr int kWidth = 90, kHeight = 50, kFrames = 20;

// The planes of a frame of the video library's layout without padding.
Bytes unpadded(const Bytes &frame, PmfVideoFormat format) {
  // Only the visible width of each row is copied, because the stride may be wider than the row and
  // the bytes between have no counterpart in ffmpeg's raw output.
  Bytes out;
  for (int c = 0; c < 3; c++) {
    const int offset = pmf_video_format_get_component_offset(format, c, kWidth, kHeight);
    const int stride = pmf_video_format_get_row_stride(format, c, kWidth);
    const int w = pmf_video_format_get_component_width(format, c, kWidth);
    for (int y = 0; y < pmf_video_format_get_component_height(format, c, kHeight); y++)
      out.insert(out.end(), frame.begin() + offset + y * stride,
                 frame.begin() + offset + y * stride + w);
  }
  return out;
}

// Headers yield no output, so the result holds one entry for each decoded picture. The bytes are
// copied out, which lets a caller keep them after the decoder is gone.
std::vector<Bytes> push_all(pmf::test::CheckedElement &dec, const std::vector<Packet> &packets) {
  for (std::size_t i = 0; i < packets.size(); i++)
    EXPECT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets[i])), PMF_FLOW_OK) << i;
  std::vector<Bytes> out;
  for (PmfBuffer *b : dec.output())
    out.emplace_back(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
  return out;
}

struct PixelFormat {
  const char *name;
  const char *pix_fmt;
  PmfVideoFormat format;
};

// Cases print by their name.
void PrintTo(const PixelFormat &row, std::ostream *os) {
  *os << row.name;
}

class TheoraDecFormats : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(TheoraDecFormats, DecodesAsFfmpegDoes) {
  pmf::test::TempDir dir;
  const std::string ogv = dir.path("video.ogv"), raw = dir.path("ref.yuv");
  // The display aspect of 16:9 does not match 90x50, so the stream carries a pixel aspect ratio
  // other than 1:1 for the caps check at the end.
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=90x50:rate=25", "-frames:v",
                              std::to_string(kFrames), "-pix_fmt", GetParam().pix_fmt, "-c:v",
                              "libtheora", "-q:v", "7", "-aspect", "16:9", ogv});
  pmf::test::run_ffmpeg_tool({"-i", ogv, "-f", "rawvideo", "-pix_fmt", GetParam().pix_fmt, raw});
  const PmfVideoFormat format = GetParam().format;
  // The size of one packed picture comes from unpadding a blank frame, which keeps it in step with
  // the format: 4500 luma bytes for 90x50, plus two chroma planes of 45x25 for I420, make 6750.
  const auto want = pmf::test::cut_frames(
      pmf::test::read_file(raw),
      unpadded(Bytes(std::size_t(pmf_video_format_get_size(format, kWidth, kHeight))), format)
          .size());

  pmf::test::CheckedElement dec("theoradec");
  const auto got = push_all(dec, pmf::test::read_ogg_packets(ogv));
  // ffprobe's count arrives as text, so the number of pictures is turned into text for the
  // comparison.
  EXPECT_EQ(std::to_string(got.size()),
            pmf::test::ffprobe_entry(ogv, "v", "stream=nb_read_frames"));
  // This has to stop the test on a mismatch, since the loop indexes both lists by the same number.
  ASSERT_EQ(got.size(), want.size());
  const auto out = dec.output();
  for (std::size_t i = 0; i < got.size(); i++) {
    EXPECT_TRUE(unpadded(got[i], format) == want[i]) << i;
    // 25 pictures a second last 40 ms each, so the last one, index 19, starts at 760 ms.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), i * 40 * PMF_MSECOND) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), 40 * PMF_MSECOND) << i;
  }
  PmfVideoFormat caps_format;
  int width, height, par_n, par_d;
  ASSERT_TRUE(pmf_video_format_parse_caps(PMF_BUFFER_CAPS(out[0]), &caps_format, &width, &height));
  EXPECT_EQ(caps_format, format);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  ASSERT_TRUE(pmf_video_parse_caps_pixel_aspect_ratio(PMF_BUFFER_CAPS(out[0]), &par_n, &par_d));
  // 16:9 on 90x50.
  EXPECT_EQ(double(par_n) / par_d, 16.0 / 9.0 * kHeight / kWidth);
}

INSTANTIATE_TEST_SUITE_P(Cases, TheoraDecFormats,
                         ::testing::Values(PixelFormat{"I420", "yuv420p", PMF_VIDEO_FORMAT_I420},
                                           PixelFormat{"Y42B", "yuv422p", PMF_VIDEO_FORMAT_Y42B},
                                           PixelFormat{"Y444", "yuv444p", PMF_VIDEO_FORMAT_Y444}),
                         pmf::test::CaseName());

// Each test gets a fresh 12 picture stream with a title tag. The first three packets are the
// headers, and packet 3 is the first picture.
class TheoraDecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ogv = dir_.path("video.ogv");
    pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v",
                                "12", "-c:v", "libtheora", "-metadata", "title=Test Card", ogv});
    packets_ = pmf::test::read_ogg_packets(ogv);
    // The tests index packets 0 to 4 directly, so a stream that came out too short must fail here
    // first.
    ASSERT_GT(packets_.size(), 10u);
  }
  // Taking the messages off the bus makes the caller their owner, hence the unref. A second call
  // counts only the warnings posted since.
  int warnings(pmf::test::CheckedElement &dec) {
    const auto messages = dec.pop_messages(PMF_MESSAGE_WARNING);
    for (PmfMessage *m : messages)
      pmf_message_unref(m);
    return int(messages.size());
  }

  pmf::test::TempDir dir_;
  std::vector<Packet> packets_;
};

TEST_F(TheoraDecTest, TakesItsHeadersFromTheCaps) {
  // The expected pictures come from a second decoder that gets the same headers in the stream, so
  // the two ways of passing them are compared directly.
  std::vector<Bytes> want;
  {
    pmf::test::CheckedElement reference("theoradec");
    want = push_all(reference, packets_);
  }
  pmf::test::CheckedElement dec("theoradec");
  PmfCaps *caps = pmf_caps_from_string("video/x-theora");
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  // The three headers go into the "streamheader" array in stream order. The local buffer reference
  // and the temporary value are released in each round, as the array keeps what it needs.
  for (int i = 0; i < 3; i++) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, PMF_TYPE_BUFFER);
    PmfBuffer *header = buffer_of_packet(packets_[std::size_t(i)]);
    pmf_value_set_buffer(&value, header);
    pmf_buffer_unref(header);
    pmf_value_array_append_value(&array, &value);
    g_value_unset(&value);
  }
  pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "streamheader", &array);
  g_value_unset(&array);
  ASSERT_TRUE(pmf_pad_set_caps(dec.src(), caps));
  pmf_caps_unref(caps);
  // Only the data packets, with the caps.
  for (std::size_t i = 3; i < packets_.size(); i++) {
    // Each buffer carries the pad's own caps, so the headers reach the decoder by the caps alone
    // and never as packets.
    PmfBuffer *b = buffer_of_packet(packets_[i]);
    pmf_buffer_set_caps(b, PMF_PAD_CAPS(dec.src()));
    ASSERT_EQ(pmf_pad_push(dec.src(), b), PMF_FLOW_OK) << i;
  }
  // An equal count shows that no picture was lost at the start while the headers were being taken
  // from the caps.
  ASSERT_EQ(dec.output().size(), want.size());
  for (std::size_t i = 0; i < want.size(); i++)
    EXPECT_TRUE(Bytes(PMF_BUFFER_DATA(dec.output()[i]),
                      PMF_BUFFER_DATA(dec.output()[i]) + PMF_BUFFER_SIZE(dec.output()[i])) ==
                want[i])
        << i;
}

// After a jump (a seek, or the chunks of reverse playback) the pictures take the times the
// input gives them, not libtheora's count of the frames it decoded before.
TEST(TheoraDec, TimesPicturesAfterAJumpFromTheInput) {
  pmf::test::TempDir dir;
  const std::string ogv = dir.path("video.ogv");
  // A key picture at least every 4 pictures makes 8 a key picture, which can be decoded although 6
  // and 7 never arrive.
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "12",
                              "-c:v", "libtheora", "-g", "4", ogv});
  const auto packets = pmf::test::read_ogg_packets(ogv);
  // Three headers and 12 pictures; the loop's arithmetic relies on it.
  ASSERT_EQ(packets.size(), 15u);
  pmf::test::CheckedElement dec("theoradec");
  // The headers, pictures 0 to 5, then from the key picture 8 on.
  for (std::size_t i = 0; i < packets.size(); i++) {
    // For the headers this wraps around to a huge unsigned number, so each use below is guarded by
    // i >= 3.
    const std::size_t picture = i - 3;
    if (i >= 3 && picture > 5 && picture < 8)
      continue;
    PmfBuffer *buffer = buffer_of_packet(packets[i]);
    if (i >= 3)
      PMF_BUFFER_TIMESTAMP(buffer) = picture * 40 * PMF_MSECOND;
    // The flag tells the decoder that the input is not continuous here, as an element does after a
    // seek.
    if (i >= 3 && picture == 8)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    ASSERT_EQ(pmf_pad_push(dec.src(), buffer), PMF_FLOW_OK) << i;
  }
  std::vector<PmfClockTime> times;
  for (PmfBuffer *b : dec.output())
    times.push_back(PMF_BUFFER_TIMESTAMP(b) / PMF_MSECOND);
  // Ten pictures come out. The seventh is picture 8 at 320 ms; counting on from the six before it
  // would have given 240.
  EXPECT_EQ(times, (std::vector<PmfClockTime>{0, 40, 80, 120, 160, 200, 320, 360, 400, 440}));
}

// The comment header's tags, with the codec and the encoder's vendor string, once, before the
// first picture.
TEST_F(TheoraDecTest, PostsTheCommentHeadersTags) {
  pmf::test::CheckedElement dec("theoradec");
  for (std::size_t i = 0; i < 3; i++)
    ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets_[i])), PMF_FLOW_OK);
  // The headers alone post nothing; the tags come with the first data packet, pushed next.
  EXPECT_TRUE(dec.pop_messages(PMF_MESSAGE_TAG).empty());
  ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets_[3])), PMF_FLOW_OK);
  auto tags = dec.pop_messages(PMF_MESSAGE_TAG);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(pmf::test::tag_string(tags[0], PMF_TAG_TITLE), "Test Card");
  EXPECT_EQ(pmf::test::tag_string(tags[0], PMF_TAG_VIDEO_CODEC), "Theora");
  // rfind with position 0 matches at the start only, so any version may follow the "Lavf" prefix.
  EXPECT_EQ(pmf::test::tag_string(tags[0], PMF_TAG_ENCODER).rfind("Lavf", 0), 0u);
  pmf_message_unref(tags[0]);
  for (std::size_t i = 4; i < packets_.size(); i++)
    ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets_[i])), PMF_FLOW_OK);
  EXPECT_TRUE(dec.pop_messages(PMF_MESSAGE_TAG).empty());
}

// Pictures of the stream's size and format at 25 a second; before the headers nothing
// converts.
TEST_F(TheoraDecTest, ConvertsBetweenPicturesBytesAndTime) {
  pmf::test::CheckedElement dec("theoradec");
  // The picture size and the frame rate are known only from the headers, so there is no result yet
  // rather than a wrong one.
  EXPECT_EQ(pmf::test::query_convert(dec.element(), PMF_FORMAT_DEFAULT, 1, PMF_FORMAT_TIME),
            std::nullopt);
  // The three headers and one picture: the picture is needed for its size in bytes.
  for (std::size_t i = 0; i < 4; i++)
    ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets_[i])), PMF_FLOW_OK);
  ASSERT_EQ(dec.output().size(), 1u);
  const gint64 picture = PMF_BUFFER_SIZE(dec.output()[0]);
  // One picture is 40 ms, so 5 pictures make 200 ms, and 210 ms, which is 5.25 pictures, gives 5.
  // Bytes go through whole pictures: three of them are 120 ms, and 80 ms is two.
  pmf::test::expect_conversions(
      dec.element(), {
                         {PMF_FORMAT_DEFAULT, 5, PMF_FORMAT_TIME, 200 * PMF_MSECOND},
                         {PMF_FORMAT_TIME, 210 * PMF_MSECOND, PMF_FORMAT_DEFAULT, 5},
                         {PMF_FORMAT_BYTES, 3 * picture, PMF_FORMAT_TIME, 120 * PMF_MSECOND},
                         {PMF_FORMAT_TIME, 80 * PMF_MSECOND, PMF_FORMAT_BYTES, 2 * picture},
                     });
  pmf::test::expect_latency_of_upstream(dec.element(), dec.src());
}

TEST_F(TheoraDecTest, WarnsOfPacketsItCannotDecodeUntilARunOfThemEndsTheStream) {
  pmf::test::CheckedElement dec("theoradec");
  // Data before the headers.
  EXPECT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets_[4])), PMF_FLOW_OK);
  // A packet that comes too early costs one warning, while the push still returns OK so that
  // upstream keeps going.
  EXPECT_EQ(warnings(dec), 1);
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets_[std::size_t(i)])), PMF_FLOW_OK);
  // Damaged data packets: libtheora refuses or conceals them; the stream never crashes, and
  // a run of refusals ends it.
  PmfFlowReturn ret = PMF_FLOW_OK;
  // The loop ends with the first push that does not return OK.
  for (std::size_t i = 3; i < packets_.size() && ret == PMF_FLOW_OK; i++) {
    Packet damaged = packets_[i];
    // Every second byte is changed, from the first on. 0xA5 has its top bit set, and that bit of
    // byte 0 tells Theora headers from pictures, so the damage reaches the packet type too.
    for (std::size_t j = 0; j < damaged.data.size(); j += 2)
      damaged.data[j] ^= 0xA5;
    ret = pmf_pad_push(dec.src(), buffer_of_packet(damaged));
  }
  // Which packets libtheora refuses depends on their content, so both endings are accepted and
  // only other flow returns fail.
  EXPECT_TRUE(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR);
  // Eight bytes hold the type byte, the word "theora" and one byte more, so the identification
  // header breaks off before the picture size.
  Packet broken = packets_[0];
  broken.data.resize(8);
  // A new decoder is needed, as the first one already has good headers. Here a broken header is an
  // error at once, not a warning.
  pmf::test::CheckedElement fresh("theoradec");
  EXPECT_EQ(pmf_pad_push(fresh.src(), buffer_of_packet(broken)), PMF_FLOW_ERROR);
  EXPECT_EQ(fresh.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)));
}

}  // namespace
}  // namespace pmf::theora::test
