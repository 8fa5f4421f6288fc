// Raw audio clipped to a segment in time: samples outside cut off at the nearest sample, the
// time and duration of what is left, buffers wholly outside dropped, and buffers or segments
// that say nothing about time left alone.
#include <gtest/gtest.h>
#include <pmf/audio/bufferclip.h>

#include <cstring>

namespace {

constexpr gint kRate = 44100, kFrame = 4;  // 16-bit stereo

// A buffer of |frames| sample frames, byte i holding i (modulo 256), stamped at |ts|.
PmfBuffer *frames_at(guint frames, PmfClockTime ts) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(frames * kFrame);
  for (guint i = 0; i < PMF_BUFFER_SIZE(buffer); i++)
    PMF_BUFFER_DATA(buffer)[i] = guint8(i);
  PMF_BUFFER_TIMESTAMP(buffer) = ts;
  PMF_BUFFER_DURATION(buffer) = pmf_util_uint64_scale_int(frames, PMF_SECOND, kRate);
  return buffer;
}

PmfClockTime frames_time(guint64 frames) {
  return pmf_util_uint64_scale_int(frames, PMF_SECOND, kRate);
}

struct ClipCase {
  const char *name;
  guint64 buffer_at;     // first frame of the buffer, in frames
  gint64 start, stop;    // the segment, in frames (stop -1: none)
  guint cut_head, kept;  // frames cut at the front, frames kept (0: the buffer is dropped)
};

class BufferClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(BufferClip, KeepsWhatLiesInTheSegment) {
  const ClipCase &c = GetParam();
  constexpr guint kFrames = 1024;
  PmfSegment segment;
  pmf_segment_init(&segment, PMF_FORMAT_TIME);
  // Times of frame counts round down to whole nanoseconds, as a demuxer's times do.
  pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_TIME, gint64(frames_time(c.start)),
                             c.stop >= 0 ? gint64(frames_time(c.stop)) : -1, 0);
  PmfBuffer *in = frames_at(kFrames, frames_time(c.buffer_at));
  PMF_BUFFER_FLAG_SET(in, PMF_BUFFER_FLAG_DISCONT);
  PmfBuffer *out = pmf_audio_buffer_clip(in, &segment, kRate, kFrame);
  if (c.kept == 0) {
    EXPECT_EQ(out, nullptr);
    return;
  }
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(PMF_BUFFER_SIZE(out), c.kept * kFrame);
  EXPECT_EQ(PMF_BUFFER_DATA(out)[0], guint8(c.cut_head * kFrame));
  const PmfClockTime start = MAX(frames_time(c.buffer_at), frames_time(c.start));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out), start);
  EXPECT_NEAR(double(PMF_BUFFER_DURATION(out)), double(frames_time(c.kept)), 1.0);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out));
  pmf_buffer_unref(out);
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferClip,
                         ::testing::Values(ClipCase{"Inside", 2048, 1024, -1, 0, 1024},
                                           ClipCase{"PrimingBeforeTheStart", 0, 1024, -1, 0, 0},
                                           ClipCase{"StartInside", 2048, 2112, -1, 64, 960},
                                           ClipCase{"StopInside", 0, 0, 1000, 0, 1000},
                                           ClipCase{"BothEnds", 0, 10, 1000, 10, 990},
                                           ClipCase{"AfterTheStop", 4096, 0, 4096, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Buffers and segments that say nothing about time come back as they are.
TEST(BufferClipUntouched, LeavesUntimedBuffersAndOtherFormatsAlone) {
  PmfSegment time_segment, bytes_segment;
  pmf_segment_init(&time_segment, PMF_FORMAT_TIME);
  pmf_segment_set_newsegment(&time_segment, FALSE, 1.0, PMF_FORMAT_TIME, gint64(PMF_SECOND), -1, 0);
  pmf_segment_init(&bytes_segment, PMF_FORMAT_BYTES);
  pmf_segment_set_newsegment(&bytes_segment, FALSE, 1.0, PMF_FORMAT_BYTES, 1 << 20, -1, 0);
  PmfBuffer *untimed = frames_at(16, PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(pmf_audio_buffer_clip(untimed, &time_segment, kRate, kFrame), untimed);
  PmfBuffer *early = frames_at(16, 0);
  EXPECT_EQ(pmf_audio_buffer_clip(early, &bytes_segment, kRate, kFrame), early);
  EXPECT_EQ(pmf_audio_buffer_clip(early, &time_segment, 0, kFrame), early);
  pmf_buffer_unref(untimed);
  pmf_buffer_unref(early);
}

}  // namespace
