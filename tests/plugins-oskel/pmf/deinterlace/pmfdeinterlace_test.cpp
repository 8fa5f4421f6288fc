// deinterlace between test pads on 4x4 Y444 frames whose rows tell their frame and row: two
// progressive frames for each interlaced one with halved durations and a doubled frame rate,
// the field order from the buffer flag, each method through "method", the first field after
// a flush, progressive frames passed through, a frame too small refused; and the element in
// a pipeline.
#include "plugins-oskel/pmf/deinterlace/pmfdeinterlace.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::deinterlace::test {
namespace {

constexpr int kSide = 4, kPlane = kSide * kSide, kFrameSize = 3 * kPlane;

// Row y of frame f holds f * 10 + y in every plane.
std::vector<guint8> frame(int f) {
  std::vector<guint8> data(kFrameSize);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        data[p * kPlane + y * kSide + x] = guint8(f * 10 + y);
  return data;
}

// The luma rows of |buffer|, one value each (every column is checked to agree).
std::vector<int> rows(PmfBuffer *buffer) {
  std::vector<int> out;
  const guint8 *d = PMF_BUFFER_DATA(buffer);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 1; x < kSide; ++x) {
      EXPECT_EQ(d[y * kSide + x], d[y * kSide]);
    }
    out.push_back(d[y * kSide]);
  }
  return out;
}

class DeinterlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pmf_pad_push_event(
        checked_.src(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  }

  void set_method(const char *nick) {
    pmf_util_set_object_arg(G_OBJECT(checked_.element()), "method", nick);
    gchar *set = nullptr;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(g_object_class_find_property(
                             G_OBJECT_GET_CLASS(checked_.element()), "method")));
    g_object_get_property(G_OBJECT(checked_.element()), "method", &value);
    set = g_strdup(g_enum_get_value(G_ENUM_CLASS(g_type_class_peek(G_VALUE_TYPE(&value))),
                                    g_value_get_enum(&value))
                       ->value_nick);
    EXPECT_STREQ(set, nick);
    g_free(set);
    g_value_unset(&value);
  }

  // Pushes frame |f| at |f| * 40 ms and returns the luma rows of what came out of it.
  std::vector<std::vector<int>> push(int f, bool top_first = true, bool interlaced = true) {
    const std::vector<guint8> data = frame(f);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(kFrameSize);
    memcpy(PMF_BUFFER_DATA(buffer), data.data(), kFrameSize);
    pmf::CapsRef caps(pmf::kAdopt,
                      pmf_video_format_new_caps_interlaced(PMF_VIDEO_FORMAT_Y444, kSide, kSide, 25,
                                                           1, 1, 1, interlaced));
    pmf_buffer_set_caps(buffer, caps.get());
    PMF_BUFFER_TIMESTAMP(buffer) = f * 40 * PMF_MSECOND;
    if (top_first)
      PMF_BUFFER_FLAG_SET(buffer, PMF_VIDEO_BUFFER_TFF);
    const std::size_t before = checked_.output().size();
    EXPECT_EQ(pmf_pad_push(checked_.src(), buffer), PMF_FLOW_OK);
    std::vector<std::vector<int>> out;
    const std::vector<PmfBuffer *> buffers = checked_.output();
    for (std::size_t i = before; i < buffers.size(); ++i)
      out.push_back(rows(buffers[i]));
    return out;
  }

  using Frames = std::vector<std::vector<int>>;
  pmf::test::CheckedElement checked_{"deinterlace"};
};

TEST_F(DeinterlaceTest, EachFieldBecomesAFrameAtTwiceTheRate) {
  set_method("weave");
  // Top field first, no field before it: the missing rows repeat the row above. Then the
  // bottom field woven with the top one gives the frame back.
  EXPECT_EQ(push(1), (Frames{{10, 10, 12, 12}, {10, 11, 12, 13}}));
  const std::vector<PmfBuffer *> out = checked_.output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 40 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 60 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[1]), 20 * PMF_MSECOND);
  pmf::CapsRef want(pmf::kAdopt, pmf_video_format_new_caps_interlaced(PMF_VIDEO_FORMAT_Y444, kSide,
                                                                      kSide, 50, 1, 1, 1, FALSE));
  EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(out[1]), want.get()));
  // The next frame's top field is woven with the bottom field before it.
  EXPECT_EQ(push(2), (Frames{{20, 11, 22, 13}, {20, 21, 22, 23}}));
}

TEST_F(DeinterlaceTest, WithoutTheFlagTheBottomFieldComesFirst) {
  set_method("weavebff");
  // First field: the bottom one, its missing rows taken from below (the last mirrored up).
  EXPECT_EQ(push(1, false), (Frames{{11, 11, 13, 13}, {10, 11, 12, 13}}));
}

TEST_F(DeinterlaceTest, MethodsFillTheMissingLines) {
  const struct {
    const char *nick;
    Frames second_frame;  // after frame 1, from frame 2 top first
  } cases[] = {
      // Rows beyond the edges mirror back: above row 0 stands row 1, below row 3 row 2.
      {"linear", {{20, 21, 22, 22}, {21, 21, 22, 23}}},
      {"scalerbob", {{20, 20, 22, 22}, {21, 21, 21, 23}}},
      // Row 1 of the first: -13 + 4 * 20 + 2 * 11 + 4 * 22 - 13 + 4 = 168, >> 3 = 21.
      {"vfir", {{20, 21, 22, 23}, {21, 21, 23, 23}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.nick);
    set_method(c.nick);
    push(1);
    EXPECT_EQ(push(2), c.second_frame);
  }
}

TEST_F(DeinterlaceTest, FlushForgetsTheFieldsBefore) {
  set_method("weave");
  push(1);
  ASSERT_TRUE(pmf_pad_push_event(checked_.src(), pmf_event_new_flush_start()));
  ASSERT_TRUE(pmf_pad_push_event(checked_.src(), pmf_event_new_flush_stop()));
  ASSERT_TRUE(pmf_pad_push_event(checked_.src(),
                                 pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  EXPECT_EQ(push(2)[0], (std::vector<int>{20, 20, 22, 22}));
}

TEST_F(DeinterlaceTest, ProgressiveFramesPassUnchanged) {
  EXPECT_EQ(push(3, true, false), (Frames{{30, 31, 32, 33}}));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(checked_.output()[0]), 120 * PMF_MSECOND);
}

TEST_F(DeinterlaceTest, FrameSmallerThanItsFormatIsAStreamError) {
  pmf::CapsRef caps(pmf::kAdopt, pmf_video_format_new_caps_interlaced(PMF_VIDEO_FORMAT_Y444, kSide,
                                                                      kSide, 25, 1, 1, 1, TRUE));
  const std::vector<guint8> data = frame(1);
  EXPECT_EQ(checked_.push(data.data(), kFrameSize - 1, caps.get(), 0), PMF_FLOW_ERROR);
  EXPECT_TRUE(checked_.output().empty());
  std::vector<PmfMessage *> errors = checked_.pop_messages(PMF_MESSAGE_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  GError *error = nullptr;
  pmf_message_parse_error(errors[0], &error, nullptr);
  EXPECT_TRUE(g_error_matches(error, PMF_STREAM_ERROR, PMF_STREAM_ERROR_FORMAT));
  g_error_free(error);
  for (PmfMessage *m : errors)
    pmf_message_unref(m);
}

TEST_F(DeinterlaceTest, FormatsOutsideTheMethodsAreRefused) {
  pmf::CapsRef caps(pmf::kAdopt, pmf_video_format_new_caps_interlaced(PMF_VIDEO_FORMAT_Y444, kSide,
                                                                      1, 25, 1, 1, 1, TRUE));
  const std::vector<guint8> data(3 * kSide);
  EXPECT_EQ(checked_.push(data.data(), data.size(), caps.get(), 0), PMF_FLOW_NOT_NEGOTIATED);
}

TEST(Deinterlace, MethodNicksAndDefault) {
  PmfElement *element = pmf_element_factory_make("deinterlace", nullptr);
  ASSERT_NE(element, nullptr);
  GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "method");
  ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(spec));
  GEnumClass *enum_class = G_PARAM_SPEC_ENUM(spec)->enum_class;
  EXPECT_STREQ(g_type_name(G_TYPE_FROM_CLASS(enum_class)), "PmfDeinterlaceMethods");
  std::vector<std::string> nicks;
  for (guint i = 0; i < enum_class->n_values; ++i)
    nicks.push_back(enum_class->values[i].value_nick);
  EXPECT_EQ(nicks, (std::vector<std::string>{"linear", "vfir", "scalerbob", "weave", "weavebff"}));
  gint method = -1;
  g_object_get(element, "method", &method, nullptr);
  EXPECT_EQ(method, PMF_DEINTERLACE_LINEAR);
  pmf_object_unref(element);
}

TEST(Deinterlace, RunsInAPipeline) {
  pmf::test::CapturePipeline p(
      "videotestsrc num-buffers=3 ! video/x-raw-yuv,format=(fourcc)I420,width=32,height=8,"
      "framerate=(fraction)25/1,interlaced=(boolean)true ! deinterlace method=vfir");
  EXPECT_EQ(p.play_to_end(), "");
  ASSERT_EQ(p.buffers().size(), 6u);
  EXPECT_EQ(PMF_BUFFER_SIZE(p.buffers()[0].get()), 32u * 8 + 2 * 16 * 4);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(p.buffers()[5].get()), 100 * PMF_MSECOND);
}

}  // namespace
}  // namespace pmf::deinterlace::test
