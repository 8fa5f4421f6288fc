// dc1394src as the dc1394 module registers it, on the libdc1394 stand-in: ISO speeds, the order
// of the camera's modes in the caps, Format 7 size lists and codings, 15/2 fps time stamps that
// start again with each stream, transmission polls, bandwidth clean-up, latency and the errors.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>

#include "tests/support/pmf_dc1394_standin.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::dc1394::test {
namespace {

namespace standin = pmf::test::dc1394;

// The text from pmf_caps_to_string is heap memory that the caller must free, so it is copied into
// a std::string first and callers have nothing to release.
std::string caps_text(const PmfCaps *caps) {
  gchar *text = pmf_caps_to_string(caps);
  std::string out(text);
  g_free(text);
  return out;
}

// Plays |pipeline| (without a clock, so that time stamps stay as the source made them) to its
// end or first error; the error's text, or "" at end of stream.
std::string play(pmf::test::LaunchPipeline &pipeline) {
  pmf_pipeline_use_clock(PMF_PIPELINE(pipeline.pipeline()), nullptr);
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING);
  // The wait has a limit, so a stream that neither ends nor fails yields "timeout" instead of
  // hanging the test.
  PmfMessage *m = pmf_bus_timed_pop_filtered(pipeline.bus(), pmf::test::bound(5 * PMF_SECOND),
                                             PmfMessageType(PMF_MESSAGE_ERROR | PMF_MESSAGE_EOS));
  // Three outcomes share one string: no message leaves "timeout", end of stream leaves "", and an
  // error replaces the text with its message.
  std::string text = m ? "" : "timeout";
  if (m && PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR) {
    GError *error = nullptr;
    pmf_message_parse_error(m, &error, nullptr);
    text = error->message;
    g_error_free(error);
  }
  if (m)
    pmf_message_unref(m);
  // This is reached after a timeout or an error too, so the camera is given up in each case and
  // the same pipeline can be played a second time.
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  return text;
}

// The caps of the first buffer |description| (ending in a capture sink) makes, or "".
std::string negotiated(const std::string &description, std::string *error = nullptr) {
  // An empty result can mean that no buffer arrived or that the first one had no caps; callers who
  // need the reason pass |error|, which is filled in both on success and on failure.
  pmf::test::CapturePipeline pipeline(description);
  const std::string e = play(pipeline);
  if (error)
    *error = e;
  const auto buffers = pipeline.buffers();
  return buffers.empty() || !PMF_BUFFER_CAPS(buffers[0].get())
             ? ""
             : caps_text(PMF_BUFFER_CAPS(buffers[0].get()));
}

class Dc1394Src : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::reset();
    standin::Camera camera;
    // The order matters: MONO8 is reported last, so it heads the caps. YUV422 gets two rates so
    // that tests can tell the default choice (30) from a requested one (7.5).
    camera.modes = {DC1394_VIDEO_MODE_640x480_YUV422, DC1394_VIDEO_MODE_640x480_MONO8};
    camera.rates[DC1394_VIDEO_MODE_640x480_YUV422] = {DC1394_FRAMERATE_7_5, DC1394_FRAMERATE_30};
    camera.rates[DC1394_VIDEO_MODE_640x480_MONO8] = {DC1394_FRAMERATE_15};
    standin::script().cameras = {camera};
    src_ = pmf_element_factory_make("dc1394src", NULL);
    ASSERT_NE(src_, nullptr);
    pmf_object_ref_sink(src_);
    bus_ = pmf_bus_new();
    pmf_element_set_bus(src_, bus_);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stops at its assertion, and then src_ and bus_ may still be
    // null.
    if (src_) {
      pmf_element_set_state(src_, PMF_STATE_NULL);
      pmf_element_set_bus(src_, nullptr);
      pmf_object_unref(src_);
    }
    if (bus_)
      pmf_object_unref(bus_);
    // Leak check: whatever the elements opened must be closed by now. Pipelines made in a test
    // body are locals, so they are destroyed before this point and are counted as well.
    EXPECT_EQ(standin::script().open_cameras, 0);
    EXPECT_EQ(standin::script().contexts, 0);
  }

  // The text of the first error posted, or "".
  std::string error_text() {
    // The whole queue is drained even after the first error is found, so a second call in the same
    // test reports only what was posted since the first.
    std::string text;
    while (PmfMessage *m = pmf_bus_pop(bus_)) {
      if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR && text.empty()) {
        GError *error = nullptr;
        pmf_message_parse_error(m, &error, nullptr);
        text = error->message;
        g_error_free(error);
      }
      pmf_message_unref(m);
    }
    return text;
  }

  std::string paused_caps() {
    EXPECT_EQ(pmf_element_set_state(src_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
    PmfPad *pad = pmf_element_get_static_pad(src_, "src");
    PmfCaps *caps = pmf_pad_get_caps(pad);
    std::string text = caps_text(caps);
    pmf_caps_unref(caps);
    pmf_object_unref(pad);
    return text;
  }

  PmfElement *src_ = nullptr;
  PmfBus *bus_ = nullptr;
};

TEST(Dc1394Module, Registered) {
  pmf::test::expect_factory("dc1394src", PMF_RANK_NONE, "dc1394");
  pmf::test::expect_module({"dc1394", "1394 IIDC Video Source", "0.10.22.1", "pmf-plugins-teskor",
                            "Plumora Teskor", "2012-01-14T20:54Z"});
}

// No state change comes first and the scripted camera has just two modes, so the 29 structures are
// what the pad offers before a camera is opened.
TEST_F(Dc1394Src, TemplateCapsHoldEveryModeAndCoding) {
  PmfPad *pad = pmf_element_get_static_pad(src_, "src");
  PmfCaps *caps = pmf_pad_get_caps(pad);
  EXPECT_EQ(pmf_caps_get_size(caps), 29u);
  pmf_caps_unref(caps);
  pmf_object_unref(pad);
}

// Two checks at different times: the property's range stops 500 when it is set, while 300 lies
// inside the range, is stored, and is refused only when a stream starts.
TEST_F(Dc1394Src, IsoSpeedTakesTheBusSpeedsOnly) {
  gint speed = 0;
  // GObject warns about an out-of-range value and leaves the property alone, so the default of 400
  // is read back.
  PMF_EXPECT_WARNING(g_object_set(src_, "iso-speed", 500, NULL));
  g_object_get(src_, "iso-speed", &speed, NULL);
  EXPECT_EQ(speed, 400);
  g_object_set(src_, "iso-speed", 300, NULL);
  g_object_get(src_, "iso-speed", &speed, NULL);
  EXPECT_EQ(speed, 300);
  pmf::test::CapturePipeline pipeline("dc1394src iso-speed=300");
  EXPECT_EQ(play(pipeline), "Invalid ISO speed");
}

// Asking for 800 on a camera without 1394B support is not an error: the stream plays and neither
// the operation mode nor the speed is touched. With the capability on, both are set.
TEST_F(Dc1394Src, FastSpeedsNeedA1394bCamera) {
  {
    pmf::test::CapturePipeline pipeline("dc1394src num-buffers=1 iso-speed=800");
    EXPECT_EQ(play(pipeline), "");
  }
  // These have to be checked between the two runs, because the second run adds to the same lists.
  EXPECT_TRUE(standin::script().iso_speeds.empty());
  EXPECT_TRUE(standin::script().operation_modes.empty());
  standin::script().cameras[0].bmode_capable = true;
  {
    pmf::test::CapturePipeline pipeline("dc1394src num-buffers=1 iso-speed=800");
    EXPECT_EQ(play(pipeline), "");
  }
  EXPECT_EQ(standin::script().operation_modes,
            std::vector<dc1394operation_mode_t>{DC1394_OPERATION_MODE_1394B});
  EXPECT_EQ(standin::script().iso_speeds, std::vector<dc1394speed_t>{DC1394_ISO_SPEED_800});
}

TEST_F(Dc1394Src, ModesComeLastFirstWithTheirRates) {
  // Negotiation keeps the first structure: the last mode the camera reports.
  std::string caps = negotiated("dc1394src num-buffers=1");
  EXPECT_EQ(caps,
            "video/x-raw-gray, bpp=(int)8, depth=(int)8, width=(int)640, height=(int)480, "
            "vmode=(int)69, framerate=(fraction)15/1");
  // The filter rules out the MONO8 structure that came first. YUV422 has 7.5 and 30 to offer, and
  // with no rate asked for 30 is taken.
  caps = negotiated("dc1394src num-buffers=1 ! video/x-raw-yuv");
  EXPECT_EQ(caps,
            "video/x-raw-yuv, format=(fourcc)UYVY, bpp=(int)16, width=(int)640, "
            "height=(int)480, vmode=(int)67, framerate=(fraction)30/1");
  // 7.5 frames a second is written as the exact fraction 15/2, so asking for that picks the slower
  // rate of the same mode.
  caps = negotiated("dc1394src num-buffers=1 ! video/x-raw-yuv, framerate=15/2");
  EXPECT_NE(caps.find("framerate=(fraction)15/2"), std::string::npos) << caps;
}

TEST_F(Dc1394Src, Mode86IsSixteenBitGrey) {
  // Replacing the mode list leaves this as the one mode to negotiate. It needs its own rate entry,
  // since SetUp filled in rates for the other two modes only.
  standin::script().cameras[0].modes = {DC1394_VIDEO_MODE_1600x1200_MONO16};
  standin::script().cameras[0].rates[DC1394_VIDEO_MODE_1600x1200_MONO16] = {DC1394_FRAMERATE_15};
  EXPECT_EQ(negotiated("dc1394src num-buffers=1"),
            "video/x-raw-gray, bpp=(int)16, depth=(int)16, width=(int)1600, height=(int)1200, "
            "vmode=(int)86, framerate=(fraction)15/1");
}

TEST_F(Dc1394Src, Format7ListsSizesInUnitsAndKeepsCodingsWithCaps) {
  auto &camera = standin::script().cameras[0];
  camera.modes = {DC1394_VIDEO_MODE_FORMAT7_1, DC1394_VIDEO_MODE_FORMAT7_0};
  // Reads as a largest size of 32x4 in steps of 8x2, with two codings. RGB8 has caps and is kept;
  // RAW8 has none and must not spoil the mode.
  camera.format7[DC1394_VIDEO_MODE_FORMAT7_0] = {
      32, 4, 8, 2, {DC1394_COLOR_CODING_RGB8, DC1394_COLOR_CODING_RAW8}};
  // A unit of zero would list sizes without end: the mode is left out.
  camera.format7[DC1394_VIDEO_MODE_FORMAT7_1] = {32, 4, 0, 2, {DC1394_COLOR_CODING_MONO8}};
  // Runs through 8, 16, 24 and 32, which are all the multiples of the width unit up to the
  // maximum.
  for (int w = 8; w <= 32; w += 8) {
    const std::string caps = negotiated(
        "dc1394src num-buffers=1 ! video/x-raw-rgb, width=" + std::to_string(w) + ", height=2");
    EXPECT_NE(caps.find("vmode=(int)88"), std::string::npos) << w << ": " << caps;
    EXPECT_NE(caps.find("width=(int)" + std::to_string(w)), std::string::npos) << caps;
  }
  std::string error;
  // Each one breaks a single rule: 12 is no multiple of 8, 3 is no multiple of 2, 40 exceeds 32,
  // and grey is a coding of the left-out mode only.
  for (const char *refused : {"video/x-raw-rgb, width=12", "video/x-raw-rgb, height=3",
                              "video/x-raw-rgb, width=40", "video/x-raw-gray"}) {
    EXPECT_EQ(negotiated(std::string("dc1394src num-buffers=1 ! ") + refused, &error), "")
        << refused;
    // Empty caps alone would also fit a stream that ended without a buffer; the error text shows
    // that it was refused.
    EXPECT_NE(error, "") << refused;
  }
  // Format 7 sizes are programmed into the camera.
  negotiated("dc1394src num-buffers=1 ! video/x-raw-rgb, width=24, height=4");
  // The loop above has already played other sizes against this script, so only the last entry
  // belongs to this stream.
  EXPECT_EQ(standin::script().image_sizes.back(), (std::pair<std::uint32_t, std::uint32_t>{24, 4}));
}

TEST_F(Dc1394Src, TimestampsFollowTheFrameRateAndStartAgainWithEachStream) {
  pmf::test::CapturePipeline pipeline(
      "dc1394src num-buffers=3 timestamp-offset=1000 ! video/x-raw-yuv, framerate=15/2");
  // One pipeline is played twice and its captured buffers pile up, so run 0 owns indexes 0 to 2
  // and run 1 owns 3 to 5. A source that kept its frame count across streams would fail on index
  // 3.
  for (int run = 0; run < 2; run++) {
    EXPECT_EQ(play(pipeline), "");
    const auto buffers = pipeline.buffers();
    ASSERT_EQ(buffers.size(), 3u * (run + 1));
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[3 * run].get()), 1000u) << run;
    const PmfBuffer *second = buffers[3 * run + 1].get();
    // A frame at 15/2 lasts 2/15 s, cut to 133333333 ns. With the offset of 1000 ns the second
    // frame is stamped 133334333.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(second), 1000u + 133333333u) << run;
    EXPECT_EQ(PMF_BUFFER_DURATION(second), 133333333u);
    // A 640x480 picture of 16 bits a pixel would take 614400 bytes, so the size must come from the
    // delivered frame and not from the caps.
    EXPECT_EQ(PMF_BUFFER_SIZE(second), 64u);
  }
  EXPECT_EQ(standin::script().framerates.back(), DC1394_FRAMERATE_7_5);
  EXPECT_EQ(standin::script().video_modes.back(), DC1394_VIDEO_MODE_640x480_YUV422);
  // One stop for each of the two runs.
  EXPECT_EQ(standin::script().capture_stops, 2);
}

TEST_F(Dc1394Src, ACameraNumberBeyondTheBusIsRefused) {
  // Numbers count from 0, so with a single camera 1 is the first one out of range.
  g_object_set(src_, "camera-number", 1, NULL);
  EXPECT_EQ(pmf_element_set_state(src_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(error_text(), "Invalid camera number");
}

TEST_F(Dc1394Src, BusErrorsAreNotFound) {
  standin::script().cameras.clear();
  EXPECT_EQ(pmf_element_set_state(src_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(error_text(), "There were no cameras");
  // Back to NULL, so that the next change to PAUSED tries to open the camera afresh.
  pmf_element_set_state(src_, PMF_STATE_NULL);
  // The camera list is still empty here, so the enumeration error has to win over "There were no
  // cameras".
  standin::script().enumerate_error = DC1394_FAILURE;
  EXPECT_EQ(pmf_element_set_state(src_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(error_text(), "Can't find cameras error : -1");
}

struct TransmissionCase {
  const char *name;
  // The status read at which the camera first reports that it is on; with 0 it never does.
  int on_at_read;
  // What the request to switch transmission on returns, independent of what later reads say.
  dc1394error_t request;
  const char *error;  // "": the stream plays
};

class Transmission : public Dc1394Src, public ::testing::WithParamInterface<TransmissionCase> {};

TEST_P(Transmission, IsPolledUntilOn) {
  standin::script().transmission_on_at_read = GetParam().on_at_read;
  standin::script().transmission_on_result = GetParam().request;
  pmf::test::CapturePipeline pipeline("dc1394src num-buffers=1");
  EXPECT_EQ(play(pipeline), GetParam().error);
}

// "third_poll" reads off twice and then on, so the source has to ask again. "refused" would read
// on at once, so its error can only come from the failed request. Both failures end in the same
// text.
INSTANTIATE_TEST_SUITE_P(
    Table, Transmission,
    ::testing::Values(
        TransmissionCase{"third_poll", 3, DC1394_SUCCESS, ""},
        TransmissionCase{"never", 0, DC1394_SUCCESS, "Camera doesn't seem to want to turn on!"},
        TransmissionCase{"refused", 1, DC1394_FAILURE, "Camera doesn't seem to want to turn on!"}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

struct SetupCase {
  const char *name;
  // Results handed to the capture set-up calls in order; with an empty list the set-up succeeds.
  std::vector<dc1394error_t> setups;
  dc1394error_t release;
  // How many times bandwidth is expected to be released.
  int releases;
  const char *error;
};

class CaptureSetup : public Dc1394Src, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(CaptureSetup, RetriesOnceAfterFreeingBandwidth) {
  standin::script().capture_setups = GetParam().setups;
  standin::script().release_result = GetParam().release;
  pmf::test::CapturePipeline pipeline("dc1394src num-buffers=1");
  // Any failure of the set-up is posted first as it is.
  EXPECT_EQ(play(pipeline), GetParam().error);
  // Three of the cases end in the same error text, and the count is what tells them apart: lack of
  // bandwidth causes one release, while any other failure causes none.
  EXPECT_EQ(standin::script().releases, GetParam().releases);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptureSetup,
    ::testing::Values(
        SetupCase{"fine", {}, DC1394_SUCCESS, 0, ""},
        SetupCase{
            "no_bandwidth", {DC1394_NO_BANDWIDTH}, DC1394_SUCCESS, 1, "Error setting capture mode"},
        SetupCase{"cleanup_fails",
                  {DC1394_NO_BANDWIDTH},
                  DC1394_FAILURE,
                  1,
                  "Error setting capture mode"},
        SetupCase{"other", {DC1394_FAILURE}, DC1394_SUCCESS, 0, "Error setting capture mode"}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(Dc1394Src, ReportsLatencyInFramesWhileOpen) {
  PmfQuery *query = pmf_query_new_latency();
  // src_ is still in NULL with no camera open, so it has no frame rate to work out a latency from.
  // The query object is used again below.
  EXPECT_FALSE(pmf_element_query(src_, query));
  // There is no num-buffers here, so the stream keeps running while it is queried and ends only at
  // the change to NULL below.
  pmf::test::CapturePipeline pipeline(
      "dc1394src name=src buffer-size=4 ! video/x-raw-yuv, framerate=15/2");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  // The state change may still be under way when set_state returns, so the test waits for it
  // before asking.
  pmf_element_get_state(pipeline.pipeline(), nullptr, nullptr, pmf::test::bound(5 * PMF_SECOND));
  ASSERT_TRUE(pmf_element_query(pipeline.element("src"), query));
  gboolean live = FALSE;
  PmfClockTime min = 0, max = 0;
  pmf_query_parse_latency(query, &live, &min, &max);
  EXPECT_TRUE(live);
  // At least one frame of 2/15 s must pass before a picture is there; at most all four buffers are
  // waiting, which makes 4 * 133333333 = 533333332 ns.
  EXPECT_EQ(min, 133333333u);
  EXPECT_EQ(max, 4u * 133333333u);
  pmf_query_unref(query);
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST_F(Dc1394Src, AFailedDequeueEndsTheStream) {
  // Set before the pipeline starts, so the first frame already fails and the error arrives instead
  // of the end of stream that num-buffers=1 would give.
  standin::script().dequeue_error = DC1394_FAILURE;
  pmf::test::CapturePipeline pipeline("dc1394src num-buffers=1");
  EXPECT_EQ(play(pipeline), "failed to dequeue frame");
}

}  // namespace
}  // namespace pmf::dc1394::test
