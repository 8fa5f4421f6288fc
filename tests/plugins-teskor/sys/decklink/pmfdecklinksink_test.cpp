// decklinksink as its module registers it, on the fake DeckLink driver: frames scheduled at
// the mode's rate, the fourth frame waiting for a completion, PLAYING to PAUSED freeing it with
// WRONG_STATE and PLAYING playing again, the SDK's thread taking the audio, and the start
// failures "no card" and "no output".
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <atomic>
#include <cstring>
#include <future>
#include <vector>

#include "tests/support/pmf_decklink_fake.h"
#include "tests/support/pmf_test_messages.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::decklink::test {
namespace {

using pmf::test::PadRef;

// Each test starts from a fake driver with one card that has outputs, and ends by checking that no
// driver object is left alive. That check comes after the sink has been stopped and released,
// since a running sink still holds such objects.
class DecklinkSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { pmf::test::pmf_fake_decklink_reset(1, true); }
  void TearDown() override {
    // The sink stays null in the test of start failures, which creates its own.
    if (sink_ != nullptr) {
      pmf_element_set_state(sink_, PMF_STATE_NULL);
      pmf_object_unref(sink_);
    }
    EXPECT_EQ(pmf::test::pmf_fake_decklink_live_objects(), 0);
  }

  // Creates the sink and links a video and an audio source pad to it; the tests push through these
  // pads in place of upstream elements. A null mode selects mode 2.
  void make(const char *mode) {
    sink_ = pmf_element_factory_make("decklinksink", nullptr);
    ASSERT_NE(sink_, nullptr);
    g_object_set(sink_, "mode", mode == nullptr ? 2 : atoi(mode), nullptr);
    video_ = pmf::test::make_pad("videosrc", PMF_PAD_SRC);
    audio_ = pmf::test::make_pad("audiosrc", PMF_PAD_SRC);
    PmfPad *video_sink = pmf_element_get_static_pad(sink_, "sink");
    PmfPad *audio_sink = pmf_element_get_static_pad(sink_, "audiosink");
    ASSERT_EQ(pmf_pad_link(video_.get(), video_sink), PMF_PAD_LINK_OK);
    ASSERT_EQ(pmf_pad_link(audio_.get(), audio_sink), PMF_PAD_LINK_OK);
    // Looking up a static pad returned a reference of its own, which is not needed once the link
    // is made.
    pmf_object_unref(video_sink);
    pmf_object_unref(audio_sink);
    pmf_pad_set_active(video_.get(), TRUE);
    pmf_pad_set_active(audio_.get(), TRUE);
  }

  // A PAL frame whose first word is |number|.
  static PmfBuffer *frame(std::uint32_t number) {
    // 720 x 576 at two bytes a pixel is 829440 bytes. The number in the first word lets a test
    // recognise the frame in the fake driver's list of scheduled frames.
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(720 * 576 * 2);
    memset(PMF_BUFFER_DATA(buffer), 0x10, PMF_BUFFER_SIZE(buffer));
    memcpy(PMF_BUFFER_DATA(buffer), &number, sizeof number);
    return buffer;
  }

  PmfElement *sink_ = nullptr;
  PadRef video_, audio_;
};

TEST_F(DecklinkSinkTest, FramesScheduledAtTheModesRateThreeAhead) {
  make("2");  // PAL, 25/1
  ASSERT_EQ(pmf_element_set_state(sink_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  // Three frames are accepted without any completion, and by then playback must have started.
  for (std::uint32_t n = 0; n < 3; n++) {
    EXPECT_EQ(pmf_pad_push(video_.get(), frame(n)), PMF_FLOW_OK);
  }
  EXPECT_TRUE(pmf::test::pmf_fake_decklink_playback_started());
  // The fourth waits for a completion.
  auto fourth =
      std::async(std::launch::async, [&] { return pmf_pad_push(video_.get(), frame(3)); });
  // A timeout here means that the push is still blocked. It runs on its own thread because the
  // completion that frees it has to come from this one.
  EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  ASSERT_TRUE(pmf::test::pmf_fake_decklink_complete_one());
  // Waiting for the push to return first makes sure that the fourth frame is in the list read
  // next.
  EXPECT_EQ(fourth.get(), PMF_FLOW_OK);
  const auto scheduled = pmf::test::pmf_fake_decklink_scheduled();
  ASSERT_EQ(scheduled.size(), 4u);
  for (std::uint32_t n = 0; n < 4; n++) {
    // Times count in units of 1/25 second, so frame 3 is shown at 3/25 s, 120 ms after frame 0,
    // and lasts one unit.
    EXPECT_EQ(scheduled[n].display_time, std::int64_t(n));
    EXPECT_EQ(scheduled[n].duration, 1);
    EXPECT_EQ(scheduled[n].scale, 25);
    EXPECT_EQ(scheduled[n].first_word, n);
  }
}

TEST_F(DecklinkSinkTest, PausingFreesAWaitingFrameAndPlayingPlaysAgain) {
  make("2");
  ASSERT_EQ(pmf_element_set_state(sink_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  for (std::uint32_t n = 0; n < 3; n++) {
    EXPECT_EQ(pmf_pad_push(video_.get(), frame(n)), PMF_FLOW_OK);
  }
  auto fourth =
      std::async(std::launch::async, [&] { return pmf_pad_push(video_.get(), frame(3)); });
  EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  pmf_element_set_state(sink_, PMF_STATE_PAUSED);
  // No completion has been given at this point, so only the change to PAUSED can have woken the
  // push.
  EXPECT_EQ(fourth.get(), PMF_FLOW_WRONG_STATE);
  // Back to playing, with room again, frames are scheduled.
  for (int i = 0; i < 3; i++)
    pmf::test::pmf_fake_decklink_complete_one();
  ASSERT_EQ(pmf_element_set_state(sink_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(pmf_pad_push(video_.get(), frame(4)), PMF_FLOW_OK);
  // The number 4 tells this frame from those pushed before the pause, including frame 3, whose
  // push was refused.
  EXPECT_EQ(pmf::test::pmf_fake_decklink_scheduled().back().first_word, 4u);
}

TEST_F(DecklinkSinkTest, TheSdksThreadTakesTheAudio) {
  make("2");
  ASSERT_EQ(pmf_element_set_state(sink_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  // Each buffer holds 1920 samples of 4 bytes, 40 ms at 48000 a second, as long as one PAL frame.
  for (int i = 0; i < 4; i++) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(1920 * 4);
    memset(PMF_BUFFER_DATA(buffer), i, PMF_BUFFER_SIZE(buffer));
    EXPECT_EQ(pmf_pad_push(audio_.get(), buffer), PMF_FLOW_OK);
  }
  // The audio is taken on another thread, so a successful push does not mean that it has been
  // taken yet. The total to wait for is 4 * 1920 * 4 = 30720 bytes.
  EXPECT_TRUE(pmf::test::eventually(
      [] { return pmf::test::pmf_fake_decklink_audio_taken() == 4 * 1920 * 4; }));
}

TEST_F(DecklinkSinkTest, AudioWaitsPastOneSecondPending) {
  // With no appetite the fake driver takes nothing, so whatever is pushed stays pending.
  pmf::test::pmf_fake_decklink_set_audio_appetite(0);
  make("2");
  ASSERT_EQ(pmf_element_set_state(sink_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  // One second is 48000 * 4 = 192000 bytes, and this buffer is one 4-byte sample longer. It is
  // still accepted, as nothing is pending before it; the 64 bytes that follow must wait.
  PmfBuffer *second = pmf_buffer_new_and_alloc(48000 * 4 + 4);
  EXPECT_EQ(pmf_pad_push(audio_.get(), second), PMF_FLOW_OK);
  auto more = std::async(std::launch::async,
                         [&] { return pmf_pad_push(audio_.get(), pmf_buffer_new_and_alloc(64)); });
  EXPECT_EQ(more.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // Once the driver takes audio again, the pending amount falls and the waiting push goes through.
  pmf::test::pmf_fake_decklink_set_audio_appetite(4096);
  EXPECT_EQ(more.get(), PMF_FLOW_OK);
}

TEST_F(DecklinkSinkTest, StartFailuresAreResourceErrors) {
  struct Case {
    int cards;
    bool outputs;
    const char *message, *debug;
  };
  for (const Case &c : {Case{0, true, "No DeckLink card 0 was found.", "no card"},
                        Case{1, false, "Could not set up DeckLink card 0.", "no output"}}) {
    SCOPED_TRACE(c.debug);
    // This replaces the one working card set up by the fixture: first no card at all, then a card
    // without an output. Both cases give the same domain and code, so the message and debug text
    // tell them apart.
    pmf::test::pmf_fake_decklink_reset(c.cards, c.outputs);
    PmfElement *sink = pmf_element_factory_make("decklinksink", nullptr);
    pmf_object_ref_sink(sink);
    const pmf::test::StateOutcome outcome = pmf::test::set_state_and_back(sink, PMF_STATE_READY);
    EXPECT_EQ(outcome.result, PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(outcome.domain, PMF_RESOURCE_ERROR);
    EXPECT_EQ(outcome.code, PMF_RESOURCE_ERROR_OPEN_WRITE);
    EXPECT_EQ(outcome.message, c.message);
    // The debug text may hold more than the reason, so it is searched and not compared whole.
    EXPECT_NE(outcome.debug.find(c.debug), std::string::npos) << outcome.debug;
    pmf_object_unref(sink);
  }
}

}  // namespace
}  // namespace pmf::decklink::test
