// Data flowing through chains of test elements: push mode to PLAYING and end of stream, a
// pull-mode sink driving a getrange source (and falling back to push mode where upstream
// cannot serve ranges), stopping an endless stream, and the error of an unlinked source.
// The threaded cases run many rounds so that races and leaks show under the sanitizers.

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using pmf::test::make_test_element;
using pmf::test::MessageRef;
using PadRef = pmf::ObjectRef<PmfPad>;

constexpr int kRounds = 25;

PmfActivateMode mode_of(PmfElement *element, const gchar *pad_name) {
  PadRef pad(pmf::kAdopt, pmf_element_get_static_pad(element, pad_name));
  pmf::MutexGuard guard(pmf::object_lock(pad.get()));
  return PMF_PAD_ACTIVATE_MODE(pad.get());
}

// The end-of-stream message of the chain, failing the test on an error message first.
void expect_eos_message(PmfBus *bus) {
  MessageRef message =
      pmf::test::pop_message(bus, PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  ASSERT_TRUE(message) << "no end of stream";
  EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), PMF_MESSAGE_EOS);
}

TEST(ElementFlowTest, PushChainReachesPlayingAndEndOfStream) {
  for (int round = 0; round < kRounds; ++round) {
    pmf::test::ElementChain chain({make_test_element(pmf::test::test_src_get_type(), "src"),
                                   make_test_element(pmf::test::test_filter_get_type(), nullptr),
                                   make_test_element(pmf::test::test_sink_get_type(), "sink")});
    g_object_set(chain[0], "num-buffers", 20, "buffer-size", 33, nullptr);

    ASSERT_EQ(chain.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    expect_eos_message(chain.bus());
    EXPECT_EQ(mode_of(chain[2], "sink"), PMF_ACTIVATE_PUSH);

    pmf::test::TestSinkStats stats = pmf::test::test_sink_get_stats(chain[2]);
    EXPECT_EQ(stats.buffers, 20u);
    EXPECT_EQ(stats.bytes, 20u * 33u);
    EXPECT_TRUE(stats.in_order);
    EXPECT_EQ(stats.events, (std::vector<PmfEventType>{PMF_EVENT_NEWSEGMENT, PMF_EVENT_EOS}));
    EXPECT_EQ(pmf::test::test_filter_get_buffer_count(chain[1]), 20u);
  }
}

TEST(ElementFlowTest, PullSinkDrivesAGetrangeSource) {
  for (int round = 0; round < kRounds; ++round) {
    pmf::test::ElementChain chain({make_test_element(pmf::test::test_src_get_type(), "src"),
                                   make_test_element(pmf::test::test_sink_get_type(), "sink")});
    g_object_set(chain[0], "num-buffers", 10, "buffer-size", 100, nullptr);
    g_object_set(chain[1], "pull", TRUE, "blocksize", 64, nullptr);

    ASSERT_EQ(chain.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
    expect_eos_message(chain.bus());
    EXPECT_EQ(mode_of(chain[0], "src"), PMF_ACTIVATE_PULL);
    EXPECT_EQ(mode_of(chain[1], "sink"), PMF_ACTIVATE_PULL);

    pmf::test::TestSinkStats stats = pmf::test::test_sink_get_stats(chain[1]);
    EXPECT_EQ(stats.bytes, 1000u);
    EXPECT_EQ(stats.buffers, 16u);  // 15 full blocks and the 40 bytes left
    EXPECT_TRUE(stats.in_order);
  }
}

TEST(ElementFlowTest, PullSinkFallsBackToPushWhereUpstreamCannotServeRanges) {
  pmf::test::ElementChain chain({make_test_element(pmf::test::test_src_get_type(), "src"),
                                 make_test_element(pmf::test::test_filter_get_type(), nullptr),
                                 make_test_element(pmf::test::test_sink_get_type(), "sink")});
  g_object_set(chain[2], "pull", TRUE, nullptr);

  ASSERT_EQ(chain.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  expect_eos_message(chain.bus());
  EXPECT_EQ(mode_of(chain[2], "sink"), PMF_ACTIVATE_PUSH);
  EXPECT_EQ(pmf::test::test_sink_get_stats(chain[2]).buffers, 10u);
}

TEST(ElementFlowTest, EndlessStreamStopsCleanlyAtAnyMoment) {
  for (int round = 0; round < kRounds; ++round) {
    pmf::test::ElementChain chain({make_test_element(pmf::test::test_src_get_type(), "src"),
                                   make_test_element(pmf::test::test_filter_get_type(), nullptr),
                                   make_test_element(pmf::test::test_sink_get_type(), "sink")});
    g_object_set(chain[0], "num-buffers", -1, nullptr);
    ASSERT_EQ(chain.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 5)));
    ASSERT_EQ(chain.set_state(PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
    pmf::test::TestSinkStats stats = pmf::test::test_sink_get_stats(chain[2]);
    EXPECT_TRUE(stats.in_order);
    EXPECT_FALSE(stats.eos);
  }
}

TEST(ElementFlowTest, UnlinkedSourcePostsAStreamError) {
  pmf::test::ElementChain chain({make_test_element(pmf::test::test_src_get_type(), "lonely")});
  ASSERT_EQ(chain.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  MessageRef message = pmf::test::pop_message(chain.bus(), PMF_MESSAGE_ERROR);
  ASSERT_TRUE(message);
  GError *error = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(message.get(), &error, &debug);
  pmf::GErrorPtr owned_error(error);
  pmf::GCharPtr owned_debug(debug);
  EXPECT_EQ(error->domain, PMF_STREAM_ERROR);
  EXPECT_EQ(error->code, PMF_STREAM_ERROR_FAILED);
  EXPECT_STREQ(error->message, "Internal data stream error.");
  EXPECT_TRUE(g_str_has_suffix(debug, "streaming stopped, reason not-linked")) << debug;
}

}  // namespace
