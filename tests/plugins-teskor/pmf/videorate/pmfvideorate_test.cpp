// "videorate": each output frame n, at n / rate, is the input frame nearest in time (the
// earlier one on a tie), with its counters; the rate comes from downstream.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"

#include <string>
#include <vector>

namespace pmf::videorate::test {
namespace {

TEST(VideoRate, TheModuleRegistersTheElement) {
  pmf::test::expect_module({"videorate", "Adjusts video frames", "0.10.22.1", "pmf-plugins-teskor",
                            "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory_details(
      "videorate", PMF_RANK_NONE, "videorate", "Video rate adjuster", "Filter/Effect/Video",
      "Drops/duplicates/adjusts timestamps on video frames to make a perfect stream");
}

struct Case {
  int in_rate, out_rate, frames;
  std::vector<int> sources;  // the input frame of each output frame
  guint64 duplicate, drop;
};

// Frames of 4 x 2 gray at |in_rate| whose first byte is their number, each lasting one frame,
// from a segment at 0; the test sink takes |out_rate| only.
TEST(VideoRate, EachOutputFrameIsTheNearestInputFrame) {
  const Case kCases[] = {
      {25, 15, 25, {0, 2, 3, 5, 7, 8, 10, 12, 13, 15, 17, 18, 20, 22, 23}, 0, 10},
      {10,
       25,
       10,
       {0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 8, 9, 9, 9},
       15,
       0},
      // Every other output time lies halfway between two frames: the earlier one is taken.
      {10, 20, 4, {0, 0, 1, 1, 2, 2, 3, 3}, 4, 0},
      {30, 30, 3, {0, 1, 2}, 0, 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::to_string(c.in_rate) + " -> " + std::to_string(c.out_rate));
    const std::string caps =
        "video/x-raw-gray, bpp=(int)8, depth=(int)8, width=(int)4, "
        "height=(int)2, framerate=(fraction)";
    pmf::test::CheckedElement rate("videorate", (caps + std::to_string(c.out_rate) + "/1").c_str());
    PmfCaps *in_caps = pmf_caps_from_string((caps + std::to_string(c.in_rate) + "/1").c_str());
    ASSERT_TRUE(pmf_pad_push_event(
        rate.src(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
    const PmfClockTime frame = PMF_SECOND / c.in_rate;
    for (int i = 0; i < c.frames; ++i) {
      guint8 data[8] = {static_cast<guint8>(i)};
      ASSERT_EQ(rate.push(data, sizeof data, in_caps, i * frame, frame), PMF_FLOW_OK);
    }
    pmf_caps_unref(in_caps);
    ASSERT_TRUE(pmf_pad_push_event(rate.src(), pmf_event_new_eos()));

    const std::vector<PmfBuffer *> out = rate.output();
    ASSERT_EQ(out.size(), c.sources.size());
    for (std::size_t n = 0; n < out.size(); ++n) {
      EXPECT_EQ(PMF_BUFFER_DATA(out[n])[0], c.sources[n]) << n;
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[n]), pmf_util_uint64_scale(n, PMF_SECOND, c.out_rate))
          << n;
      EXPECT_EQ(PMF_BUFFER_OFFSET(out[n]), n);
      EXPECT_EQ(PMF_BUFFER_FLAG_IS_SET(out[n], PMF_BUFFER_FLAG_DISCONT), n == 0) << n;
    }
    guint64 in = 0, outs = 0, duplicate = 0, drop = 0;
    g_object_get(rate.element(), "in", &in, "out", &outs, "duplicate", &duplicate, "drop", &drop,
                 nullptr);
    EXPECT_EQ(in, guint64(c.frames));
    EXPECT_EQ(outs, out.size());
    EXPECT_EQ(duplicate, c.duplicate);
    EXPECT_EQ(drop, c.drop);
  }
}

// A flush forgets the held frame: the segment after it starts at its own frame 0.
TEST(VideoRate, AFlushStartsTheNextSegmentAfresh) {
  const char *caps =
      "video/x-raw-gray, bpp=(int)8, depth=(int)8, width=(int)4, height=(int)2, "
      "framerate=(fraction)10/1";
  pmf::test::CheckedElement rate("videorate", caps);
  PmfCaps *in_caps = pmf_caps_from_string(caps);
  ASSERT_TRUE(pmf_pad_push_event(rate.src(),
                                 pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  guint8 data[8] = {7};
  ASSERT_EQ(rate.push(data, sizeof data, in_caps, 0, PMF_SECOND / 10), PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(rate.src(), pmf_event_new_flush_start()));
  ASSERT_TRUE(pmf_pad_push_event(rate.src(), pmf_event_new_flush_stop()));
  ASSERT_TRUE(pmf_pad_push_event(
      rate.src(),
      pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 5 * PMF_SECOND, -1, 5 * PMF_SECOND)));
  data[0] = 9;
  ASSERT_EQ(rate.push(data, sizeof data, in_caps, 5 * PMF_SECOND, PMF_SECOND / 10), PMF_FLOW_OK);
  pmf_caps_unref(in_caps);
  ASSERT_TRUE(pmf_pad_push_event(rate.src(), pmf_event_new_eos()));
  const std::vector<PmfBuffer *> out = rate.output();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(PMF_BUFFER_DATA(out[0])[0], 9);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 5 * PMF_SECOND);
}

// videotestsrc at 25 and 10 frames a second for two seconds, the rate asked for by caps
// downstream.
TEST(VideoRate, TakesItsRateFromDownstream) {
  struct Rates {
    int in, out, frames;
  };
  for (const Rates r : {Rates{25, 15, 50}, Rates{10, 25, 20}}) {
    pmf::test::CapturePipeline pipeline(
        "videotestsrc num-buffers=" + std::to_string(r.frames) +
        " ! video/x-raw-yuv, width=(int)16, height=(int)8, framerate=(fraction)" +
        std::to_string(r.in) + "/1 ! videorate ! video/x-raw-yuv, framerate=(fraction)" +
        std::to_string(r.out) + "/1");
    EXPECT_EQ(pipeline.play_to_end(), "");
    const auto buffers = pipeline.buffers();
    ASSERT_EQ(buffers.size(), std::size_t(2 * r.out)) << r.in << " -> " << r.out;
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers.back().get()),
              pmf_util_uint64_scale(2 * r.out - 1, PMF_SECOND, r.out));
  }
}

}  // namespace
}  // namespace pmf::videorate::test
