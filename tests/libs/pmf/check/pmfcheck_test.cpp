// The element test harness: an element between test pads, the list of received buffers,
// and the teardown.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/check/pmfcheck.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The ANY caps let these test pads link to whatever element is under test, so caps do not restrict
// the linking. The templates are shared by the fixture and the misuse tests.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Puts a fresh filter element between two test pads for each test. A buffer pushed on srcpad_ runs
// through the element to sinkpad_ and ends up in the global list named buffers, which TearDown
// empties so that nothing carries over into the next test.
class CheckHarness : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(pmf_element_register(nullptr, "checkfilter", PMF_RANK_NONE,
                                     pmf::test::test_filter_get_type()));
  }

  void SetUp() override {
    element_ = pmf_check_setup_element("checkfilter");
    ASSERT_NE(element_, nullptr);
    srcpad_ = pmf_check_setup_src_pad(element_, &src_template, nullptr);
    sinkpad_ = pmf_check_setup_sink_pad(element_, &sink_template, nullptr);
    ASSERT_NE(srcpad_, nullptr);
    ASSERT_NE(sinkpad_, nullptr);
    // Both pads are activated before the element goes to PLAYING, since an inactive pad refuses
    // data. TearDown deactivates them before the links are undone.
    pmf_pad_set_active(srcpad_, TRUE);
    pmf_pad_set_active(sinkpad_, TRUE);
    ASSERT_NE(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  }

  void TearDown() override {
    pmf_check_drop_buffers();
    pmf_pad_set_active(srcpad_, FALSE);
    pmf_pad_set_active(sinkpad_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    pmf_check_teardown_element(element_);
  }

  PmfElement *element_ = nullptr;
  PmfPad *srcpad_ = nullptr;
  PmfPad *sinkpad_ = nullptr;
};

TEST_F(CheckHarness, CollectsWhatPassesTheElementInOrderUntilDropped) {
  pmf::test::PadRef element_sink(pmf::kAdopt, pmf_element_get_static_pad(element_, "sink"));
  // pmf_pad_get_peer and pmf_element_get_static_pad both return a reference that the caller owns.
  // The PadRef objects adopt it, so the element has no stray references at teardown.
  pmf::test::PadRef peer(pmf::kAdopt, pmf_pad_get_peer(srcpad_));
  EXPECT_EQ(peer.get(), element_sink.get());

  for (guint64 n = 0; n < 3; ++n) {
    ASSERT_EQ(pmf_pad_push(srcpad_, pmf::test::numbered_buffer(n)), PMF_FLOW_OK);
  }
  EXPECT_TRUE(pmf_pad_push_event(srcpad_, pmf_event_new_eos()));

  // The pushes ran in this thread and have returned, so the list can be read without check_mutex.
  // The EOS event adds no entry to it.
  ASSERT_EQ(g_list_length(buffers), 3u);
  guint64 expected = 0;
  for (GList *l = buffers; l; l = l->next) {
    EXPECT_EQ(PMF_BUFFER_OFFSET(l->data), expected++);
  }
  EXPECT_EQ(pmf::test::test_filter_get_buffer_count(element_), 3u);

  pmf_check_drop_buffers();
  EXPECT_EQ(buffers, nullptr);
}

TEST_F(CheckHarness, CapsOfTheSourcePadReachTheElement) {
  pmf::CapsRef caps = pmf::test::caps("audio/x-test, rate=(int)8000");
  ASSERT_TRUE(pmf_pad_set_caps(srcpad_, caps.get()));
  PmfBuffer *buffer = pmf::test::numbered_buffer(0, caps.get());
  ASSERT_EQ(pmf_pad_push(srcpad_, buffer), PMF_FLOW_OK);
  ASSERT_EQ(g_list_length(buffers), 1u);
  EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(buffers->data), caps.get()));
  ASSERT_NE(PMF_PAD_CAPS(sinkpad_), nullptr);
  EXPECT_TRUE(pmf_caps_is_equal(PMF_PAD_CAPS(sinkpad_), caps.get()));
}

TEST_F(CheckHarness, BuffersOfAnotherThreadCanBeAwaited) {
  std::thread pusher([this] {
    for (guint64 n = 0; n < 4; ++n)
      pmf_pad_push(srcpad_, pmf::test::numbered_buffer(n));
  });
  {
    // The deadline is absolute and computed once, so wakeups for buffers 1 to 3 do not extend the
    // total wait.
    gint64 end = g_get_monotonic_time() + pmf::test::bound_us(5 * G_TIME_SPAN_SECOND);
    g_mutex_lock(&check_mutex);
    // The length is tested before waiting, because the pusher may have finished already, and again
    // after each wakeup. Waiting releases check_mutex, which lets the other thread append.
    while (g_list_length(buffers) < 4)
      if (!g_cond_wait_until(&check_cond, &check_mutex, end))
        break;
    // This expects rather than asserts: an early return would leave the mutex locked and destroy a
    // joinable thread, which terminates the program.
    EXPECT_EQ(g_list_length(buffers), 4u);
    g_mutex_unlock(&check_mutex);
  }
  pusher.join();
}

TEST(CheckHarnessMisuse, FailedSetUpsAreReportedAsCriticals) {
  PmfElement *missing = nullptr;
  PMF_EXPECT_CRITICAL(missing = pmf_check_setup_element("no-such-factory-here"));
  EXPECT_EQ(missing, nullptr);

  PmfElement *sink = pmf::test::make_test_element(pmf::test::test_sink_get_type(), "sink");
  PmfPad *pad = nullptr;
  // A sink has no source pad to feed a test sink pad.
  PMF_EXPECT_CRITICAL(pad = pmf_check_setup_sink_pad(sink, &sink_template, nullptr));
  EXPECT_EQ(pad, nullptr);
  // A source template cannot make the test sink pad.
  PMF_EXPECT_CRITICAL(pad = pmf_check_setup_sink_pad_by_name(sink, &src_template, "sink"));
  EXPECT_EQ(pad, nullptr);

  // An element still referenced elsewhere is reported at teardown.
  pmf_object_ref(sink);
  // The element holds two references here. Teardown drops its own and reports the one that
  // remains, so the count is 1 and the test releases it.
  PMF_EXPECT_CRITICAL(pmf_check_teardown_element(sink));
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(sink), 1);
  pmf_object_unref(sink);
}

TEST(CheckHarnessMisuse, TeardownOfAnUnlinkedPadDoesNothing) {
  PmfElement *sink = pmf::test::make_test_element(pmf::test::test_filter_get_type(), nullptr);
  pmf_check_teardown_src_pad(sink);
  pmf_check_teardown_pad_by_name(sink, "no-such-pad");
  pmf_check_teardown_element(sink);
}

}  // namespace
