// progressreport: in a pipeline slowed down by identity, "progress" messages with their
// fields in order, no two while data flows closer together than "update-freq", and a last one
// at the end of the stream at 100 %; between test pads, the unit upstream knows position and
// duration in.
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace pmf::debug::test {
namespace {

// One "progress" message as received. The time in when is not part of the message; collect() adds
// it on arrival.
struct Report {
  gint64 when;  // monotonic microseconds
  gint64 total;
  gint64 current;
  gint percent;
  std::string format;
};

// Filled by collect() in the thread that posts, and read by the test in its own, hence the lock.
struct Reports {
  std::mutex lock;
  std::vector<Report> list;
};

// Sync handler that checks the shape of each "progress" message and stores its values in the
// Reports passed as data. Other messages go through untouched, and every message is passed on to
// the bus.
PmfBusSyncReply collect(PmfBus *, PmfMessage *message, gpointer data) noexcept {
  const PmfStructure *s = pmf_message_get_structure(message);
  // The type is tested first, so the structure's name is looked at for element messages alone.
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT || !pmf_structure_has_name(s, "progress"))
    return PMF_BUS_PASS;
  EXPECT_EQ(pmf_structure_n_fields(s), 4);
  EXPECT_STREQ(pmf_structure_nth_field_name(s, 0), "total");
  EXPECT_STREQ(pmf_structure_nth_field_name(s, 1), "current");
  EXPECT_STREQ(pmf_structure_nth_field_name(s, 2), "percent");
  EXPECT_STREQ(pmf_structure_nth_field_name(s, 3), "format");
  // The clock is read here, in the posting thread, so time spent waiting on the bus cannot distort
  // the intervals measured later.
  Report r{g_get_monotonic_time(), 0, 0, 0, pmf_structure_get_string(s, "format")};
  EXPECT_TRUE(pmf_structure_get_int64(s, "total", &r.total));
  EXPECT_TRUE(pmf_structure_get_int64(s, "current", &r.current));
  EXPECT_TRUE(pmf_structure_get_int(s, "percent", &r.percent));
  auto *reports = static_cast<Reports *>(data);
  std::lock_guard guard(reports->lock);
  reports->list.push_back(r);
  return PMF_BUS_PASS;
}

TEST(ProgressReport, ReportsAtTheIntervalAndAtTheEnd) {
  pmf::test::TempDir dir;
  const std::string path = dir.write_file("input", std::string(120 * 1000, 'x'));
  // 120 blocks, 20 ms each: about 2.4 s.
  pmf::test::LaunchPipeline p("filesrc location=" + path +
                              " blocksize=1000 ! identity sleep-time=20000 ! progressreport "
                              "update-freq=1 silent=true ! fakesink name=sink");
  Reports reports;
  // Installed before playing, so that the first report is not lost.
  pmf_bus_set_sync_handler(p.bus(), collect, &reports);
  ASSERT_EQ(p.play_to_end(), "");

  std::lock_guard guard(reports.lock);
  const std::vector<Report> &list = reports.list;
  // With a report each second, 2.4 s of data gives one near 1 s, one near 2 s and the final one.
  ASSERT_GE(list.size(), 3u);  // at least two while flowing, one at the end
  // Leaves out the last report, which comes at the end of the stream and may follow the one before
  // it at any distance. Writing i + 1 < size() also avoids the wrap-around of size() - 1 on an
  // empty list.
  for (size_t i = 0; i + 1 < list.size(); i++) {
    EXPECT_EQ(list[i].format, "bytes");
    EXPECT_EQ(list[i].total, 120000);
    EXPECT_LT(list[i].percent, 100);
    // Integer division cuts off the fraction: 49000 of 120000 bytes is 40.8 and must be reported
    // as 40.
    EXPECT_EQ(list[i].percent, list[i].current * 100 / list[i].total);
    if (i > 0) {
      // The margin of 20000 microseconds is as long as identity's sleep for one block, so a gap of
      // 0.98 s still passes.
      EXPECT_GE(list[i].when - list[i - 1].when, G_USEC_PER_SEC - 20000) << i;
      EXPECT_GT(list[i].current, list[i - 1].current);
    }
  }
  // At the end current must equal total, not merely round to 100 percent.
  const Report &last = list.back();
  EXPECT_EQ(last.percent, 100);
  EXPECT_EQ(last.current, last.total);
  EXPECT_EQ(last.total, 120000);
  EXPECT_EQ(last.format, "bytes");
}

// What the test source pad tells about position and duration, per format.
struct Answers {
  PmfFormat format;  // PMF_FORMAT_UNDEFINED: nothing known
  gint64 position;
  gint64 duration;
};
// Global because the pad function below gets no user data; each case sets it before any query can
// arrive.
Answers answers;

// Answers position and duration in the single format held in answers and refuses every other one,
// so progressreport gets values just when it asks in the unit upstream knows.
gboolean answer(PmfPad *, PmfQuery *query) noexcept {
  PmfFormat format;
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION) {
    pmf_query_parse_position(query, &format, nullptr);
    if (format != answers.format)
      return FALSE;
    pmf_query_set_position(query, format, answers.position);
    return TRUE;
  }
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_DURATION) {
    pmf_query_parse_duration(query, &format, nullptr);
    if (format != answers.format)
      return FALSE;
    pmf_query_set_duration(query, format, answers.duration);
    return TRUE;
  }
  return FALSE;
}

// What upstream knows, and the exact text of the messages expected from it. An empty list means
// that nothing may be posted.
struct EndCase {
  const char *name;
  Answers upstream;
  std::vector<std::string> expected;  // the messages at the end, as text
};

class ProgressReportAtTheEnd : public ::testing::TestWithParam<EndCase> {};

// Sends one byte and then the end of the stream, so the final report can be checked without
// waiting for an interval to pass.
TEST_P(ProgressReportAtTheEnd, ReportsTheDurationInUpstreamsUnit) {
  const EndCase &c = GetParam();
  answers = c.upstream;
  pmf::test::CheckedElement h("progressreport");
  // The test reads the messages from the bus, so it turns on "silent" as the pipeline test does.
  g_object_set(h.element(), "silent", TRUE, nullptr);
  pmf_pad_set_query_function(h.src(), answer);
  const guint8 byte = 0;
  ASSERT_EQ(h.push(&byte, 1), PMF_FLOW_OK);
  // The event is pushed from this thread and has been handled when the call returns, so the
  // messages can be popped straight away.
  ASSERT_TRUE(pmf_pad_push_event(h.src(), pmf_event_new_eos()));
  std::vector<std::string> messages;
  // Popping hands the messages to the test, which unrefs each one after copying its text.
  for (PmfMessage *message : h.pop_messages(PMF_MESSAGE_ELEMENT)) {
    pmf::GCharPtr text(pmf_structure_to_string(pmf_message_get_structure(message)));
    messages.emplace_back(text.get());
    pmf_message_unref(message);
  }
  EXPECT_EQ(messages, c.expected);
}

// The positions differ from the durations on purpose: upstream says 3 s of 10.4 s, yet the final
// report has current equal to total. Time is given in whole seconds, so 10.4 s becomes 10, while
// bytes and buffers appear as they are. With no known format there is no total to report, and the
// list stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressReportAtTheEnd,
    ::testing::Values(
        EndCase{"TimeInSeconds",
                {PMF_FORMAT_TIME, 3 * PMF_SECOND, 10 * PMF_SECOND + 400 * PMF_MSECOND},
                {"progress, total=(int64)10, current=(int64)10, percent=(int)100, "
                 "format=(string)seconds"}},
        EndCase{"Bytes",
                {PMF_FORMAT_BYTES, 100, 4000},
                {"progress, total=(int64)4000, current=(int64)4000, percent=(int)100, "
                 "format=(string)bytes"}},
        EndCase{"Buffers",
                {PMF_FORMAT_BUFFERS, 1, 7},
                {"progress, total=(int64)7, current=(int64)7, percent=(int)100, "
                 "format=(string)buffers"}},
        EndCase{"NothingKnownNothingPosted", {PMF_FORMAT_UNDEFINED, 0, 0}, {}}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return info.param.name; });

}  // namespace
}  // namespace pmf::debug::test
