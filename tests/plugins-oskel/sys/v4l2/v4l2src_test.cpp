// v4l2src as the video4linux2 module registers it, on simulated devices: raw and MJPEG clips
// made by ffmpeg come out byte for byte, frame by frame and in order, with the negotiated caps;
// the probed sizes in the caps; buffers held downstream outliving the pool; decimation,
// latency, read() capture, errors while capturing, a fast stop while no frame comes, and the
// tuner, colour-balance and property interfaces on the device.
#include <gtest/gtest.h>
#include <pmf/controller/pmfcontroller.h>
#include <pmf/controller/pmfinterpolationcontrolsource.h>
#include <pmf/interfaces/colorbalance.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/tuner.h>
#include <pmf/interfaces/videoorientation.h>
#include <pmf/interfaces/xoverlay.h>
#include <pmf/pmf.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"
#include "tests/support/pmf_v4l2_sim.h"

namespace pmf::v4l2::test {
namespace {

using pmf::test::SimV4l2Device;
using Frames = std::vector<std::vector<std::uint8_t>>;

constexpr const char *kVideo = "/dev/pmf-sim-video1";

// |f| must have at least four characters; the first becomes the lowest byte of the code.
std::uint32_t fourcc(const char *f) {
  return v4l2_fourcc(f[0], f[1], f[2], f[3]);
}

// |count| frames of ffmpeg's test picture at |width|x|height| in |pix_fmt| ("mjpeg": JPEG
// images), one per frame.
Frames clip(const char *pix_fmt, int width, int height, int count) {
  // The two kinds of output are split differently: JPEG images vary in length and are cut at their
  // markers, raw frames are of equal size and are cut by count.
  const bool jpeg = std::string(pix_fmt) == "mjpeg";
  gchar *ffmpeg = g_find_program_in_path("ffmpeg");
  if (!ffmpeg) {
    // Fatal assertions need a function that returns void, so the failure is recorded and an empty
    // clip returned; callers that go on to index the frames must have ffmpeg.
    ADD_FAILURE() << "no ffmpeg";
    return {};
  }
  std::vector<std::string> argv = {
      ffmpeg,
      "-v",
      "error",
      "-f",
      "lavfi",
      "-i",
      "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=30",
      "-frames:v",
      std::to_string(count)};
  // The final "-" sends the pictures to standard output, where run_program() collects them.
  if (jpeg)
    argv.insert(argv.end(), {"-c:v", "mjpeg", "-f", "mjpeg", "-"});
  else
    argv.insert(argv.end(), {"-pix_fmt", pix_fmt, "-f", "rawvideo", "-"});
  // argv holds its own copy of the path, so the string can be freed before the program runs.
  g_free(ffmpeg);
  const auto run = pmf::test::run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  Frames frames;
  const std::string &out = run.out;
  if (jpeg) {
    // Each image starts with its start-of-image marker; entropy-coded data never holds one.
    std::size_t start = 0;
    while (start < out.size()) {
      // The search starts behind the marker of the current image. Starting at |start| would find
      // that same marker again and the loop would never move on.
      std::size_t next = out.find("\xff\xd8\xff", start + 3);
      if (next == std::string::npos)
        next = out.size();
      frames.emplace_back(out.begin() + start, out.begin() + next);
      start = next;
    }
  } else {
    // Four YUYV frames of 320x240 make 614400 bytes, so each is 153600 bytes long. |count| must
    // not be 0.
    const std::size_t size = out.size() / count;
    for (int i = 0; i < count; i++)
      frames.emplace_back(out.begin() + i * size, out.begin() + (i + 1) * size);
  }
  EXPECT_EQ(frames.size(), std::size_t(count));
  return frames;
}

SimV4l2Device::Setup camera_with(Frames frames, const char *f, std::uint32_t width,
                                 std::uint32_t height) {
  auto setup = SimV4l2Device::camera();
  setup.path = kVideo;
  SimV4l2Device::Format format{fourcc(f), f};
  // Intervals are fractions of a second, so {1, 30} means 30 frames per second. The size asked for
  // offers 30 and 15, and the doubled size gives caps negotiation a second choice.
  format.sizes = {{width, height, {V4L2_FRMIVAL_TYPE_DISCRETE, {{1, 30}, {1, 15}}}},
                  {width * 2, height * 2, {V4L2_FRMIVAL_TYPE_DISCRETE, {{1, 30}}}}};
  setup.formats = {format};
  setup.frames = std::move(frames);
  // Frames come every 2 ms so the tests finish quickly; the rate in the caps still comes from the
  // intervals above.
  setup.frame_period = std::chrono::milliseconds(2);
  return setup;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes expected from |count| captured frames. The device starts over after its last frame, so
// 10 frames from a clip of 4 are 0, 1, 2, 3, 0, 1, 2, 3, 0, 1. |frames| must not be empty, because
// its size is the divisor.
std::string joined(const Frames &frames, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; i++)
    out.append(frames[i % frames.size()].begin(), frames[i % frames.size()].end());
  return out;
}

std::string pad_caps(PmfElement *element) {
  PmfPad *pad = pmf_element_get_static_pad(element, "src");
  // Null when nothing has been negotiated; the function then returns an empty string, and a
  // caller's search for a field fails with a readable message.
  PmfCaps *caps = pmf_pad_get_negotiated_caps(pad);
  gchar *text = caps ? pmf_caps_to_string(caps) : g_strdup("");
  std::string out(text);
  g_free(text);
  if (caps)
    pmf_caps_unref(caps);
  pmf_object_unref(pad);
  return out;
}

TEST(V4l2Src, Registered) {
  pmf::test::expect_factory("v4l2src", PMF_RANK_PRIMARY, "video4linux2");
  pmf::test::expect_factory("v4l2radio", PMF_RANK_NONE, "video4linux2");
}

// One row of the table: the same picture layout under the names that ffmpeg, the device and the
// caps use for it, and whether the source copies each frame or hands out its mapped buffer.
struct ClipCase {
  const char *name;
  const char *pix_fmt;  // ffmpeg's
  const char *fourcc;   // the device's
  int width, height;
  const char *caps;  // the filter before the sink
  bool always_copy;
};

class Clips : public ::testing::TestWithParam<ClipCase> {};

TEST_P(Clips, ComeOutByteForByteInOrder) {
  const ClipCase &c = GetParam();
  const Frames frames = clip(c.pix_fmt, c.width, c.height, 4);
  ASSERT_EQ(frames.size(), 4u);
  auto device = std::make_shared<SimV4l2Device>(
      camera_with(frames, c.fourcc, std::uint32_t(c.width), std::uint32_t(c.height)));
  pmf::test::devsim::Attachment attached(kVideo, device);
  pmf::test::TempDir dir;
  const std::string out = dir.path("out");
  {
    // The block ends the pipeline before the file is read and the leak counters are checked, since
    // a live pipeline may still hold buffers and the open device.
    pmf::test::LaunchPipeline pipeline(std::string("v4l2src name=src num-buffers=10 device=") +
                                       kVideo +
                                       " always-copy=" + (c.always_copy ? "true" : "false") +
                                       " ! " + c.caps + " ! filesink name=sink location=" + out);
    EXPECT_EQ(pipeline.play_to_end(), "");
    // Read after the stream has ended but before the pipeline goes to NULL, while the pad still
    // has its caps.
    const std::string caps = pad_caps(pipeline.element("src"));
    EXPECT_NE(caps.find("width=(int)" + std::to_string(c.width)), std::string::npos) << caps;
    EXPECT_NE(caps.find("height=(int)" + std::to_string(c.height)), std::string::npos) << caps;
    EXPECT_NE(caps.find("framerate=(fraction)30/1"), std::string::npos) << caps;
  }
  EXPECT_EQ(device->format().pixelformat, fourcc(c.fourcc));
  EXPECT_EQ(device->format().width, std::uint32_t(c.width));
  const std::string written = read_file(out);
  // The size is compared first to give a short message for a missing or extra frame. The contents
  // go through EXPECT_TRUE so that a mismatch does not print whole clips.
  EXPECT_EQ(written.size(), joined(frames, 10).size());
  EXPECT_TRUE(written == joined(frames, 10));
  // With the pipeline gone, neither the device's descriptor nor a mapped buffer may remain.
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
  EXPECT_EQ(pmf::test::devsim::open_mappings(), 0u);
}

// In each pair of raw cases the larger size is copied and the smaller one is handed out as mapped,
// so both ways are compared byte for byte for packed and for planar pictures.
INSTANTIATE_TEST_SUITE_P(
    Table, Clips,
    ::testing::Values(
        ClipCase{"yuy2_320", "yuyv422", "YUYV", 320, 240,
                 "video/x-raw-yuv, format=(fourcc)YUY2, width=320, height=240", true},
        ClipCase{"yuy2_176_mapped", "yuyv422", "YUYV", 176, 144,
                 "video/x-raw-yuv, format=(fourcc)YUY2, width=176, height=144", false},
        ClipCase{"i420_320", "yuv420p", "YU12", 320, 240,
                 "video/x-raw-yuv, format=(fourcc)I420, width=320, height=240", true},
        ClipCase{"i420_176", "yuv420p", "YU12", 176, 144,
                 "video/x-raw-yuv, format=(fourcc)I420, width=176, height=144", false},
        ClipCase{"mjpeg", "mjpeg", "MJPG", 320, 240, "image/jpeg, width=320, height=240", true}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

// An element of the module at READY on a device of |setup|.
class AtReady {
 public:
  // |properties| is the text of a value for the "norm" property and is left alone when empty. It
  // is set before the step to READY, which opens the device; a failure there is kept for ready()
  // because a constructor cannot use a fatal assertion.
  explicit AtReady(SimV4l2Device::Setup setup, const char *properties = "")
      : device_(std::make_shared<SimV4l2Device>(std::move(setup))), attached_(kVideo, device_) {
    element_ = pmf_element_factory_make("v4l2src", NULL);
    pmf_object_ref_sink(element_);
    g_object_set(element_, "device", kVideo, NULL);
    if (*properties)
      pmf_util_set_object_arg(G_OBJECT(element_), "norm", properties);
    ready_ = pmf_element_set_state(element_, PMF_STATE_READY) == PMF_STATE_CHANGE_SUCCESS;
  }
  ~AtReady() {
    // The destructor body runs before the members are destroyed, so the element closes the device
    // while it is still attached.
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_object_unref(element_);
  }
  bool ready() const { return ready_; }
  PmfElement *element() const { return element_; }
  SimV4l2Device &device() const { return *device_; }
  std::string caps() const {
    PmfPad *pad = pmf_element_get_static_pad(element_, "src");
    // Asks for what the pad could produce on the open device; pad_caps() above reads what was
    // agreed for a running stream.
    PmfCaps *caps = pmf_pad_get_caps(pad);
    gchar *text = pmf_caps_to_string(caps);
    std::string out(text);
    g_free(text);
    pmf_caps_unref(caps);
    pmf_object_unref(pad);
    return out;
  }

 private:
  // Declared before attached_, which is built from it: members are initialised in this order and
  // destroyed in reverse.
  std::shared_ptr<SimV4l2Device> device_;
  pmf::test::devsim::Attachment attached_;
  PmfElement *element_ = nullptr;
  bool ready_ = false;
};

TEST(V4l2Src, CapsHoldDiscreteStepwiseAndContinuousSizes) {
  auto setup = SimV4l2Device::camera();
  setup.path = kVideo;
  SimV4l2Device::Format stepwise{fourcc("UYVY"), "UYVY"};
  stepwise.sizes_type = V4L2_FRMSIZE_TYPE_STEPWISE;
  // Minimum, maximum and step of the width, then the same for the height. The steps lead from
  // 100x50 to 300x150, and the test looks for both ends as fixed sizes.
  stepwise.range = {100, 300, 100, 50, 150, 50};
  stepwise.range_intervals = {V4L2_FRMIVAL_TYPE_DISCRETE, {{1, 25}}};
  SimV4l2Device::Format continuous{fourcc("GREY"), "GREY"};
  continuous.sizes_type = V4L2_FRMSIZE_TYPE_CONTINUOUS;
  continuous.range = {16, 1024, 1, 16, 768, 1};
  // The shortest interval, 1/60 s, is the highest rate, so the ends change places in the caps:
  // 1/60 to 1/5 becomes the range 5/1 to 60/1.
  continuous.range_intervals = {V4L2_FRMIVAL_TYPE_CONTINUOUS, {}, {1, 60}, {1, 5}, {}};
  setup.formats.push_back(stepwise);
  setup.formats.push_back(continuous);
  AtReady src(setup);
  ASSERT_TRUE(src.ready());
  const std::string caps = src.caps();
  // A continuous range stays a range in the caps, while the stepwise sizes appear as separate
  // numbers.
  for (const char *part :
       {"format=(fourcc)YUY2, width=(int)640, height=(int)480",
        "format=(fourcc)UYVY, width=(int)300, height=(int)150",
        "format=(fourcc)UYVY, width=(int)100, height=(int)50", "image/jpeg, width=(int)640",
        "video/x-raw-gray, bpp=(int)8, width=(int)[ 16, 1024 ], height=(int)[ 16, 768 ]",
        "framerate=(fraction)[ 5/1, 60/1 ]"})
    EXPECT_NE(caps.find(part), std::string::npos) << part << " in " << caps;
}

TEST(V4l2Src, TemplateCapsWhileClosed) {
  PmfElement *src = pmf_element_factory_make("v4l2src", NULL);
  pmf_object_ref_sink(src);
  PmfPad *pad = pmf_element_get_static_pad(src, "src");
  PmfCaps *caps = pmf_pad_get_caps(pad);
  // The number of structures in the pad template. The count is exact, so a format added to or
  // removed from the template has to be followed here.
  EXPECT_EQ(pmf_caps_get_size(caps), 31u);
  pmf_caps_unref(caps);
  pmf_object_unref(pad);
  gchar *device = nullptr;
  g_object_get(src, "device", &device, NULL);
  EXPECT_STREQ(device, "/dev/video0");
  g_free(device);
  // No interface works while the device is closed.
  EXPECT_FALSE(pmf_implements_interface_check(src, PMF_TYPE_TUNER));
  pmf_object_unref(src);
}

TEST(V4l2Src, BuffersHeldDownstreamOutliveThePool) {
  // Each frame is filled with one value, 7 or 9, so that a buffer overwritten by another frame
  // would be noticed.
  const Frames frames = {std::vector<std::uint8_t>(320 * 240 * 2, 7),
                         std::vector<std::uint8_t>(320 * 240 * 2, 9)};
  auto device = std::make_shared<SimV4l2Device>(camera_with(frames, "YUYV", 320, 240));
  pmf::test::devsim::Attachment attached(kVideo, device);
  // The buffers as they leave the source, held here only.
  std::vector<PmfBuffer *> kept;
  {
    // With always-copy=false the buffers that go downstream are the device's mapped memory, not
    // copies; this is what makes their lifetime matter.
    pmf::test::LaunchPipeline pipeline(
        std::string("v4l2src name=src num-buffers=2 queue-size=4 always-copy=false device=") +
        kVideo + " ! fakesink name=sink");
    PmfPad *pad = pmf_element_get_static_pad(pipeline.element("src"), "src");
    pmf_pad_add_buffer_probe(
        pad, G_CALLBACK(+[](PmfPad *, PmfBuffer *buffer, gpointer data) {
          // The extra reference keeps the buffer alive after the sink has dropped its own, and
          // returning TRUE lets the buffer travel on.
          static_cast<std::vector<PmfBuffer *> *>(data)->push_back(pmf_buffer_ref(buffer));
          return TRUE;
        }),
        &kept);
    pmf_object_unref(pad);
    EXPECT_EQ(pipeline.play_to_end(), "");
    // Stopping completely while the references are still held is the case under test: it must
    // succeed without waiting for the two buffers.
    ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  }
  ASSERT_EQ(kept.size(), 2u);
  // The pool is gone with the stream; the two buffers still hold their mappings.
  EXPECT_EQ(pmf::test::devsim::open_mappings(), 2u);
  // Reading the data shows that the memory is still mapped and still holds the right frames.
  EXPECT_EQ(PMF_BUFFER_DATA(kept[0])[0], 7);
  EXPECT_EQ(PMF_BUFFER_DATA(kept[1])[100], 9);
  EXPECT_EQ(PMF_BUFFER_OFFSET(kept[1]), 1u);
  // Dropping the last reference has to unmap each buffer, although the stream that made it ended
  // long before.
  for (PmfBuffer *buffer : kept)
    pmf_buffer_unref(buffer);
  EXPECT_EQ(pmf::test::devsim::open_mappings(), 0u);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

TEST(V4l2Src, DecimateKeepsOneFrameInN) {
  Frames frames;
  // Frame i is filled with the byte i, so the first byte of a buffer tells which frame it came
  // from.
  for (std::uint8_t i = 0; i < 6; i++)
    frames.emplace_back(320 * 240 * 2, i);
  auto device = std::make_shared<SimV4l2Device>(camera_with(frames, "YUYV", 320, 240));
  pmf::test::devsim::Attachment attached(kVideo, device);
  pmf::test::CapturePipeline pipeline(std::string("v4l2src num-buffers=3 decimate=3 device=") +
                                      kVideo);
  EXPECT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 3u);
  for (std::size_t i = 0; i < 3; i++) {
    // The last frame of each group of three is kept: captures 2, 5 and 8, where 8 is frame 2 of
    // the clip again because the clip has 6.
    EXPECT_EQ(PMF_BUFFER_DATA(buffers[i].get())[0], (3 * i + 2) % 6) << i;
    // Offsets count the buffers delivered, 0, 1, 2, not the frames captured.
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffers[i].get()), i);
    // The duration remains that of one captured frame and is not stretched over the frames left
    // out.
    EXPECT_EQ(PMF_BUFFER_DURATION(buffers[i].get()), PMF_SECOND / 30);
  }
}

// A controlled property takes, before each frame is taken, the value its timeline gives at
// that frame's time (frame n at n frame durations), so that frame n is taken with the n-th
// setting; a picture control set while the device is closed is kept and set when it opens.
TEST(V4l2Src, ControlsFollowTheTimelineFrameByFrameAndKeepValuesSetWhileClosed) {
  // The controller library has to be initialised before a controller is made.
  pmf_controller_init(nullptr, nullptr);
  Frames frames;
  for (std::uint8_t i = 0; i < 4; i++)
    frames.emplace_back(320 * 240 * 2, i);
  auto device = std::make_shared<SimV4l2Device>(camera_with(frames, "YUYV", 320, 240));
  pmf::test::devsim::Attachment attached(kVideo, device);
  // The queue size of 1 matters: with more buffers queued, the device could fill later frames
  // before the settings meant for them had been made. The filter fixes the rate on which the
  // timeline's points are based.
  pmf::test::CapturePipeline pipeline(
      std::string("v4l2src name=camera num-buffers=4 queue-size=1 device=") + kVideo +
      " ! video/x-raw-yuv,framerate=(fraction)30/1");
  PmfElement *src = pipeline.element("camera");
  // The device is still closed, so the element can only remember the value. It reads back at once
  // and must be on the device from the first frame on.
  g_object_set(src, "contrast", 77, nullptr);
  gint contrast = 0;
  g_object_get(src, "contrast", &contrast, nullptr);
  EXPECT_EQ(contrast, 77);
  PmfController *controller = pmf_controller_new(G_OBJECT(src), "brightness", nullptr);
  ASSERT_NE(controller, nullptr);
  PmfInterpolationControlSource *timeline = pmf_interpolation_control_source_new();
  pmf_controller_set_control_source(controller, "brightness", PMF_CONTROL_SOURCE(timeline));
  g_object_unref(timeline);  // the controller keeps it
  // Without interpolation a value holds until the next point. A blend between 200 and 10 would
  // hide whether a frame got exactly its own setting.
  pmf_interpolation_control_source_set_interpolation_mode(timeline, PMF_INTERPOLATE_NONE);
  const gint settings[] = {200, 10, 150, 60};
  for (int n = 0; n < 4; n++) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_INT);
    g_value_set_int(&value, settings[n]);
    // Point n lies at n frame durations, computed with the same integer division as the frame
    // duration, so it falls on the time of frame n.
    pmf_interpolation_control_source_set(timeline, n * (PMF_SECOND / 30), &value);
    g_value_unset(&value);
  }

  EXPECT_EQ(pipeline.play_to_end(), "");
  // The device's record of its control values at each frame taken; reading the controls afterwards
  // would show just the last setting.
  const auto taken = device->frame_controls();
  ASSERT_EQ(taken.size(), 4u);
  for (int n = 0; n < 4; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(taken[n].at(V4L2_CID_BRIGHTNESS), settings[n]);
    EXPECT_EQ(taken[n].at(V4L2_CID_CONTRAST), 77);
  }
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  g_object_unref(controller);
}

TEST(V4l2Src, ReadsFramesWhenTheDeviceCannotStream) {
  const Frames frames = clip("yuyv422", 320, 240, 3);
  auto setup = camera_with(frames, "YUYV", 320, 240);
  // Assigned, not added, so the streaming capability is missing and read() is the one way left to
  // get frames.
  setup.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;
  auto device = std::make_shared<SimV4l2Device>(setup);
  pmf::test::devsim::Attachment attached(kVideo, device);
  pmf::test::CapturePipeline pipeline(std::string("v4l2src num-buffers=5 device=") + kVideo);
  EXPECT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 5u);
  for (std::size_t i = 0; i < 5; i++)
    EXPECT_TRUE(
        std::equal(frames[i % 3].begin(), frames[i % 3].end(), PMF_BUFFER_DATA(buffers[i].get())));
  // The source must not even ask for streaming buffers on such a device.
  EXPECT_EQ(device->requests(VIDIOC_REQBUFS), 0u);
}

TEST(V4l2Src, AFailingDequeueEndsTheStreamWithAnError) {
  const Frames frames = {std::vector<std::uint8_t>(320 * 240 * 2, 1)};
  auto device = std::make_shared<SimV4l2Device>(camera_with(frames, "YUYV", 320, 240));
  // Arranged before the pipeline exists: opening and starting must work, and the first attempt to
  // take a frame back fails.
  device->fail(VIDIOC_DQBUF, EINVAL, false);
  pmf::test::devsim::Attachment attached(kVideo, device);
  pmf::test::CapturePipeline pipeline(std::string("v4l2src num-buffers=3 device=") + kVideo);
  const std::string error = pipeline.play_to_end();
  // rfind() with position 0 matches at the very beginning only, so the message must start with
  // this text but may carry more detail after it.
  EXPECT_EQ(error.rfind(
                std::string("Failed trying to get video frames from device '") + kVideo + "'.", 0),
            0u)
      << error;
}

TEST(V4l2Src, StopsAtOnceWhileNoFrameComes) {
  auto setup = camera_with({std::vector<std::uint8_t>(320 * 240 * 2)}, "YUYV", 320, 240);
  // No frame is due within the life of the test, so the source stays waiting for one.
  setup.frame_period = std::chrono::hours(48);
  auto device = std::make_shared<SimV4l2Device>(setup);
  pmf::test::devsim::Attachment attached(kVideo, device);
  pmf::test::CapturePipeline pipeline(std::string("v4l2src device=") + kVideo);
  // A live source may answer with a result other than plain success, so the test rules out failure
  // and nothing else.
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  // Waits until capture has really begun. Without it the stop could arrive during start-up and
  // never meet a waiting source.
  EXPECT_TRUE(pmf::test::eventually([&] { return device->streaming(); }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  // The stop has to interrupt the wait for a frame; the steady clock keeps changes of the system
  // time out of the measurement.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(device->streaming());
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST(V4l2Src, ReportsItsLatencyInFrames) {
  auto setup = camera_with({std::vector<std::uint8_t>(320 * 240 * 2)}, "YUYV", 320, 240);
  auto device = std::make_shared<SimV4l2Device>(setup);
  pmf::test::devsim::Attachment attached(kVideo, device);
  pmf::test::CapturePipeline pipeline(std::string("v4l2src name=src queue-size=3 device=") +
                                      kVideo);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  // The state change may still be in progress, and the latency depends on the negotiated frame
  // rate, so the query waits until the change has settled.
  pmf_element_get_state(pipeline.pipeline(), nullptr, nullptr, pmf::test::bound(5 * PMF_SECOND));
  PmfQuery *query = pmf_query_new_latency();
  ASSERT_TRUE(pmf_element_query(pipeline.element("src"), query));
  gboolean live = FALSE;
  PmfClockTime min = 0, max = 0;
  pmf_query_parse_latency(query, &live, &min, &max);
  EXPECT_TRUE(live);
  // At 30 frames per second the minimum is one frame, and the maximum is the queue size of 3 times
  // that.
  EXPECT_EQ(min, PMF_SECOND / 30);
  EXPECT_EQ(max, 3 * (PMF_SECOND / 30));
  pmf_query_unref(query);
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST(V4l2Src, InterfacesDriveTheDevice) {
  auto setup = SimV4l2Device::camera();
  setup.path = kVideo;
  setup.capabilities |= V4L2_CAP_TUNER;
  // The inputs are numbered by position: "Composite" is 0 and "Television", which uses the tuner,
  // is 1. The checks on input() below rely on this order.
  setup.inputs = {{"Composite"}, {"Television", V4L2_INPUT_TYPE_TUNER, 0, 0}};
  setup.tuners = {{"TV", V4L2_TUNER_ANALOG_TV, 0, 0, 100000}};
  setup.standards = {{V4L2_STD_PAL_BG, "PAL-BG", 1, 25}, {V4L2_STD_NTSC_M, "NTSC-M", 1001, 30000}};
  setup.current_standard = V4L2_STD_PAL_BG;
  auto device = std::make_shared<SimV4l2Device>(setup);
  pmf::test::devsim::Attachment attached(kVideo, device);
  PmfElement *src = pmf_element_factory_make("v4l2src", NULL);
  pmf_object_ref_sink(src);
  // The frequency is passed as unsigned long because a variadic call does not convert it; an
  // argument of the wrong width would be misread.
  g_object_set(src, "device", kVideo, "input", "Television", "frequency", 100000000ul, NULL);
  // The norm is given by its name and turned into the property's own value type.
  pmf_util_set_object_arg(G_OBJECT(src), "norm", "NTSC-M");
  ASSERT_EQ(pmf_element_set_state(src, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  // The stored norm, input and frequency were applied at start.
  EXPECT_EQ(device->standard(), V4L2_STD_NTSC_M);
  EXPECT_EQ(device->input(), 1);
  // This tuner counts in units of 62.5 kHz, so 100000000 Hz / 62500 Hz = 1600. The radio's tests
  // use units of 62.5 Hz.
  EXPECT_EQ(device->frequency(0), 1600u);

  // These checks are made while the device is open; the closed element reports the tuner as not
  // available.
  for (GType iface :
       {PMF_TYPE_TUNER, PMF_TYPE_COLOR_BALANCE, PMF_TYPE_VIDEO_ORIENTATION, PMF_TYPE_X_OVERLAY})
    EXPECT_TRUE(pmf_implements_interface_check(src, iface)) << g_type_name(iface);
  PmfTuner *tuner = PMF_TUNER(src);
  PmfTunerChannel *composite = pmf_tuner_find_channel_by_name(tuner, "Composite");
  ASSERT_NE(composite, nullptr);
  // Choosing a channel switches the device's input, and the "input" property has to follow it.
  pmf_tuner_set_channel(tuner, composite);
  EXPECT_EQ(device->input(), 0);
  gchar *input = nullptr;
  g_object_get(src, "input", &input, NULL);
  EXPECT_STREQ(input, "Composite");
  g_free(input);
  pmf_tuner_set_norm(tuner, pmf_tuner_find_norm_by_name(tuner, "PAL-BG"));
  EXPECT_EQ(device->standard(), V4L2_STD_PAL_BG);

  PmfColorBalance *balance = PMF_COLOR_BALANCE(src);
  const GList *channels = pmf_color_balance_list_channels(balance);
  ASSERT_EQ(g_list_length(const_cast<GList *>(channels)), 2u);
  // The camera's second balance channel; the length check above guarantees that |next| exists.
  auto *contrast = PMF_COLOR_BALANCE_CHANNEL(channels->next->data);
  EXPECT_STREQ(contrast->label, "Contrast");
  pmf_color_balance_set_value(balance, contrast, 99);
  EXPECT_EQ(device->control(V4L2_CID_CONTRAST), 99);
  EXPECT_EQ(pmf_color_balance_get_value(balance, contrast), 99);

  // Success alone would not prove that the control was written, so the device is asked for the
  // value as well.
  EXPECT_TRUE(pmf_video_orientation_set_hflip(PMF_VIDEO_ORIENTATION(src), TRUE));
  EXPECT_EQ(device->control(V4L2_CID_HFLIP), 1);

  pmf_element_set_state(src, PMF_STATE_NULL);
  // Closed again: the stored settings are kept for the next start.
  gint norm = 0;
  // The property gives back NTSC-M, set before the start. PAL-BG, chosen through the tuner while
  // the device was open, does not replace it.
  g_object_get(src, "norm", &norm, NULL);
  EXPECT_EQ(norm, gint(V4L2_STD_NTSC_M));
  pmf_object_unref(src);
}

}  // namespace
}  // namespace pmf::v4l2::test
