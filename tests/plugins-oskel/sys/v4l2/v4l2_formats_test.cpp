// V4L2 formats and caps, frame-size and interval probing and setting the format, on simulated
// devices: the format list's order, caps to pixel formats and frame sizes, the template caps,
// discrete, stepwise and continuous sizes and intervals, the probing fallback, and the errors
// of setting a format.
#include <gtest/gtest.h>

#include "plugins-oskel/sys/v4l2/v4l2_calls.h"
#include "tests/plugins-oskel/sys/v4l2/v4l2_fixture.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::v4l2::test {
namespace {

using Formats = V4l2Device;
using Format = SimV4l2Device::Format;

// Turns a format list into readable codes so that a test can compare the whole order at once. The
// list and its v4l2_fmtdesc entries stay the caller's; nothing is freed here.
std::vector<std::string> fourccs(GSList *list) {
  std::vector<std::string> out;
  for (GSList *l = list; l; l = l->next) {
    const guint32 f = static_cast<struct v4l2_fmtdesc *>(l->data)->pixelformat;
    // v4l2_fourcc puts the first character in the lowest byte, so the bytes are taken from low to
    // high, and each char() keeps only the low eight bits of its shift.
    out.push_back({char(f), char(f >> 8), char(f >> 16), char(f >> 24)});
  }
  return out;
}

// Copies the text into a std::string so that the allocated one can be freed at once. The caps keep
// their reference.
std::string caps_text(PmfCaps *caps) {
  gchar *text = pmf_caps_to_string(caps);
  std::string out(text);
  g_free(text);
  return out;
}

// Leaves sizes_type as Format sets it by default; the tests of ranges or of missing size
// enumeration fill in a Format by hand instead.
Format discrete(const char *f, std::vector<SimV4l2Device::Size> sizes, bool emulated = false) {
  Format format{fourcc(f), f, emulated};
  format.sizes = std::move(sizes);
  return format;
}

// V4L2 gives intervals in seconds per frame, the inverse of a caps framerate: {1, 30} here is
// expected as 30/1 in the probed caps.
SimV4l2Device::Intervals rates(std::vector<v4l2_fract> intervals) {
  return {V4L2_FRMIVAL_TYPE_DISCRETE, std::move(intervals)};
}

// The device lists YUYV (emulated), NV12, MJPG, NV21. MJPG has the highest rank, the emulated YUYV
// falls to the end, and NV12 and NV21, listed in that order, come out reversed.
TEST_F(Formats, NativeFormatsOutrankEmulatedOnesAndLaterEqualsComeFirst) {
  auto setup = SimV4l2Device::camera();
  setup.formats = {discrete("YUYV", {{320, 240, rates({{1, 30}})}}, true),
                   discrete("NV12", {{320, 240, rates({{1, 30}})}}),
                   discrete("MJPG", {{320, 240, rates({{1, 30}})}}),
                   discrete("NV21", {{320, 240, rates({{1, 30}})}})};
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  EXPECT_EQ(fourccs(pmf_v4l2_object_get_format_list(object())),
            (std::vector<std::string>{"MJPG", "NV21", "NV12", "YUYV"}));
  // The cast takes the list's head to be MJPG, which holds only because the order was checked just
  // above.
  const auto *mjpg = static_cast<struct v4l2_fmtdesc *>(object()->formats->data);
  EXPECT_EQ(pmf_v4l2_object_format_get_rank(mjpg), 500u * 32768);
  // The device has no JPEG entry, so asking for JPEG finds the MJPG one. Comparing pointers shows
  // that the answer is the list's own entry and not a copy.
  EXPECT_EQ(pmf_v4l2_object_get_format_from_fourcc(object(), V4L2_PIX_FMT_JPEG), mjpg);
}

TEST_F(Formats, AFailedEnumerationKeepsWhatWasFound) {
  SimV4l2Device &device = attach(SimV4l2Device::camera());
  ASSERT_TRUE(pmf_v4l2_open(object()));
  // Set after the open, so that the open succeeds and the list's own enumeration meets the error.
  // Nothing was found by then, so the list is null, and exactly one error is posted.
  device.fail(VIDIOC_ENUM_FMT, EIO, false);
  EXPECT_EQ(pmf_v4l2_object_get_format_list(object()), nullptr);
  const Posted p = one_posted();
  EXPECT_EQ(p.code, PMF_RESOURCE_ERROR_SETTINGS);
  EXPECT_EQ(p.text, std::string("Failed to enumerate possible video formats device '") + kVideo +
                        "' can work with");
}

TEST(FormatTable, TemplateCapsHoldEveryFormatWithCaps) {
  PmfCaps *all = pmf_v4l2_object_get_all_caps();
  EXPECT_EQ(pmf_caps_get_size(all), 31u);
  PmfCaps *mpegts = pmf_caps_from_string("video/mpegts");
  EXPECT_TRUE(pmf_caps_can_intersect(all, mpegts));
  pmf_caps_unref(mpegts);
  // Tries the edges of the template ranges: width 32768, height 1 and a rate of 100/1 must all
  // still be accepted.
  PmfCaps *yuy2 = pmf_caps_from_string(
      "video/x-raw-yuv, format=(fourcc)YUY2, width=(int)32768, height=(int)1, "
      "framerate=(fraction)100/1");
  EXPECT_TRUE(pmf_caps_can_intersect(all, yuy2));
  pmf_caps_unref(yuy2);
  pmf_caps_unref(all);
  // These codes give a null structure, just as the unknown ZZZZ does below, so a caller has to
  // check the result before building caps from it.
  for (const char *none : {"YYUV", "HI24", "WNVA"}) {
    EXPECT_EQ(pmf_v4l2_object_v4l2fourcc_to_structure(fourcc(none)), nullptr) << none;
  }
  PmfStructure *unknown = pmf_v4l2_object_v4l2fourcc_to_structure(fourcc("ZZZZ"));
  EXPECT_EQ(unknown, nullptr);
}

// One row of the caps table. A size of 0 means that the call succeeds but gives no frame size; for
// a refused row the size isn't looked at.
struct CapsInfoCase {
  const char *caps;
  const char *fourcc;  // nullptr: refused
  guint size;
};

class CapsInfo : public V4l2Device, public ::testing::WithParamInterface<CapsInfoCase> {};

TEST_P(CapsInfo, GivesThePixelFormatAndFrameSize) {
  auto setup = SimV4l2Device::camera();
  // Added so that the I420 row finds a format the device offers, which exercises the non-null
  // result for a planar format.
  setup.formats.push_back(discrete("YU12", {{320, 240, rates({{1, 30}})}}));
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  PmfCaps *caps = pmf_caps_from_string(GetParam().caps);
  struct v4l2_fmtdesc *format = nullptr;
  gint w = 0, h = 0;
  gboolean interlaced = TRUE;
  // The size starts at 1 so that an expected 0 must have been written by the call and can't be a
  // leftover.
  guint n = 0, d = 0, size = 1;
  const gboolean ok =
      pmf_v4l2_object_get_caps_info(object(), caps, &format, &w, &h, &interlaced, &n, &d, &size);
  pmf_caps_unref(caps);
  // The caps are already released, so this early return leaks nothing. The output values of a
  // refused call aren't examined.
  if (!GetParam().fourcc) {
    EXPECT_FALSE(ok);
    return;
  }
  ASSERT_TRUE(ok);
  EXPECT_EQ(size, GetParam().size);
  const guint32 want = fourcc(GetParam().fourcc);
  // Success only means that the caps name a known pixel format. When the device doesn't list it,
  // the call still returns true but leaves the format null, so callers must check both.
  const bool offered = want == fourcc("YUYV") || want == fourcc("JPEG") || want == fourcc("YU12");
  if (offered) {
    ASSERT_NE(format, nullptr);
    EXPECT_TRUE(format->pixelformat == want ||
                (want == fourcc("JPEG") && format->pixelformat == fourcc("MJPG")));
  } else {
    EXPECT_EQ(format, nullptr);
  }
}

// Rows with a size show the padding of lines and planes. I420 at 320x240 is 76800 + 2 * 19200 =
// 115200. YUY2 at width 33 needs 66 bytes a line, padded to 68, so two lines take 136. NV12 at
// 30x3 is padded to 32x4: 128 + 48 = 176. Y41B at 30x3 pads only the lines: 96 for luma and 2 * 3
// * 8 = 48 for chroma, 144 in all. MPEG-TS passes without size or rate, while raw video without a
// format or a framerate is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, CapsInfo,
    ::testing::Values(
        CapsInfoCase{"video/x-raw-yuv, format=(fourcc)I420, width=320, height=240, "
                     "framerate=30/1",
                     "YU12", 115200},
        CapsInfoCase{"video/x-raw-yuv, format=(fourcc)YUY2, width=33, height=2, framerate=30/1",
                     "YUYV", 136},
        CapsInfoCase{"video/x-raw-yuv, format=(fourcc)NV12, width=30, height=3, framerate=30/1",
                     "NV12", 32 * 4 + 32 * 3 / 2},
        CapsInfoCase{"video/x-raw-yuv, format=(fourcc)Y41B, width=30, height=3, framerate=30/1",
                     "411P", 32 * 3 + 2 * 3 * 8},
        CapsInfoCase{"video/x-raw-yuv, format=(fourcc)YUV9, width=320, height=240, "
                     "framerate=30/1",
                     "YUV9", 0},
        CapsInfoCase{"video/x-raw-rgb, depth=24, red_mask=255, width=2, height=2, "
                     "framerate=30/1",
                     "BGR3", 0},
        CapsInfoCase{"video/x-raw-rgb, depth=15, endianness=4321, width=2, height=2, "
                     "framerate=30/1",
                     "RGBQ", 0},
        CapsInfoCase{"video/x-raw-rgb, depth=12, width=2, height=2, framerate=30/1", nullptr, 0},
        CapsInfoCase{"image/jpeg, width=640, height=480, framerate=30/1", "JPEG", 0},
        CapsInfoCase{"video/mpegts", "MPEG", 0},
        CapsInfoCase{"video/x-raw-yuv, width=2, height=2, framerate=30/1", nullptr, 0},
        CapsInfoCase{"video/x-raw-yuv, format=(fourcc)YUY2, width=2, height=2", nullptr, 0},
        CapsInfoCase{"audio/x-raw-int, width=2, height=2, framerate=30/1", nullptr, 0}),
    [](const auto &param_info) { return "case" + std::to_string(param_info.index); });

// Probing one format of a device of |format|.
std::string probe(V4l2Device &test, PmfV4l2Object *object, const char *f) {
  // The code must be one that has a structure. The probe only uses it as a template: it stays
  // owned here and is freed after the call, while the returned caps are a reference to release.
  PmfStructure *t = pmf_v4l2_object_v4l2fourcc_to_structure(fourcc(f));
  PmfCaps *caps = pmf_v4l2_object_probe_caps_for_format(object, fourcc(f), t);
  pmf_structure_free(t);
  std::string text = caps_text(caps);
  pmf_caps_unref(caps);
  (void)test;
  return text;
}

TEST_F(Formats, DiscreteSizesComeLargestFirstWithTheirRates) {
  auto setup = SimV4l2Device::camera();
  // The sizes are listed out of order on purpose, to show the sorting. The last numerator,
  // 0x80000000, doesn't fit a signed int, so both halves of the fraction are halved; inverted,
  // that is 30/1073741824, which reduces to 15/536870912.
  setup.formats = {discrete("YUYV", {{640, 480, rates({{1, 30}})},
                                     {320, 240, rates({{1, 30}, {1, 15}})},
                                     {1280, 720, rates({{0x80000000u, 0x80000000u * 0 + 60}})}})};
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  const std::string caps = probe(*this, object(), "YUYV");
  const auto p1280 = caps.find("width=(int)1280");
  const auto p640 = caps.find("width=(int)640");
  const auto p320 = caps.find("width=(int)320");
  ASSERT_NE(p1280, std::string::npos) << caps;
  EXPECT_LT(p1280, p640);
  EXPECT_LT(p640, p320);
  EXPECT_NE(caps.find("framerate=(fraction){ 30/1, 15/1 }"), std::string::npos) << caps;
  EXPECT_NE(caps.find("pixel-aspect-ratio=(fraction)1/1"), std::string::npos) << caps;
  // 0x80000000/60 halved together: 0x40000000/30.
  EXPECT_NE(caps.find("framerate=(fraction){ 15/536870912 }"), std::string::npos) << caps;
}

TEST_F(Formats, StepwiseAndContinuousSizesAndIntervals) {
  auto setup = SimV4l2Device::camera();
  Format stepwise{fourcc("YUYV"), "YUYV"};
  stepwise.sizes_type = V4L2_FRMSIZE_TYPE_STEPWISE;
  // Minimum, maximum and step of the width, then of the height. Stepping both together gives
  // 160x120, 320x240 and 480x360, and the caps list the largest first.
  stepwise.range = {160, 480, 160, 120, 360, 120};
  // Minimum, maximum and step: 1/30, then 2/30 = 1/15, then 3/30 = 1/10, which is the maximum and
  // still included. Inverted, these are 30/1, 15/1 and 10/1.
  stepwise.range_intervals = {V4L2_FRMIVAL_TYPE_STEPWISE, {}, {1, 30}, {1, 10}, {1, 30}};
  Format continuous{fourcc("UYVY"), "UYVY"};
  continuous.sizes_type = V4L2_FRMSIZE_TYPE_CONTINUOUS;
  // A minimum of 0 isn't a usable size, so the caps are expected to start at 1.
  continuous.range = {0, 640, 1, 0, 480, 1};
  continuous.range_intervals = {V4L2_FRMIVAL_TYPE_CONTINUOUS, {}, {1, 60}, {1, 1}, {}};
  setup.formats = {stepwise, continuous};
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  std::string caps = probe(*this, object(), "YUYV");
  for (const char *size : {"width=(int)480, height=(int)360", "width=(int)320, height=(int)240",
                           "width=(int)160, height=(int)120"})
    EXPECT_NE(caps.find(size), std::string::npos) << caps;
  EXPECT_LT(caps.find("width=(int)480"), caps.find("width=(int)160"));
  EXPECT_NE(caps.find("framerate=(fraction){ 30/1, 15/1, 10/1 }"), std::string::npos) << caps;

  caps = probe(*this, object(), "UYVY");
  EXPECT_NE(caps.find("width=(int)[ 1, 640 ], height=(int)[ 1, 480 ]"), std::string::npos) << caps;
  // Inverting swaps the ends of the range: the longest interval, 1/1, gives the lowest rate and
  // the shortest, 1/60, the highest.
  EXPECT_NE(caps.find("framerate=(fraction)[ 1/1, 60/1 ]"), std::string::npos) << caps;
}

TEST_F(Formats, ZeroStepsEndTheWalks) {
  auto setup = SimV4l2Device::camera();
  Format stuck{fourcc("YUYV"), "YUYV"};
  stuck.sizes_type = V4L2_FRMSIZE_TYPE_STEPWISE;
  // With a step of 0 the walk would stay at 160x120 and never reach the maximum, so it has to stop
  // after that first size.
  stuck.range = {160, 480, 0, 120, 360, 0};
  // A zero step is replaced by the maximum interval, which is zero too: no rate comes of it.
  stuck.range_intervals = {V4L2_FRMIVAL_TYPE_STEPWISE, {}, {0, 30}, {0, 10}, {0, 1}};
  setup.formats = {stuck};
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  const std::string caps = probe(*this, object(), "YUYV");
  EXPECT_NE(caps.find("width=(int)160, height=(int)120"), std::string::npos) << caps;
  EXPECT_EQ(caps.find("width=(int)320"), std::string::npos) << caps;
  // The caps text separates structures with a semicolon; having none proves that a single size
  // came out.
  EXPECT_EQ(caps.find(";"), std::string::npos) << caps;
  // With no usable rate, the size is kept with the full default range.
  EXPECT_NE(caps.find("framerate=(fraction)[ 0/1, 100/1 ]"), std::string::npos) << caps;
}

TEST_F(Formats, StepwiseIntervalsWithAZeroStepUseTheMaximum) {
  auto setup = SimV4l2Device::camera();
  // Adding the zero step would leave the walk at 1/30 for ever, so the maximum, 1/10, is added
  // instead and ends it after one rate.
  setup.formats = {
      discrete("YUYV", {{320, 240, {V4L2_FRMIVAL_TYPE_STEPWISE, {}, {1, 30}, {1, 10}, {0, 30}}}})};
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  // 1/30, then 1/30 + 1/10 = 2/15 is past 1/10.
  EXPECT_NE(probe(*this, object(), "YUYV").find("framerate=(fraction){ 30/1 }"), std::string::npos);
}

TEST_F(Formats, UnknownIntervalTypesDropTheSize) {
  auto setup = SimV4l2Device::camera();
  // Type 7 is none of the discrete, continuous or stepwise types. Only the size that carries it is
  // dropped, unlike a size whose intervals merely yield no rate, which keeps the default range.
  setup.formats = {discrete("YUYV", {{320, 240, {7}}, {640, 480, rates({{1, 30}})}})};
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  const std::string caps = probe(*this, object(), "YUYV");
  EXPECT_EQ(caps.find("width=(int)320"), std::string::npos) << caps;
  EXPECT_NE(caps.find("width=(int)640"), std::string::npos) << caps;
}

TEST_F(Formats, WithoutSizeEnumerationTheLimitsAreProbed) {
  auto setup = SimV4l2Device::camera();
  Format open_sizes{fourcc("YUYV"), "YUYV"};
  // A type of 0 makes the device offer no size enumeration, so the probe must find the smallest
  // and largest sizes by asking for formats.
  open_sizes.sizes_type = 0;
  open_sizes.range = {48, 640, 1, 32, 480, 1};
  setup.formats = {open_sizes};
  SimV4l2Device &device = attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  // Kept to show that probing leaves the device's current format as it was.
  const v4l2_pix_format before = device.format();
  EXPECT_EQ(probe(*this, object(), "YUYV"),
            "video/x-raw-yuv, format=(fourcc)YUY2, width=(int)[ 48, 640 ], height=(int)[ 32, 480 "
            "], interlaced=(boolean)false, pixel-aspect-ratio=(fraction)1/1, "
            "framerate=(fraction)[ 0/1, 100/1 ]");
  EXPECT_EQ(device.format().width, before.width);

  // TRY_FMT missing: S_FMT probes, and the format is put back.
  device.fail(VIDIOC_TRY_FMT, ENOTTY, false);
  // Counted as a difference, so earlier requests don't matter. Two are expected: one that probes
  // and one that restores the old format.
  const unsigned s_fmt_before = device.requests(VIDIOC_S_FMT);
  // Asking for 1x1 gives the device's smallest size, 48x32. Interlaced starts as TRUE so that the
  // FALSE checked below must come from the call.
  gint w = 1, h = 1;
  gboolean interlaced = TRUE;
  ASSERT_TRUE(pmf_v4l2_object_get_nearest_size(object(), fourcc("YUYV"), &w, &h, &interlaced));
  EXPECT_EQ(w, 48);
  EXPECT_EQ(h, 32);
  EXPECT_FALSE(interlaced);
  EXPECT_EQ(device.requests(VIDIOC_S_FMT) - s_fmt_before, 2u);
  EXPECT_EQ(device.format().width, before.width);
  EXPECT_EQ(device.format().height, before.height);
}

TEST_F(Formats, TheNormGivesTheFallbacksRate) {
  auto setup = SimV4l2Device::camera();
  Format open_sizes{fourcc("YUYV"), "YUYV"};
  open_sizes.sizes_type = 0;
  // Equal minimum and maximum, so the caps hold plain numbers where the previous test had ranges.
  open_sizes.range = {320, 320, 1, 240, 240, 1};
  setup.formats = {open_sizes};
  setup.standards = {{V4L2_STD_PAL_BG, "PAL-BG", 1, 25}};
  setup.interlaced_only = true;
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  // V4L2_STD_PAL contains the PAL_BG bits of the device's standard without being equal to it. With
  // this norm the rate is 25/1 and not the open range from 0/1 to 100/1.
  object()->tv_norm = V4L2_STD_PAL;
  EXPECT_EQ(probe(*this, object(), "YUYV"),
            "video/x-raw-yuv, format=(fourcc)YUY2, width=(int)320, height=(int)240, "
            "interlaced=(boolean)true, pixel-aspect-ratio=(fraction)1/1, "
            "framerate=(fraction)25/1");
  // MPEG-TS caps carry no size or rate, so the probe returns the bare structure.
  EXPECT_EQ(probe(*this, object(), "MPEG"), "video/mpegts");
}

TEST_F(Formats, SettingTheFormatItAlreadyHasSendsNothing) {
  SimV4l2Device &device = attach(SimV4l2Device::camera());
  ASSERT_TRUE(pmf_v4l2_open(object()));
  ASSERT_TRUE(pmf_v4l2_object_set_format(object(), fourcc("YUYV"), 640, 480, FALSE));
  EXPECT_EQ(device.requests(VIDIOC_S_FMT), 1u);
  // The current format already matches, so the request count stays at 1.
  ASSERT_TRUE(pmf_v4l2_object_set_format(object(), fourcc("YUYV"), 640, 480, FALSE));
  EXPECT_EQ(device.requests(VIDIOC_S_FMT), 1u);
  const unsigned g_fmt = device.requests(VIDIOC_G_FMT);
  // MPEG returns success before the current format is even read, so the 1x1 size is never compared
  // with anything.
  ASSERT_TRUE(pmf_v4l2_object_set_format(object(), V4L2_PIX_FMT_MPEG, 1, 1, FALSE));
  EXPECT_EQ(device.requests(VIDIOC_G_FMT), g_fmt);
  EXPECT_TRUE(posted().empty());
}

// A request of 0 makes no ioctl fail; the error must then come from the device answering with
// something other than what was asked. The name becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores.
struct SetFormatFailure {
  const char *name;
  unsigned long request;
  int error;
  guint32 width, height;
  const char *pixelformat;
  gint code;
  std::string text;
};

class SetFormatFails : public V4l2Device, public ::testing::WithParamInterface<SetFormatFailure> {};

TEST_P(SetFormatFails, PostsItsError) {
  SimV4l2Device &device = attach(SimV4l2Device::camera());
  ASSERT_TRUE(pmf_v4l2_open(object()));
  if (GetParam().request)
    device.fail(GetParam().request, GetParam().error, false);
  EXPECT_FALSE(pmf_v4l2_object_set_format(object(), fourcc(GetParam().pixelformat),
                                          GetParam().width, GetParam().height, FALSE));
  const Posted p = one_posted();
  EXPECT_EQ(p.code, GetParam().code);
  EXPECT_EQ(p.text, GetParam().text);
}

const std::string kDev = std::string("Device '") + kVideo + "'";

// Busy and refused fail the same request and differ only in errno: EBUSY has its own code, while
// EINVAL gives the settings error that names the size. The last two rows inject no failure and
// tell an unavailable size from an unavailable pixel format by their texts.
INSTANTIATE_TEST_SUITE_P(
    Table, SetFormatFails,
    ::testing::Values(
        SetFormatFailure{"no_g_fmt", VIDIOC_G_FMT, EINVAL, 320, 240, "YUYV",
                         PMF_RESOURCE_ERROR_SETTINGS, kDev + " does not support video capture"},
        SetFormatFailure{"busy", VIDIOC_S_FMT, EBUSY, 640, 480, "YUYV", PMF_RESOURCE_ERROR_BUSY,
                         kDev + " is busy"},
        SetFormatFailure{"refused", VIDIOC_S_FMT, EINVAL, 640, 480, "YUYV",
                         PMF_RESOURCE_ERROR_SETTINGS, kDev + " cannot capture at 640x480"},
        SetFormatFailure{"other_size", 0, 0, 300, 200, "YUYV", PMF_RESOURCE_ERROR_SETTINGS,
                         kDev + " cannot capture at 300x200"},
        SetFormatFailure{"other_format", 0, 0, 640, 480, "NV12", PMF_RESOURCE_ERROR_SETTINGS,
                         kDev + " cannot capture in the specified format"}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(Formats, SettingAFormatNeedsAnOpenIdleDevice) {
  attach(SimV4l2Device::camera());
  EXPECT_FALSE(pmf_v4l2_object_set_format(object(), fourcc("YUYV"), 320, 240, FALSE));
  EXPECT_EQ(one_posted().text, "Device is not open.");
  ASSERT_TRUE(pmf_v4l2_open(object()));
  // A non-null buffer array is what marks the device as streaming, so a dummy pointer is enough to
  // have both set_format and close refused without starting a stream.
  guint8 *marker[1] = {};
  object()->buffer = marker;
  EXPECT_FALSE(pmf_v4l2_object_set_format(object(), fourcc("YUYV"), 320, 240, FALSE));
  EXPECT_EQ(one_posted().debug, "Device is in streaming mode");
  EXPECT_FALSE(pmf_v4l2_close(object()));
  EXPECT_EQ(one_posted().debug, "Device is in streaming mode");
  // Must be reset before the test ends: TearDown closes the device only when it isn't active, and
  // the marker array goes out of scope here.
  object()->buffer = nullptr;
}

TEST_F(Formats, StreamingRequestsPostTheirErrors) {
  SimV4l2Device &device = attach(SimV4l2Device::camera());
  ASSERT_TRUE(pmf_v4l2_open(object()));
  // Both failures are set up first, and each message is taken before the next call, since
  // one_posted expects exactly one. Stopping still sends its request although the start failed.
  device.fail(VIDIOC_STREAMON, EIO, true);
  device.fail(VIDIOC_STREAMOFF, EIO, true);
  EXPECT_FALSE(pmf_v4l2_object_start_streaming(object()));
  EXPECT_EQ(one_posted().text, std::string("Error starting streaming on device '") + kVideo + "'.");
  EXPECT_FALSE(pmf_v4l2_object_stop_streaming(object()));
  EXPECT_EQ(one_posted().text, std::string("Error stopping streaming on device '") + kVideo + "'.");
}

}  // namespace
}  // namespace pmf::v4l2::test
