// vp8dec on vpxenc's IVF files: through ivfparse against vpxdec byte for byte (a size whose rows
// need padding in the video library's layout too), frame counts against ffprobe, timestamps;
// between test pads: the wait for a key frame, damaged frames as warnings until a run of them
// ends the stream, DISCONT after a flush, the codec's tag, and conversion and latency queries.
#include <gtest/gtest.h>
#include <pmf/base/pmfdecodeerrors.h>
#include <pmf/video/video.h>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_decoder_queries.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_messages.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::vp8::test {
namespace {

using pmf::test::Bytes;

// An IVF file of |frames| VP8 frames of ffmpeg's test picture made by vpxenc.
std::string make_ivf(const pmf::test::TempDir &dir, int width, int height, int frames) {
  const std::string y4m = dir.path("in.y4m"), ivf = dir.path("out.ivf");
  pmf::test::make_test_video(y4m, width, height, frames);
  pmf::test::run_tool(
      {"vpxenc", "--codec=vp8", "--ivf", "--kf-max-dist=8", "--quiet", "-o", ivf, y4m});
  return ivf;
}

// The frames of an IVF file.
std::vector<Bytes> ivf_frames(const Bytes &file) {
  std::vector<Bytes> frames;
  for (std::size_t at = 32; at + 12 <= file.size();) {
    const std::size_t size = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
    at += 12;
    if (at + size > file.size())
      break;
    frames.emplace_back(file.begin() + std::ptrdiff_t(at),
                        file.begin() + std::ptrdiff_t(at + size));
    at += size;
  }
  return frames;
}

// The planes of an I420 frame of the video library's layout, packed without padding as vpxdec
// writes them.
Bytes packed_i420(const Bytes &frame, int width, int height) {
  Bytes out;
  for (int c = 0; c < 3; c++) {
    const int offset =
        pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, c, width, height);
    const int stride = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, c, width);
    const int w = pmf_video_format_get_component_width(PMF_VIDEO_FORMAT_I420, c, width);
    const int h = pmf_video_format_get_component_height(PMF_VIDEO_FORMAT_I420, c, height);
    for (int y = 0; y < h; y++)
      out.insert(out.end(), frame.begin() + offset + y * stride,
                 frame.begin() + offset + y * stride + w);
  }
  return out;
}

TEST(VP8Dec, DecodesIvfFilesAsVpxdecDoes) {
  pmf::test::TempDir dir;
  const struct { int width, height; } sizes[] = {{96, 64}, {90, 50}};
  for (const auto &size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::string ivf = make_ivf(dir, size.width, size.height, 20);
    const std::string reference = dir.path("ref.yuv");
    pmf::test::run_tool({"vpxdec", "--i420", "-o", reference, ivf});
    const auto want =
        pmf::test::cut_frames(pmf::test::read_file(reference),
                              std::size_t(size.width * size.height +
                                          2 * ((size.width + 1) / 2) * ((size.height + 1) / 2)));

    const auto got = pmf::test::decode_with("filesrc location=" + ivf + " ! ivfparse ! vp8dec");
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(std::to_string(got.buffers.size()),
              pmf::test::ffprobe_entry(ivf, "v", "stream=nb_read_frames"));
    ASSERT_EQ(got.buffers.size(), want.size());
    for (std::size_t i = 0; i < got.buffers.size(); i++) {
      ASSERT_EQ(got.buffers[i].size(), std::size_t(pmf_video_format_get_size(
                                           PMF_VIDEO_FORMAT_I420, size.width, size.height)));
      EXPECT_TRUE(packed_i420(got.buffers[i], size.width, size.height) == want[i]) << i;
      EXPECT_EQ(got.times[i], i * 40 * PMF_MSECOND) << i;
      EXPECT_EQ(got.disconts[i], i == 0) << i;
    }
    EXPECT_NE(got.caps.find("width=(int)" + std::to_string(size.width)), std::string::npos)
        << got.caps;
  }
}

// The warnings |dec| posted since the last call.
int warnings(pmf::test::CheckedElement &dec) {
  const auto messages = dec.pop_messages(PMF_MESSAGE_WARNING);
  for (PmfMessage *m : messages)
    pmf_message_unref(m);
  return int(messages.size());
}

class VP8DecBetweenPads : public ::testing::Test {
 protected:
  void SetUp() override {
    frames_ = ivf_frames(pmf::test::read_file(make_ivf(dir_, 64, 48, 10)));
    ASSERT_EQ(frames_.size(), 10u);
  }
  PmfFlowReturn push(pmf::test::CheckedElement &dec, const Bytes &frame, PmfClockTime time) {
    return dec.push(frame.data(), frame.size(), caps_.get(), time, 40 * PMF_MSECOND);
  }

  pmf::test::TempDir dir_;
  std::vector<Bytes> frames_;
  pmf::CapsRef caps_{pmf::kAdopt, pmf_caps_from_string("video/x-vp8, framerate = (fraction) 25/1")};
};

TEST_F(VP8DecBetweenPads, WaitsForAKeyFrame) {
  pmf::test::CheckedElement dec("vp8dec");
  // Inter frames and garbage before the first key frame are dropped quietly.
  EXPECT_EQ(push(dec, frames_[1], 0), PMF_FLOW_OK);
  EXPECT_EQ(push(dec, Bytes{1, 2, 3}, 0), PMF_FLOW_OK);
  EXPECT_EQ(push(dec, Bytes{}, 0), PMF_FLOW_OK);
  EXPECT_TRUE(dec.output().empty());
  EXPECT_EQ(push(dec, frames_[0], 80 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_EQ(dec.output().size(), 1u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(dec.output()[0]), 80 * PMF_MSECOND);
  EXPECT_EQ(warnings(dec), 0);
  EXPECT_EQ(dec.first_error().first, 0u);
}

TEST_F(VP8DecBetweenPads, WarnsOfDamagedFramesUntilARunOfThemEndsTheStream) {
  pmf::test::CheckedElement dec("vp8dec");
  ASSERT_EQ(push(dec, frames_[0], 0), PMF_FLOW_OK);
  Bytes damaged = frames_[1];
  damaged.resize(2);
  for (int i = 1; i < PMF_DECODE_ERROR_RUN_DEFAULT_MAX; i++)
    EXPECT_EQ(push(dec, damaged, i * 40 * PMF_MSECOND), PMF_FLOW_OK) << i;
  EXPECT_EQ(warnings(dec), PMF_DECODE_ERROR_RUN_DEFAULT_MAX - 1);
  // A good frame ends the run and comes out marked as following a gap.
  ASSERT_EQ(push(dec, frames_[8], 320 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_EQ(dec.output().size(), 2u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(dec.output()[1]));
  for (int i = 1; i < PMF_DECODE_ERROR_RUN_DEFAULT_MAX; i++)
    EXPECT_EQ(push(dec, damaged, 0), PMF_FLOW_OK) << i;
  warnings(dec);
  EXPECT_EQ(push(dec, damaged, 0), PMF_FLOW_ERROR);
  EXPECT_EQ(dec.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)));
}

TEST_F(VP8DecBetweenPads, MarksTheFirstPictureAfterAFlush) {
  pmf::test::CheckedElement dec("vp8dec");
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(push(dec, frames_[std::size_t(i)], i * 40 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_flush_start()));
  ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_flush_stop()));
  ASSERT_EQ(push(dec, frames_[8], 0), PMF_FLOW_OK);
  const auto out = dec.output();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[0]));
  EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(out[1]));
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[3]));
}

// The stream has no comments: the codec's tag, once, with the first picture and not again
// after new caps.
TEST_F(VP8DecBetweenPads, PostsTheCodecTagOnce) {
  pmf::test::CheckedElement dec("vp8dec");
  ASSERT_EQ(push(dec, frames_[1], 0), PMF_FLOW_OK);  // no key frame yet
  EXPECT_TRUE(dec.pop_messages(PMF_MESSAGE_TAG).empty());
  ASSERT_EQ(push(dec, frames_[0], 0), PMF_FLOW_OK);
  auto tags = dec.pop_messages(PMF_MESSAGE_TAG);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(pmf::test::tag_string(tags[0], PMF_TAG_VIDEO_CODEC), "VP8 video");
  pmf_message_unref(tags[0]);
  pmf::CapsRef other(pmf::kAdopt, pmf_caps_from_string("video/x-vp8, framerate = (fraction) 30/1"));
  for (std::size_t i = 1; i < frames_.size(); i++)
    ASSERT_EQ(dec.push(frames_[i].data(), frames_[i].size(), i < 5 ? caps_.get() : other.get(),
                       PmfClockTime(i) * 40 * PMF_MSECOND),
              PMF_FLOW_OK);
  EXPECT_TRUE(dec.pop_messages(PMF_MESSAGE_TAG).empty());
}

// Pictures of 64x48 I420 at the caps' 25 a second; nothing converts before the first picture.
TEST_F(VP8DecBetweenPads, ConvertsBetweenPicturesBytesAndTime) {
  pmf::test::CheckedElement dec("vp8dec");
  EXPECT_EQ(pmf::test::query_convert(dec.element(), PMF_FORMAT_DEFAULT, 1, PMF_FORMAT_BYTES),
            std::nullopt);
  ASSERT_EQ(push(dec, frames_[0], 0), PMF_FLOW_OK);
  const gint64 picture = 64 * 48 * 3 / 2;
  pmf::test::expect_conversions(
      dec.element(), {
                         {PMF_FORMAT_DEFAULT, 5, PMF_FORMAT_TIME, 200 * PMF_MSECOND},
                         {PMF_FORMAT_BYTES, 3 * picture, PMF_FORMAT_TIME, 120 * PMF_MSECOND},
                         {PMF_FORMAT_TIME, 80 * PMF_MSECOND, PMF_FORMAT_BYTES, 2 * picture},
                     });
  pmf::test::expect_latency_of_upstream(dec.element(), dec.src());
}

}  // namespace
}  // namespace pmf::vp8::test
