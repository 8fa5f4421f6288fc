// testsink: the buffer count, length and MD5 sum of a real stream, read back as properties and
// from the message at the end of the stream; expectations that fail give a stream error naming
// the check; timestamps that do not follow on are counted.
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::debug::test {
namespace {

// Checks testsink's measurements in three ways: matching expectations on a real stream, one wrong
// expectation per run, and buffers with hand-made timestamps pushed into a lone element. The
// expected MD5 sum comes from a separate capture of the same source description, so the source
// must give identical frames on every run. Results are read both from properties and from the
// message or error that the sink posts.
constexpr char kSource[] =
    "videotestsrc num-buffers=5 ! "
    "video/x-raw-yuv,format=(fourcc)I420,width=32,height=16,framerate=25/1";
// I420 has a full luma plane and two quarter-size chroma planes: 512 + 2 * 128 = 768 bytes, so
// five frames give the 3840 expected below.
constexpr gint64 kFrameSize = 32 * 16 * 3 / 2;

// The MD5 sum of the frames kSource makes.
std::string md5_of_source() {
  pmf::test::CapturePipeline p(kSource);
  EXPECT_EQ(p.play_to_end(), "");
  GChecksum *sum = g_checksum_new(G_CHECKSUM_MD5);
  for (const auto &buffer : p.buffers())
    g_checksum_update(sum, PMF_BUFFER_DATA(buffer.get()), PMF_BUFFER_SIZE(buffer.get()));
  // The string belongs to the checksum, so it is copied before the checksum is freed.
  std::string md5 = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return md5;
}

// Runs in the thread that posts the message. Each matching message overwrites the text before it,
// so the last one is what the test sees.
PmfBusSyncReply keep_results(PmfBus *, PmfMessage *message, gpointer data) noexcept {
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
      pmf_structure_has_name(pmf_message_get_structure(message), "testsink")) {
    pmf::GCharPtr text(pmf_structure_to_string(pmf_message_get_structure(message)));
    *static_cast<std::string *>(data) = text.get();
  }
  return PMF_BUS_PASS;
}

TEST(TestSink, MeasuresTheStream) {
  const std::string md5 = md5_of_source();
  pmf::test::LaunchPipeline p(std::string(kSource) +
                              " ! testsink name=sink allowed-timestamp-deviation=0");
  // These properties are 64 bits wide and pass through variable arguments, where a plain int would
  // be read with the wrong size; kFrameSize is gint64, which makes the product wide enough.
  g_object_set(p.sink(), "expected-buffer-count", G_GINT64_CONSTANT(5), "expected-length",
               5 * kFrameSize, "expected-md5", md5.c_str(), nullptr);
  std::string message;
  pmf_bus_set_sync_handler(p.bus(), keep_results, &message);
  ASSERT_EQ(p.play_to_end(), "");

  // The error count starts at -1 so that the 0 expected below must really come from the property.
  gint64 count = 0, length = 0, timestamp_errors = -1;
  gchar *sum = nullptr;
  g_object_get(p.sink(), "buffer-count", &count, "length", &length, "md5", &sum, "timestamp-errors",
               &timestamp_errors, nullptr);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(length, 5 * kFrameSize);
  EXPECT_EQ(std::string(sum), md5);
  EXPECT_EQ(timestamp_errors, 0);
  g_free(sum);
  // The whole text is compared, so field names, types and order are all fixed by this test.
  EXPECT_EQ(message, "testsink, buffer-count=(int64)5, length=(int64)" +
                         std::to_string(5 * kFrameSize) + ", md5=(string)" + md5 +
                         ", timestamp-errors=(int64)0");
}

TEST(TestSink, FailedExpectationsAreStreamErrors) {
  struct Case {
    const char *property;
    const char *value;
    const char *failure;
  } const cases[] = {
      {"expected-buffer-count", "4", "test buffer-count failed: is 5, expected 4"},
      {"expected-length", "100", "test length failed: is 3840, expected 100"},
      {"expected-md5", "0123", "test md5 failed"},
  };
  // Each case gets a fresh pipeline with a single expectation set, so the failure found can only
  // belong to that check.
  for (const Case &c : cases) {
    pmf::test::LaunchPipeline p(std::string(kSource) + " ! testsink name=sink " + c.property + "=" +
                                c.value);
    const std::string error = p.play_to_end();
    // The general message and the detail of the failed check are both searched for in the one
    // error string.
    EXPECT_NE(error.find("The stream failed its checks."), std::string::npos) << error;
    EXPECT_NE(error.find(c.failure), std::string::npos) << error;
  }
}

TEST(TestSink, CountsTimestampsThatDoNotFollowOn) {
  PmfElement *sink = pmf_element_factory_make("testsink", nullptr);
  ASSERT_NE(sink, nullptr);
  pmf_object_ref_sink(sink);
  g_object_set(sink, "allowed-timestamp-deviation", G_GINT64_CONSTANT(1000), nullptr);
  PmfBus *bus = pmf_bus_new();
  // With no pipeline around it the sink has no bus of its own, and its error could not be read
  // back.
  pmf_element_set_bus(sink, bus);
  pmf::test::PadRef upstream = pmf::test::make_pad("up", PMF_PAD_SRC);
  PmfPad *sinkpad = pmf_element_get_static_pad(sink, "sink");
  ASSERT_EQ(pmf_pad_link(upstream.get(), sinkpad), PMF_PAD_LINK_OK);
  pmf_pad_set_active(upstream.get(), TRUE);
  pmf_element_set_state(sink, PMF_STATE_PLAYING);

  // Starts in ms: 0, 10 (follows), 20.0005 (within 1000 ns), 35 (a gap), no timestamp.
  const PmfClockTime starts[] = {0, 10 * PMF_MSECOND, 20 * PMF_MSECOND + 500, 35 * PMF_MSECOND,
                                 PMF_CLOCK_TIME_NONE};
  // Each buffer lasts 10 ms. The third starts 500 ns late, within the allowed 1000; the fourth
  // comes at 35 ms where about 30 was due, and the fifth has no start at all, which makes 2
  // errors.
  for (PmfClockTime start : starts) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(8);
    PMF_BUFFER_TIMESTAMP(buffer) = start;
    PMF_BUFFER_DURATION(buffer) = 10 * PMF_MSECOND;
    // Bad timestamps are only counted at this point: even those buffers are accepted.
    EXPECT_EQ(pmf_pad_push(upstream.get(), buffer), PMF_FLOW_OK);
  }
  EXPECT_TRUE(pmf_pad_push_event(upstream.get(), pmf_event_new_eos()));
  gint64 errors = 0;
  g_object_get(sink, "timestamp-errors", &errors, nullptr);
  EXPECT_EQ(errors, 2);

  bool failed = false;
  // Popping does not wait and gives NULL once the bus is empty, which ends the loop. Messages of
  // other types are released unread.
  while (PmfMessage *message = pmf_bus_pop(bus)) {
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
      gchar *debug = nullptr;
      pmf_message_parse_error(message, nullptr, &debug);
      failed = std::string(debug).find("test timestamp-errors failed: is 2, expected 0") !=
               std::string::npos;
      g_free(debug);
    }
    pmf_message_unref(message);
  }
  EXPECT_TRUE(failed);

  // An element must be back in the NULL state before its last reference goes.
  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_element_set_bus(sink, nullptr);
  pmf_object_unref(bus);
  pmf_object_unref(sinkpad);
  pmf_object_unref(sink);
}

}  // namespace
}  // namespace pmf::debug::test
