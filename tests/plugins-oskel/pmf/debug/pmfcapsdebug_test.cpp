// capsdebug between test pads: the log lines of getcaps, acceptcaps and buffer allocation with
// their answers, ANY when the far side is unlinked, a failed allocation logged without a caps
// comparison; and data passing through it in a pipeline.
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pmf::debug::test {
namespace {

using pmf::test::caps;
using pmf::test::make_pad_from_template;
using pmf::test::PadRef;

// The info lines of the "capsdebug" category logged while alive.
class CapsDebugLog {
 public:
  CapsDebugLog() {
    pmf_debug_set_threshold_for_name("capsdebug", PMF_LEVEL_INFO);
    pmf_debug_add_log_function(log, this);
  }
  ~CapsDebugLog() {
    pmf_debug_remove_log_function_by_data(this);
    pmf_debug_unset_threshold_for_name("capsdebug");
  }
  std::vector<std::string> take() {
    std::lock_guard guard(lock_);
    return std::exchange(lines_, {});
  }

 private:
  static void log(PmfDebugCategory *category, PmfDebugLevel level, const gchar *, const gchar *,
                  gint, GObject *, PmfDebugMessage *message, gpointer data) noexcept {
    if (level != PMF_LEVEL_INFO ||
        std::string(pmf_debug_category_get_name(category)) != "capsdebug")
      return;
    auto *self = static_cast<CapsDebugLog *>(data);
    std::lock_guard guard(self->lock_);
    self->lines_.emplace_back(pmf_debug_message_get(message));
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// A capsdebug in PAUSED whose sink pad is fed by |upstream| and whose source pad feeds
// |downstream|, either of which may be left unlinked.
class CapsDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    element_ = pmf_element_factory_make("capsdebug", nullptr);
    ASSERT_NE(element_, nullptr);
    pmf_object_ref_sink(element_);
    sink_ = pmf_element_get_static_pad(element_, "sink");
    src_ = pmf_element_get_static_pad(element_, "src");
    upstream_ = make_pad_from_template("up", PMF_PAD_SRC, "video/x-raw-yuv");
    downstream_ = make_pad_from_template("down", PMF_PAD_SINK, "ANY");
    pmf_pad_set_element_private(downstream_.get(), this);
    pmf_pad_set_bufferalloc_function(downstream_.get(), downstream_alloc);
  }
  void TearDown() override {
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_object_unref(sink_);
    pmf_object_unref(src_);
    pmf_object_unref(element_);
  }
  void link_both() {
    ASSERT_EQ(pmf_pad_link(upstream_.get(), sink_), PMF_PAD_LINK_OK);
    ASSERT_EQ(pmf_pad_link(src_, downstream_.get()), PMF_PAD_LINK_OK);
    pmf_pad_set_active(upstream_.get(), TRUE);
    pmf_pad_set_active(downstream_.get(), TRUE);
    ASSERT_NE(pmf_element_set_state(element_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }

  PmfElement *element_ = nullptr;
  PmfPad *sink_ = nullptr;
  PmfPad *src_ = nullptr;
  PadRef upstream_;
  PadRef downstream_;
  PmfFlowReturn alloc_result_ = PMF_FLOW_OK;
  PmfCaps *alloc_caps_ = nullptr;  // caps of the buffers downstream hands out, else the asked
  CapsDebugLog log_;

 private:
  // Downstream's buffer allocation: fails with alloc_result_, else gives a buffer of |size|
  // bytes with alloc_caps_ or the requested caps.
  static PmfFlowReturn downstream_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *requested,
                                        PmfBuffer **buf) noexcept {
    auto *self = static_cast<CapsDebugTest *>(pmf_pad_get_element_private(pad));
    if (self->alloc_result_ != PMF_FLOW_OK)
      return self->alloc_result_;
    *buf = pmf_buffer_new_and_alloc(size);
    PMF_BUFFER_OFFSET(*buf) = offset;
    pmf_buffer_set_caps(*buf, self->alloc_caps_ != nullptr ? self->alloc_caps_ : requested);
    return PMF_FLOW_OK;
  }
};

TEST_F(CapsDebugTest, GetcapsFromDownstreamIsAnsweredByUpstream) {
  link_both();
  log_.take();
  pmf::CapsRef answer(pmf::kAdopt, pmf_pad_get_caps(src_));
  EXPECT_TRUE(pmf_caps_is_equal(answer.get(), caps("video/x-raw-yuv").get()));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"downstream called getcaps",
                                                   "upstream returned video/x-raw-yuv"}));
}

TEST_F(CapsDebugTest, UnlinkedSinkPadGivesAnyCaps) {
  pmf::CapsRef answer(pmf::kAdopt, pmf_pad_get_caps(src_));
  EXPECT_TRUE(pmf_caps_is_any(answer.get()));
  EXPECT_EQ(log_.take(),
            (std::vector<std::string>{"downstream called getcaps", "upstream returned NULL"}));
}

TEST_F(CapsDebugTest, AcceptcapsAsksTheOtherSide) {
  link_both();
  log_.take();
  EXPECT_TRUE(pmf_pad_accept_caps(src_, caps("video/x-raw-yuv, width = (int) 16").get()));
  EXPECT_FALSE(pmf_pad_accept_caps(src_, caps("audio/x-raw-int").get()));
  EXPECT_TRUE(pmf_pad_accept_caps(sink_, caps("audio/x-raw-int").get()));
  EXPECT_EQ(log_.take(),
            (std::vector<std::string>{
                "downstream called acceptcaps with video/x-raw-yuv, width=(int)16",
                "upstream returned TRUE", "downstream called acceptcaps with audio/x-raw-int",
                "upstream returned FALSE", "upstream called acceptcaps with audio/x-raw-int",
                "downstream returned TRUE"}));
}

TEST_F(CapsDebugTest, BufferAllocLogsNewCapsAndDifferentAnswers) {
  link_both();
  const pmf::CapsRef small = caps("video/x-raw-yuv, width = (int) 16");
  const pmf::CapsRef large = caps("video/x-raw-yuv, width = (int) 32");
  log_.take();

  // New caps, answered with a buffer of other caps: both logged; the answer is set on the
  // source pad, whose template takes them (nobody is asked).
  alloc_caps_ = large.get();
  PmfBuffer *buf = nullptr;
  EXPECT_EQ(pmf_pad_alloc_buffer(upstream_.get(), 7, 100, small.get(), &buf), PMF_FLOW_OK);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(PMF_BUFFER_SIZE(buf), 100u);
  pmf_buffer_unref(buf);
  EXPECT_EQ(
      log_.take(),
      (std::vector<std::string>{
          "upstream called bufferalloc with new caps, offset=7 size=100 "
          "caps=video/x-raw-yuv, width=(int)16",
          "downstream returned ok",
          "downstream returned from bufferalloc with different caps, "
          "requested=video/x-raw-yuv, width=(int)16 returned=video/x-raw-yuv, width=(int)32"}));

  // The sink pad's current caps, answered alike: nothing logged.
  ASSERT_TRUE(pmf_pad_set_caps(sink_, small.get()));
  ASSERT_TRUE(pmf_pad_set_caps(src_, small.get()));
  alloc_caps_ = nullptr;
  log_.take();
  EXPECT_EQ(pmf_pad_alloc_buffer(upstream_.get(), 8, 10, small.get(), &buf), PMF_FLOW_OK);
  ASSERT_NE(buf, nullptr);
  pmf_buffer_unref(buf);
  EXPECT_EQ(log_.take(), std::vector<std::string>{});

  // A failing allocation: its result, no caps comparison.
  alloc_result_ = PMF_FLOW_ERROR;
  buf = nullptr;
  EXPECT_EQ(pmf_pad_alloc_buffer(upstream_.get(), 9, 10, large.get(), &buf), PMF_FLOW_ERROR);
  EXPECT_EQ(log_.take(),
            (std::vector<std::string>{"upstream called bufferalloc with new caps, offset=9 size=10 "
                                      "caps=video/x-raw-yuv, width=(int)32",
                                      "downstream returned error"}));
}

TEST(CapsDebug, PassesAPipelineThrough) {
  pmf::test::CapturePipeline p(
      "videotestsrc num-buffers=3 ! video/x-raw-yuv,format=(fourcc)I420,width=16,height=8 ! "
      "capsdebug");
  EXPECT_EQ(p.play_to_end(), "");
  ASSERT_EQ(p.buffers().size(), 3u);
  EXPECT_EQ(PMF_BUFFER_SIZE(p.buffers()[0].get()), 16u * 8 * 3 / 2);
}

}  // namespace
}  // namespace pmf::debug::test
