// videomark ! videodetect behind videotestsrc in every format of their templates, values that
// lose their high bits, values of 2^31 and more, a pattern that does not fit; videodetect
// between test pads for found and loss messages.

#include "plugins-teskor/pmf/videosignal/videosignal_pattern.h"
#include "tests/support/pmf_test_launch.h"

#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pmf::videosignal::test {
namespace {

using pmf::test::LaunchPipeline;

// The value is reported twice. In the cases below data64 holds it in full, while data stops at
// 2147483647.
struct Detection {
  bool have_pattern;
  guint64 data64;
  guint data;
};

// The "PmfVideoDetect" messages posted on |bus| from now on.
class DetectWatch {
 public:
  // The bus keeps a bare pointer to this object, so it must stay alive while messages can still be
  // posted or until the handler is cleared.
  explicit DetectWatch(PmfBus *bus) { pmf_bus_set_sync_handler(bus, on_message, this); }
  // Returns a copy made under the lock, so callers can walk it without holding the mutex.
  std::vector<Detection> detections() {
    std::lock_guard guard(lock_);
    return detections_;
  }

 private:
  static PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
    auto *self = static_cast<DetectWatch *>(data);
    const PmfStructure *s = pmf_message_get_structure(message);
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
        pmf_structure_has_name(s, "PmfVideoDetect")) {
      Detection d{};
      // The getter writes a gboolean, which is wider than bool, so the field cannot be passed to
      // it directly.
      gboolean have = FALSE;
      pmf_structure_get_boolean(s, "have-pattern", &have);
      d.have_pattern = have;
      d.data64 = g_value_get_uint64(pmf_structure_get_value(s, "data-uint64"));
      d.data = g_value_get_uint(pmf_structure_get_value(s, "data"));
      // Handlers run in the posting thread, so the append takes the same lock as detections().
      std::lock_guard guard(self->lock_);
      self->detections_.push_back(d);
    }
    return PMF_BUS_PASS;
  }
  std::mutex lock_;
  std::vector<Detection> detections_;
};

class MarkDetectFormatTest : public ::testing::TestWithParam<const char *> {};

// The default row is nine markers of 4 columns, 36x16 in all. With the offsets it reaches 37
// columns and 19 rows, which just fits 38x22, and the odd left offset starts it off the chroma
// grid of the subsampled formats.
TEST_P(MarkDetectFormatTest, DetectReadsWhatMarkPainted) {
  LaunchPipeline p(std::string("videotestsrc num-buffers=2 pattern=snow ! "
                               "video/x-raw-yuv,format=(fourcc)") +
                   GetParam() +
                   ",width=38,height=22 ! videomark pattern-data=10 left-offset=1 "
                   "bottom-offset=3 ! videodetect left-offset=1 bottom-offset=3 ! fakesink "
                   "name=sink");
  // Installed before playing starts, so the first frame's message is not missed.
  DetectWatch watch(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  const auto d = watch.detections();
  ASSERT_EQ(d.size(), 2u);
  for (const Detection &one : d) {
    EXPECT_TRUE(one.have_pattern);
    EXPECT_EQ(one.data64, 10u);
    EXPECT_EQ(one.data, 10u);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, MarkDetectFormatTest,
                         ::testing::Values("I420", "YV12", "Y41B", "Y42B", "Y444", "YUY2", "UYVY",
                                           "AYUV", "YVYU"));

struct ValueCase {
  const char *name;
  std::string mark;    // videomark's properties
  std::string detect;  // videodetect's properties
  guint64 data64;
  guint data;
};

class MarkDetectValueTest : public ::testing::TestWithParam<ValueCase> {};

// Width 400 leaves room for the longest case: 4 pattern and 64 data markers of 4 columns take 272.
TEST_P(MarkDetectValueTest, DecodedValue) {
  const ValueCase &c = GetParam();
  LaunchPipeline p(
      "videotestsrc num-buffers=1 ! video/x-raw-yuv,format=(fourcc)I420,width=400,"
      "height=20 ! videomark " +
      c.mark + " ! videodetect " + c.detect + " ! fakesink name=sink");
  DetectWatch watch(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  const auto d = watch.detections();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(d[0].have_pattern);
  EXPECT_EQ(d[0].data64, c.data64);
  EXPECT_EQ(d[0].data, c.data);
}

// Five data bits are the default, so 37 (100101) keeps 00101, which is 5. With no data bits the
// pattern is still found and the value is 0. A changed data count has to be given to both
// elements, or they would disagree on the row's layout.
INSTANTIATE_TEST_SUITE_P(
    Values, MarkDetectValueTest,
    ::testing::Values(ValueCase{"Defaults", "", "", 10, 10},
                      ValueCase{"HighBitsLost", "pattern-data=37", "", 5, 5},
                      ValueCase{"NoData", "pattern-data-count=0", "pattern-data-count=0", 0, 0},
                      ValueCase{"TwoToThe31",
                                "pattern-data-uint64=2147483648 pattern-data-count=40",
                                "pattern-data-count=40", 2147483648u, 2147483647u},
                      ValueCase{"SixtyFourBits",
                                "pattern-data-uint64=18446744073709551615 pattern-data-count=64",
                                "pattern-data-count=64", G_MAXUINT64, 2147483647u}),
    [](const ::testing::TestParamInfo<ValueCase> &param_info) {
      // The name becomes part of the test's name, so it must be unique and made of letters, digits
      // or underscores.
      return std::string(param_info.param.name);
    });

// 35 columns is one short of the 36 that the nine default markers need, while the height of 20 is
// enough.
TEST(VideoMark, APatternThatDoesNotFitStopsTheStream) {
  LaunchPipeline p(
      "videotestsrc num-buffers=1 ! video/x-raw-yuv,format=(fourcc)I420,width=35,"
      "height=20 ! videomark ! fakesink name=sink");
  const std::string error = p.play_to_end();
  EXPECT_NE(error.find("need at least 36x16 (stream has 35x20)"), std::string::npos) << error;
}

TEST(VideoMark, HugePropertiesDoNotWrapTheFitTest) {
  // 4 * 2^30 columns would wrap to 0 in 32 bits.
  LaunchPipeline p(
      "videotestsrc num-buffers=1 ! video/x-raw-yuv,format=(fourcc)I420,width=64,"
      "height=20 ! videomark pattern-width=1073741824 pattern-count=4 "
      "pattern-data-count=0 ! fakesink name=sink");
  // The expected text carries the full product, 4294967296, so it also shows that the sum was done
  // in more than 32 bits.
  const std::string error = p.play_to_end();
  EXPECT_NE(error.find("need at least 4294967296x16"), std::string::npos) << error;
}

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEOSIGNAL_PATTERN_CAPS));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEOSIGNAL_PATTERN_CAPS));

// A grey I420 frame of 40x20, with the default marker row carrying 10 when |marked|.
PmfBuffer *frame(bool marked, PmfCaps *caps) {
  // Fields not set here keep the struct's defaults. They have to agree with videodetect's default
  // properties, since the fixture sets none that move or resize the row.
  PatternGeometry g;
  g.format = PMF_VIDEO_FORMAT_I420;
  g.width = 40;
  g.height = 20;
  const int size = pmf_video_format_get_size(g.format, g.width, g.height);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(size));
  // Mid grey is neither of the marker values 0 and 255, so an unmarked frame holds no pattern.
  std::memset(PMF_BUFFER_DATA(buffer), 128, static_cast<size_t>(size));
  if (marked) {
    // Four pattern markers, then 10 as the five data bits 01010.
    const std::uint8_t values[] = {0, 255, 0, 255, 0, 255, 0, 255, 0};
    // Markers 0 to 3 are the alternating pattern; markers 4 to 8 are the data, highest bit first:
    // 0, 255, 0, 255, 0 reads 01010.
    for (int k = 0; k < 9; k++)
      fill_marker(g, PMF_BUFFER_DATA(buffer), k, values[k]);
  }
  pmf_buffer_set_caps(buffer, caps);
  return buffer;
}

// Runs videodetect between two test pads, so a test chooses frame by frame what the element sees
// and reads the messages right after the push.
class VideoDetectPadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    element_ = pmf_check_setup_element("videodetect");
    ASSERT_NE(element_, nullptr);
    bus_ = ObjectRef<PmfBus>(kAdopt, pmf_bus_new());
    pmf_element_set_bus(element_, bus_.get());
    // The bus and its handler are in place before the element goes to PLAYING, so no detection can
    // be posted unseen.
    watch_ = std::make_unique<DetectWatch>(bus_.get());
    src_ = pmf_check_setup_src_pad(element_, &src_template, nullptr);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, nullptr);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    caps_ = CapsRef(kAdopt, pmf_caps_from_string("video/x-raw-yuv, format=(fourcc)I420, "
                                                 "width=(int)40, height=(int)20, "
                                                 "framerate=(fraction)25/1"));
  }
  // The element is stopped first, so nothing is streaming when the pads go. The order then runs
  // from pads to bus to the element itself.
  void TearDown() override {
    pmf_element_set_state(element_, PMF_STATE_NULL);
    // Received buffers gather in a list global to the check library; dropping them keeps the next
    // test's count right.
    pmf_check_drop_buffers();
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    // Clears the pointer to watch_ before the fixture destroys it.
    pmf_bus_set_sync_handler(bus_.get(), nullptr, nullptr);
    pmf_element_set_bus(element_, nullptr);
    // on_message passes messages on, so they are still queued here, and a popped message belongs
    // to the caller.
    while (PmfMessage *message = pmf_bus_pop(bus_.get()))
      pmf_message_unref(message);
    pmf_check_teardown_element(element_);
  }

  PmfElement *element_ = nullptr;
  ObjectRef<PmfBus> bus_;
  std::unique_ptr<DetectWatch> watch_;
  PmfPad *src_ = nullptr;
  PmfPad *sink_ = nullptr;
  CapsRef caps_;
};

// Six frames give five messages: the second unmarked frame in a row posts nothing, because the
// loss was already reported by the one before it.
TEST_F(VideoDetectPadsTest, OneLossMessageAfterTheLastMarkedFrame) {
  for (bool marked : {true, false, false, true, true, false}) {
    ASSERT_EQ(pmf_pad_push(src_, frame(marked, caps_.get())), PMF_FLOW_OK);
  }
  const auto d = watch_->detections();
  ASSERT_EQ(d.size(), 5u);
  const bool expected[] = {true, false, true, true, false};
  for (size_t i = 0; i < d.size(); i++) {
    EXPECT_EQ(d[i].have_pattern, expected[i]) << i;
    // A loss message carries 0, not the last value read.
    EXPECT_EQ(d[i].data64, expected[i] ? 10u : 0u) << i;
  }
  // All six frames come through, marked or not.
  EXPECT_EQ(g_list_length(buffers), 6u);
}

// A marked frame and then an unmarked one would give a found and a loss message, so both kinds are
// shown to be switched off.
TEST_F(VideoDetectPadsTest, MessageOffPostsNothing) {
  g_object_set(element_, "message", FALSE, nullptr);
  for (bool marked : {true, false}) {
    ASSERT_EQ(pmf_pad_push(src_, frame(marked, caps_.get())), PMF_FLOW_OK);
  }
  EXPECT_TRUE(watch_->detections().empty());
}

}  // namespace
}  // namespace pmf::videosignal::test
