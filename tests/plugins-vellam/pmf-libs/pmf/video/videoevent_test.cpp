// The still-frame event.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

namespace {

using EventRef = pmf::MiniObjectRef<PmfEvent>;
using pmf::kAdopt;

// Makes still-frame events and reads them back, then checks that events which only resemble one
// are refused. The event is a custom downstream event whose structure carries a boolean, and the
// parser both recognises it and returns that boolean. The output pointer may be null when only the
// recognition is wanted.
TEST(StillFrameEventTest, RoundTrips) {
  for (gboolean in_still : {gboolean(TRUE), gboolean(FALSE)}) {
    EventRef event(kAdopt, pmf_video_event_new_still_frame(in_still));
    ASSERT_TRUE(event);
    EXPECT_EQ(PMF_EVENT_TYPE(event.get()), PMF_EVENT_CUSTOM_DOWNSTREAM);
    gboolean read = !in_still;
    ASSERT_TRUE(pmf_video_event_parse_still_frame(event.get(), &read));
    EXPECT_EQ(read, in_still);
    EXPECT_TRUE(pmf_video_event_parse_still_frame(event.get(), nullptr));
  }
}

TEST(StillFrameEventTest, OtherEventsAreNotStillFrames) {
  EventRef still(kAdopt, pmf_video_event_new_still_frame(TRUE));
  ASSERT_NE(pmf_event_get_structure(still.get()), nullptr);
  // The name is taken from a real event, so the imitations below differ from it in one respect
  // only. It belongs to that event's structure, so the event has to outlive its use.
  const gchar *name = pmf_structure_get_name(pmf_event_get_structure(still.get()));

  // The last three cases carry the right name and fail on direction, on a missing field and on a
  // field that is an int instead of a boolean.
  EventRef others[] = {
      EventRef(kAdopt, pmf_event_new_eos()),
      EventRef(kAdopt, pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, nullptr)),
      EventRef(kAdopt, pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM,
                                            pmf_structure_new("dvd-still", "still-state",
                                                              G_TYPE_BOOLEAN, TRUE, NULL))),
      // The right structure on an event going the wrong way.
      EventRef(kAdopt, pmf_event_new_custom(
                           PMF_EVENT_CUSTOM_UPSTREAM,
                           pmf_structure_new(name, "still-state", G_TYPE_BOOLEAN, TRUE, NULL))),
      EventRef(kAdopt,
               pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, pmf_structure_new_empty(name))),
      EventRef(kAdopt,
               pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM,
                                    pmf_structure_new(name, "still-state", G_TYPE_INT, 1, NULL))),
  };
  for (const EventRef &event : others) {
    // Neither TRUE nor FALSE, so the check after the call shows that a refusal leaves the output
    // untouched.
    gboolean in_still = 7;
    EXPECT_FALSE(pmf_video_event_parse_still_frame(event.get(), &in_still))
        << PMF_EVENT_TYPE_NAME(event.get());
    EXPECT_EQ(in_still, 7);
  }
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_video_event_parse_still_frame(nullptr, nullptr)));
}

}  // namespace
