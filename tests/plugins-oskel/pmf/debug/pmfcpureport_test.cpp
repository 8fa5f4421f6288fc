// cpureport: one "cpu-report" message per buffer with its fields in order, the first measured
// from the start of the element, the buffers passed on untouched.
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace pmf::debug::test {
namespace {

using pmf::test::PadRef;

// The values of one message. The two times are in the unit of PMF_SECOND, which the test compares
// them with.
struct Report {
  double cpu_time;
  gint64 actual_time;
  gint64 buffer_time;
};

// Reads a "cpu-report" element message, checking its field names and order.
Report read_report(PmfMessage *message) {
  // The structure belongs to the message, so it has to be read before the caller unrefs the
  // message.
  const PmfStructure *s = pmf_message_get_structure(message);
  EXPECT_STREQ(pmf_structure_get_name(s), "cpu-report");
  EXPECT_EQ(pmf_structure_n_fields(s), 3);
  EXPECT_STREQ(pmf_structure_nth_field_name(s, 0), "cpu-time");
  EXPECT_STREQ(pmf_structure_nth_field_name(s, 1), "actual-time");
  EXPECT_STREQ(pmf_structure_nth_field_name(s, 2), "buffer-time");
  // Zeroed first, because a failed EXPECT below carries on and the caller still compares these
  // fields.
  Report r{};
  EXPECT_TRUE(pmf_structure_get_double(s, "cpu-time", &r.cpu_time));
  EXPECT_TRUE(pmf_structure_get_int64(s, "actual-time", &r.actual_time));
  EXPECT_TRUE(pmf_structure_get_int64(s, "buffer-time", &r.buffer_time));
  return r;
}

// Drives a lone element by hand, which lets the test put a known delay between its start and the
// first buffer.
TEST(CpuReport, FirstBufferIsMeasuredFromStart) {
  PmfElement *element = pmf_element_factory_make("cpureport", nullptr);
  ASSERT_NE(element, nullptr);
  pmf_object_ref_sink(element);
  PmfBus *bus = pmf_bus_new();
  // No pipeline surrounds the element to give it a bus, so the test supplies the one it later pops
  // the reports from.
  pmf_element_set_bus(element, bus);
  PmfPad *sink = pmf_element_get_static_pad(element, "sink");
  PmfPad *src = pmf_element_get_static_pad(element, "src");
  PadRef upstream = pmf::test::make_pad("up", PMF_PAD_SRC);
  pmf::test::Recorder recorder;
  PadRef downstream = recorder.make_sink();
  ASSERT_EQ(pmf_pad_link(upstream.get(), sink), PMF_PAD_LINK_OK);
  ASSERT_EQ(pmf_pad_link(src, downstream.get()), PMF_PAD_LINK_OK);
  pmf_pad_set_active(upstream.get(), TRUE);
  ASSERT_NE(pmf_element_set_state(element, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);

  const pmf::CapsRef caps = pmf::test::caps("application/x-test");
  // The wait lies after the change to PAUSED and before the first push. A first interval counted
  // from the start must therefore be at least 60 ms, while one counted from the first buffer would
  // be close to 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  for (guint64 n = 0; n < 2; n++) {
    PmfBuffer *buffer = pmf::test::numbered_buffer(n, caps.get());
    // Timestamps of 0 and 1 s, which lead to the buffer times of 0 and PMF_SECOND expected below.
    PMF_BUFFER_TIMESTAMP(buffer) = n * PMF_SECOND;
    EXPECT_EQ(pmf_pad_push(upstream.get(), buffer), PMF_FLOW_OK);
  }
  EXPECT_EQ(recorder.items(), (std::vector<std::string>{"buffer 0", "buffer 1"}));

  std::vector<Report> reports;
  // Both pushes have returned by now, so the loop takes what is on the bus and ends at the first
  // null.
  while (PmfMessage *message = pmf_bus_pop(bus)) {
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT)
      reports.push_back(read_report(message));
    pmf_message_unref(message);
  }
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_GE(reports[0].actual_time, 60 * PMF_MSECOND);
  // The second interval starts at the first buffer. Counted from the start of the element it would
  // include the 60 ms as well and could not be the shorter one.
  EXPECT_LT(reports[1].actual_time, reports[0].actual_time);
  EXPECT_GE(reports[1].actual_time, 0);
  EXPECT_GE(reports[0].cpu_time, 0.0);
  EXPECT_EQ(reports[0].buffer_time, 0);
  EXPECT_EQ(reports[1].buffer_time, static_cast<gint64>(PMF_SECOND));

  pmf_element_set_state(element, PMF_STATE_NULL);
  // The element lets go of the bus before the test drops its own reference to it.
  pmf_element_set_bus(element, nullptr);
  pmf_object_unref(bus);
  pmf_object_unref(sink);
  pmf_object_unref(src);
  pmf_object_unref(element);
}

// Atomic because the handler runs in whichever thread posts the message, while the test reads the
// count from its own. It is global because the handler is installed without user data.
std::atomic<int> reports_seen{0};

// Counts a message as it is posted, then returns PMF_BUS_PASS so that it still reaches the bus for
// other readers.
PmfBusSyncReply count_reports(PmfBus *, PmfMessage *message, gpointer) noexcept {
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
      pmf_structure_has_name(pmf_message_get_structure(message), "cpu-report"))
    reports_seen++;
  return PMF_BUS_PASS;
}

TEST(CpuReport, OneMessagePerBufferInAPipeline) {
  reports_seen = 0;
  pmf::test::LaunchPipeline p("videotestsrc num-buffers=7 ! cpureport ! fakesink name=sink");
  // Installed before playing starts, or early reports would be missed and the count would fall
  // short of 7.
  pmf_bus_set_sync_handler(p.bus(), count_reports, nullptr);
  ASSERT_EQ(p.play_to_end(), "");
  EXPECT_EQ(reports_seen.load(), 7);
}

}  // namespace
}  // namespace pmf::debug::test
