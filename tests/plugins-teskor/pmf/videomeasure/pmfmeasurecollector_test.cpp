// "measurecollector" between test pads: measured events recorded by frame number (missing,
// repeated, out of range), the result message, the CSV file and its errors; buffers pass
// through unchanged.

#include "plugins-teskor/pmf/videomeasure/videomeasure.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace pmf::videomeasure::test {
namespace {

// Drives one measurecollector by hand between two pads, without a pipeline. measured() builds the
// events, push() sends them in through src_, eos() makes the collector sum up, and the outcome is
// read from the messages on bus_ and from the CSV file. Pushing runs the element in the test's own
// thread, so the results are there once eos() returns. The order is configure, push, eos, then
// result before error, since both readers throw away the messages they pass over.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

constexpr guint64 kNoOffset = G_MAXUINT64;  // the event carries no "offset"

PmfEvent *measured(guint64 offset, float mean) {
  GValue m = G_VALUE_INIT, lo = G_VALUE_INIT, hi = G_VALUE_INIT;
  g_value_init(&m, G_TYPE_FLOAT);
  g_value_init(&lo, G_TYPE_FLOAT);
  g_value_init(&hi, G_TYPE_FLOAT);
  g_value_set_float(&m, mean);
  // The low value follows the mean, so a CSV row shows which event it came from: a mean of 0.875
  // gives 0.625.
  g_value_set_float(&lo, mean - 0.25f);
  g_value_set_float(&hi, 1.0f);
  PmfEvent *event =
      pmf_event_new_measured(offset == kNoOffset ? 0 : offset, 1000, "SSIM", &m, &lo, &hi);
  if (offset == kNoOffset) {
    // The constructor is given an offset in either case, so the field is taken out afterwards; the
    // cast is needed because the event hands out its structure as const.
    PmfStructure *s = const_cast<PmfStructure *>(pmf_event_get_structure(event));
    pmf_structure_remove_field(s, "offset");
  }
  return event;
}

class MeasureCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    element_ = pmf_check_setup_element("measurecollector");
    ASSERT_NE(element_, nullptr);
    bus_ = ObjectRef<PmfBus>(kAdopt, pmf_bus_new());
    pmf_element_set_bus(element_, bus_.get());
    src_ = pmf_check_setup_src_pad(element_, &src_template, nullptr);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, nullptr);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }
  void TearDown() override {
    // The element is stopped before its pads and bus are taken away, so that it no longer uses
    // them.
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_check_drop_buffers();
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    pmf_element_set_bus(element_, nullptr);
    // Messages hold references to the element.
    while (PmfMessage *message = pmf_bus_pop(bus_.get()))
      pmf_message_unref(message);
    pmf_check_teardown_element(element_);
  }

  // SetUp has already set the element to PLAYING, so the properties change on a running collector.
  void configure(guint64 flags, const std::string &filename) {
    g_object_set(element_, "flags", flags, "filename", filename.c_str(), nullptr);
  }
  void push(PmfEvent *event) { EXPECT_TRUE(pmf_pad_push_event(src_, event)); }
  void eos() { EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos())); }

  // The result of the next "PmfMeasureCollector" message, if one was posted.
  std::optional<float> result() {
    while (PmfMessage *message = pmf_bus_pop(bus_.get())) {
      MiniObjectRef<PmfMessage> owned(kAdopt, message);
      const PmfStructure *s = pmf_message_get_structure(message);
      if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT ||
          !pmf_structure_has_name(s, "PmfMeasureCollector"))
        continue;
      // The field wraps one GValue in another: a boxed value of type G_TYPE_VALUE whose content is
      // the float. A malformed one gives -1, which differs from the nullopt for no message.
      const GValue *boxed = pmf_structure_get_value(s, "measure-result");
      if (!boxed || !G_VALUE_HOLDS(boxed, G_TYPE_VALUE) || !g_value_get_boxed(boxed))
        return -1.0f;
      return g_value_get_float(static_cast<const GValue *>(g_value_get_boxed(boxed)));
    }
    return std::nullopt;
  }
  // The text of the next error message, or "".
  std::string error() {
    while (PmfMessage *message = pmf_bus_pop(bus_.get())) {
      MiniObjectRef<PmfMessage> owned(kAdopt, message);
      if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ERROR)
        continue;
      GError *err = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &err, &debug);
      std::string text = err->message;
      EXPECT_EQ(err->domain, PMF_RESOURCE_ERROR);
      g_error_free(err);
      g_free(debug);
      return text;
    }
    return "";
  }

  // A file that cannot be opened reads as an empty string.
  static std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  PmfElement *element_ = nullptr;
  ObjectRef<PmfBus> bus_;
  PmfPad *src_ = nullptr;
  PmfPad *sink_ = nullptr;
  pmf::test::TempDir dir_;
};

TEST_F(MeasureCollectorTest, NumbersFramesAndWritesTheTable) {
  const std::string csv = dir_.path("m.csv");
  configure(1, csv);
  // Frame numbers run up to 6, so the table has seven rows, of which 0, 1, 2 and 4 stay empty. The
  // event without an offset takes the number after 5, and its row lacks that column.
  push(measured(5, 0.5f));
  push(measured(kNoOffset, 0.25f));  // frame 6
  push(measured(3, 0.75f));
  push(measured(3, 0.875f));  // the later one for frame 3 stays
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(8);
  std::memset(PMF_BUFFER_DATA(buffer), 7, 8);
  EXPECT_EQ(pmf_pad_push(src_, buffer), PMF_FLOW_OK);
  eos();

  ASSERT_EQ(g_list_length(buffers), 1u);
  EXPECT_EQ(PMF_BUFFER_DATA(static_cast<PmfBuffer *>(buffers->data))[7], 7);

  const std::optional<float> mean = result();
  ASSERT_TRUE(mean);
  // The mean counts three frames, with the replaced 0.75 left out.
  EXPECT_FLOAT_EQ(*mean, (0.875f + 0.5f + 0.25f) / 3);
  EXPECT_EQ(read_file(csv),
            "event;offset;timestamp;metric;mean;lowest;highest\n"
            "\n\n\n"
            "frame-measured;3;1000;SSIM;0.875000;0.625000;1.000000\n"
            "\n"
            "frame-measured;5;1000;SSIM;0.500000;0.250000;1.000000\n"
            "frame-measured;1000;SSIM;0.250000;0.000000;1.000000");
}

TEST_F(MeasureCollectorTest, ResultIsTheMeanOfTheRecordedFrames) {
  configure(0, dir_.path("never.csv"));
  push(measured(0, 0.9f));
  push(measured(4, 0.7f));
  eos();
  const std::optional<float> mean = result();
  ASSERT_TRUE(mean);
  // Only the two recorded frames count: 1.6 / 2 is 0.8, while dividing by the five slots 0 to 4
  // would give 0.32.
  EXPECT_NEAR(*mean, 0.8f, 1e-6);
  // Flags 0: no file.
  EXPECT_FALSE(g_file_test(dir_.path("never.csv").c_str(), G_FILE_TEST_EXISTS));
}

// Both large offsets have zero in their low 32 bits, so cutting them to 32 bits would file them
// under frame 0. They take the next number instead, and the mean is (0.5 + 0.25 + 0.75) / 3 = 0.5.
TEST_F(MeasureCollectorTest, FrameNumbersBeyondTheTableCountAsMissing) {
  configure(1, dir_.path("big.csv"));
  push(measured(1, 0.5f));
  push(measured(G_GUINT64_CONSTANT(1) << 40, 0.25f));  // recorded as frame 2
  push(measured(G_GUINT64_CONSTANT(1) << 32, 0.75f));  // recorded as frame 3
  eos();
  const std::optional<float> mean = result();
  ASSERT_TRUE(mean);
  EXPECT_FLOAT_EQ(*mean, 0.5f);
  const std::string text = read_file(dir_.path("big.csv"));
  // A header and the rows 0 to 3 make four newlines, as the last row has none.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
  // The row still shows the offset the event carried, 1 << 40, and not the frame number 2.
  EXPECT_NE(text.find("frame-measured;1099511627776;1000;SSIM;0.250000"), std::string::npos);
}

TEST_F(MeasureCollectorTest, FileErrorsAreResourceErrorsAndTheStreamGoesOn) {
  struct Case {
    std::string filename;
    std::string message;
  };
  const std::string missing_dir = dir_.path("no/such/dir/m.csv");
  for (const Case &c :
       {Case{"", "No file name specified for writing."},
        Case{missing_dir, "Could not open file \"" + missing_dir + "\" for writing."}}) {
    configure(1, c.filename);
    push(measured(0, 0.5f));
    eos();
    // Reading the result first relies on it being posted ahead of the error; an earlier error
    // would be discarded here.
    EXPECT_TRUE(result());
    EXPECT_EQ(error(), c.message);
  }
}

TEST_F(MeasureCollectorTest, AStreamWithoutMeasurementsPostsNothing) {
  // End of stream with nothing recorded logs a critical message, which has to be expected here,
  // yet the push inside eos() still returns TRUE.
  PMF_EXPECT_CRITICAL(eos());
  EXPECT_FALSE(result());
}

}  // namespace
}  // namespace pmf::videomeasure::test
