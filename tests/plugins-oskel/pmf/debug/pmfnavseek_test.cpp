// navseek between test pads: left and right key presses become flushing seeks in time
// "seek-offset" seconds around upstream's position (never before 0); other keys and key
// releases do not seek; the navigation events go on upstream.
#include "tests/support/pmf_test_harness.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::debug::test {
namespace {

// State shared between the test and the two pad functions below, which get no user data. The
// position is in nanoseconds, and each case sets both variables anew.
gint64 upstream_position = 0;
std::vector<std::string> upstream_events;

// Plays the part of an upstream that knows its position in time and nothing else; other queries
// and formats are refused.
gboolean answer_position(PmfPad *, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_POSITION)
    return FALSE;
  PmfFormat format;
  pmf_query_parse_position(query, &format, nullptr);
  if (format != PMF_FORMAT_TIME)
    return FALSE;
  pmf_query_set_position(query, PMF_FORMAT_TIME, upstream_position);
  return TRUE;
}

// Records "seek <start in ms>" with the flags checked, or the event's name.
gboolean record_event(PmfPad *, PmfEvent *event) noexcept {
  // The name is copied into a string here, since the event is released before the function
  // returns.
  std::string item = PMF_EVENT_TYPE_NAME(event);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK) {
    gdouble rate;
    PmfFormat format;
    PmfSeekFlags flags;
    PmfSeekType start_type, stop_type;
    gint64 start, stop;
    pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    EXPECT_EQ(format, PMF_FORMAT_TIME);
    EXPECT_TRUE(flags & PMF_SEEK_FLAG_FLUSH);
    EXPECT_EQ(start_type, PMF_SEEK_TYPE_SET);
    // The stop position is meant to stay as it is, so the value in stop carries no meaning and is
    // not checked.
    EXPECT_EQ(stop_type, PMF_SEEK_TYPE_NONE);
    // Nanoseconds to whole milliseconds: 12500000000 / 1000000 gives "seek 12500".
    item += " " + std::to_string(start / static_cast<gint64>(PMF_MSECOND));
  }
  upstream_events.push_back(item);
  pmf_event_unref(event);
  return TRUE;
}

// One key event, the position upstream reports in milliseconds, and the events upstream should
// then receive, in order.
struct KeyCase {
  const char *name;
  const char *event;
  const char *key;
  gint64 position_ms;
  std::vector<std::string> expected;
};

class NavSeekKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(NavSeekKeys, SeeksOnLeftAndRight) {
  const KeyCase &c = GetParam();
  // The list is global and would otherwise still hold the events of the previous case.
  upstream_events.clear();
  upstream_position = c.position_ms * PMF_MSECOND;
  pmf::test::CheckedElement h("navseek");
  g_object_set(h.element(), "seek-offset", 2.5, nullptr);
  // h.src() is the harness pad that feeds navseek, so queries and events navseek sends upstream
  // end up in these two functions.
  pmf_pad_set_query_function(h.src(), answer_position);
  pmf_pad_set_event_function(h.src(), record_event);
  PmfEvent *navigation = pmf_event_new_navigation(
      pmf_structure_new("application/x-pmf-navigation", "event", G_TYPE_STRING, c.event, "key",
                        G_TYPE_STRING, c.key, nullptr));
  // Pushing from the sink side sends the event upstream through navseek. The push takes over the
  // event, so it is not unreffed here.
  EXPECT_TRUE(pmf_pad_push_event(h.sink(), navigation));
  EXPECT_EQ(upstream_events, c.expected);
}

// The offset is 2.5 s. From 10000 ms, Right gives 12500 and Left 7500; from 1000 ms, Left would
// give -1500 and is held at 0. The seek comes before the navigation event that caused it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NavSeekKeys,
    ::testing::Values(
        KeyCase{"RightSeeksForward", "key-press", "Right", 10000, {"seek 12500", "navigation"}},
        KeyCase{"LeftSeeksBack", "key-press", "Left", 10000, {"seek 7500", "navigation"}},
        KeyCase{"LeftStopsAtTheStart", "key-press", "Left", 1000, {"seek 0", "navigation"}},
        KeyCase{"OtherKeysDoNotSeek", "key-press", "Up", 10000, {"navigation"}},
        KeyCase{"ReleasesDoNotSeek", "key-release", "Right", 10000, {"navigation"}}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return info.param.name; });

}  // namespace
}  // namespace pmf::debug::test
