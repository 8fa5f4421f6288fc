// The V4L2 device record and its calls on simulated devices: opening with the enumerations of
// inputs, standards and controls, every error and warning of the calls, closing, the common
// properties, the device scan, and start applying the stored norm, input and frequency.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pmf/interfaces/colorbalancechannel.h>
#include <pmf/interfaces/propertyprobe.h>

#include "plugins-oskel/sys/v4l2/pmfv4l2colorbalance.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2tuner.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2videoorientation.h"
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"
#include "tests/plugins-oskel/sys/v4l2/v4l2_fixture.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::v4l2::test {
namespace {

using Calls = V4l2Device;

// Exercises the V4L2 device record on simulated devices, comparing return values, the record's
// fields, the messages posted and what reached the device. A test describes a device in a setup,
// attaches it, which also gives the element its path, and then opens or starts the record.
// Checking a message takes it off the bus, so later checks in the same test see only newer ones.
// The table tests differ in when they arm a failure: before the open for errors of opening, after
// it for warnings of single calls.
std::string dev_text(const char *format) {
  // |format| is a printf format that takes the path as its one argument, so a literal percent sign
  // in a table text would have to be doubled.
  gchar *text = g_strdup_printf(format, kVideo);
  std::string out(text);
  g_free(text);
  return out;
}

// Open failures: each posts its error, and the record stays closed with empty lists.
struct OpenFailure {
  const char *name;
  unsigned long request;  // made to fail (SimV4l2Device::kOpen for the open itself)
  int error;
  gint code;
  const char *text;  // %s: the device path
};

// One run per row of the table below, each on a fixture of its own.
class OpenFails : public Calls, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFails, PostsItsErrorAndStaysClosed) {
  auto setup = SimV4l2Device::camera();
  // One tuner input and one standard give every enumeration request of the table something to be
  // made for; without the tuner, for example, VIDIOC_G_TUNER would have no input to serve.
  setup.inputs = {{"Tuner", V4L2_INPUT_TYPE_TUNER, 0, 0}};
  setup.tuners = {{"Tuner", V4L2_TUNER_ANALOG_TV}};
  setup.standards = {{V4L2_STD_PAL_BG, "PAL-BG", 1, 25}};
  SimV4l2Device &device = attach(setup);
  // With false the failure stays in force for every later request of this kind.
  device.fail(GetParam().request, GetParam().error, false);
  EXPECT_FALSE(pmf_v4l2_open(object()));
  const Posted p = one_posted();
  EXPECT_EQ(p.type, PMF_MESSAGE_ERROR);
  EXPECT_EQ(p.code, GetParam().code);
  EXPECT_EQ(p.text, dev_text(GetParam().text));
  // Holds for a failure at any stage: lists filled before it are dropped again and the descriptor
  // is closed, so the record looks as if it had never been opened.
  EXPECT_EQ(object()->video_fd, -1);
  EXPECT_EQ(object()->channels, nullptr);
  EXPECT_EQ(object()->norms, nullptr);
  EXPECT_EQ(object()->colors, nullptr);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

// The enumeration rows fail with EIO because EINVAL is how V4L2 marks the end of an enumeration,
// which ends a list normally and is no error.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFails,
    ::testing::Values(
        OpenFailure{"open", SimV4l2Device::kOpen, EACCES, PMF_RESOURCE_ERROR_OPEN_READ_WRITE,
                    "Could not open device '%s' for reading and writing."},
        OpenFailure{"capabilities", VIDIOC_QUERYCAP, EINVAL, PMF_RESOURCE_ERROR_SETTINGS,
                    "Error getting capabilities for device '%s': It isn't a v4l2 driver. Check "
                    "if it is a v4l1 driver."},
        OpenFailure{"inputs", VIDIOC_ENUMINPUT, EIO, PMF_RESOURCE_ERROR_SETTINGS,
                    "Failed to query attributes of input 0 in device %s"},
        OpenFailure{"tuner", VIDIOC_G_TUNER, EIO, PMF_RESOURCE_ERROR_SETTINGS,
                    "Failed to get setting of tuner 0 on device '%s'."},
        OpenFailure{"standards", VIDIOC_ENUMSTD, EIO, PMF_RESOURCE_ERROR_SETTINGS,
                    "Failed to query norm on device '%s'."},
        OpenFailure{"controls", VIDIOC_QUERYCTRL, EIO, PMF_RESOURCE_ERROR_SETTINGS,
                    "Failed getting controls attributes on device '%s'."}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(Calls, OpenRefusesMissingPathsNonDevicesRadiosAndASecondOpen) {
  // No device is attached at this path, so the open already fails at identifying it.
  make_element("/dev/pmf-sim-no-video");
  EXPECT_FALSE(pmf_v4l2_open(object()));
  Posted p = one_posted();
  EXPECT_EQ(p.code, PMF_RESOURCE_ERROR_NOT_FOUND);
  EXPECT_EQ(p.text, "Cannot identify device '/dev/pmf-sim-no-video'.");

  pmf::test::TempDir dir;
  // A regular file exists but is no device node, which gives a different text under the same error
  // code.
  const std::string file = dir.write_file("video", "not a device");
  g_object_set(src_, "device", file.c_str(), NULL);
  EXPECT_FALSE(pmf_v4l2_open(object()));
  p = one_posted();
  EXPECT_EQ(p.code, PMF_RESOURCE_ERROR_NOT_FOUND);
  EXPECT_EQ(p.text, "This isn't a device '" + file + "'.");

  // The fixture holds one element and one bus, and attach() below sets up new ones. The old pair
  // is released by hand and the pointers are cleared so that neither is released twice.
  pmf_element_set_bus(src_, nullptr);
  pmf_object_unref(src_);
  pmf_object_unref(bus_);
  src_ = nullptr;
  bus_ = nullptr;
  auto radio = SimV4l2Device::radio();
  attach(radio);
  EXPECT_FALSE(pmf_v4l2_open(object()));
  p = one_posted();
  EXPECT_EQ(p.code, PMF_RESOURCE_ERROR_NOT_FOUND);
  EXPECT_EQ(p.text, dev_text("Device '%s' is not a capture device."));
  // Only the 13 characters of the prefix are compared; the capability value after it is left open.
  EXPECT_EQ(p.debug.substr(0, 13), "Capabilities:");
}

TEST_F(Calls, OpenTwiceAndCloseTwiceAreRefused) {
  attach(SimV4l2Device::camera());
  ASSERT_TRUE(pmf_v4l2_open(object()));
  // The refused second open leaves the first intact, as the close after it still succeeds.
  EXPECT_FALSE(pmf_v4l2_open(object()));
  EXPECT_EQ(one_posted().text, "Device is open.");
  ASSERT_TRUE(pmf_v4l2_close(object()));
  EXPECT_FALSE(pmf_v4l2_close(object()));
  EXPECT_EQ(one_posted().text, "Device is not open.");
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

TEST_F(Calls, InputsBecomeTunerChannels) {
  auto setup = SimV4l2Device::camera();
  // Audio set 6 is binary 110, so its lowest member is bit 1, and that bit number is what the
  // channel stores. The last value of each input is its tuner's index.
  setup.inputs = {{"Composite", V4L2_INPUT_TYPE_CAMERA, 6, 0},
                  {"Television", V4L2_INPUT_TYPE_TUNER, 0, 1}};
  // The first entry only fills index 0, so that the television input has to find its tuner at
  // index 1. V4L2_TUNER_CAP_LOW makes the tuner count in units of 62.5 Hz instead of 62.5 kHz.
  setup.tuners = {{"unused"}, {"TV", V4L2_TUNER_ANALOG_TV, V4L2_TUNER_CAP_LOW, 1000, 2000}};
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  ASSERT_EQ(g_list_length(object()->channels), 2u);
  auto *composite = PMF_V4L2_TUNER_CHANNEL(object()->channels->data);
  EXPECT_STREQ(PMF_TUNER_CHANNEL(composite)->label, "Composite");
  EXPECT_EQ(PMF_TUNER_CHANNEL(composite)->flags, PMF_TUNER_CHANNEL_INPUT | PMF_TUNER_CHANNEL_AUDIO);
  EXPECT_EQ(composite->audio, 1u);  // the lowest of the audio set 6
  EXPECT_EQ(composite->index, 0u);
  // Marks an input that has no tuner.
  EXPECT_EQ(composite->tuner, G_MAXUINT32);
  auto *tv = PMF_V4L2_TUNER_CHANNEL(object()->channels->next->data);
  EXPECT_EQ(PMF_TUNER_CHANNEL(tv)->flags, PMF_TUNER_CHANNEL_INPUT | PMF_TUNER_CHANNEL_FREQUENCY);
  EXPECT_EQ(tv->tuner, 1u);
  EXPECT_FLOAT_EQ(PMF_TUNER_CHANNEL(tv)->freq_multiplicator, 62.5f);
  // The tuner's limits converted to Hz: 1000 * 62.5 = 62500 here and 2000 * 62.5 = 125000 for the
  // maximum.
  EXPECT_EQ(PMF_TUNER_CHANNEL(tv)->min_frequency, 62500u);
  EXPECT_EQ(PMF_TUNER_CHANNEL(tv)->max_frequency, 125000u);
  EXPECT_EQ(PMF_TUNER_CHANNEL(tv)->max_signal, 65535);
}

// A refusal at the very first index means an empty list, not a failed open. Compare the EIO rows
// of OpenFails, where the same requests stop the open with an error.
TEST_F(Calls, DevicesWithoutInputsOrStandardsOpenWithEmptyLists) {
  auto setup = SimV4l2Device::camera();
  setup.inputs.clear();
  setup.standards.clear();  // ENUMSTD answers ENOTTY
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  EXPECT_EQ(object()->channels, nullptr);
  EXPECT_EQ(object()->norms, nullptr);
  EXPECT_TRUE(posted().empty());
}

TEST_F(Calls, StandardsBecomeNormsWithTheirFrameRates) {
  auto setup = SimV4l2Device::camera();
  // The last two numbers are the frame period in seconds, 1001/30000 for NTSC. The norm holds the
  // inverse, a rate of 30000/1001 frames per second.
  setup.standards = {{V4L2_STD_PAL_BG, "PAL-BG", 1, 25}, {V4L2_STD_NTSC_M, "NTSC-M", 1001, 30000}};
  attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  ASSERT_EQ(g_list_length(object()->norms), 2u);
  auto *ntsc = PMF_V4L2_TUNER_NORM(object()->norms->next->data);
  EXPECT_STREQ(PMF_TUNER_NORM(ntsc)->label, "NTSC-M");
  // The index of a norm is its standard id, a bit set, not its position in the list.
  EXPECT_EQ(ntsc->index, V4L2_STD_NTSC_M);
  EXPECT_EQ(pmf_value_get_fraction_numerator(&PMF_TUNER_NORM(ntsc)->framerate), 30000);
  EXPECT_EQ(pmf_value_get_fraction_denominator(&PMF_TUNER_NORM(ntsc)->framerate), 1001);
  // The first norm sharing a bit with PAL.
  EXPECT_EQ(pmf_v4l2_tuner_get_norm_by_std_id(object(), V4L2_STD_PAL),
            PMF_TUNER_NORM(object()->norms->data));
  // Neither PAL-BG nor NTSC-M has a bit in common with SECAM, so there is no norm to return.
  EXPECT_EQ(pmf_v4l2_tuner_get_norm_by_std_id(object(), V4L2_STD_SECAM), nullptr);
}

TEST_F(Calls, ControlScanKeepsThePictureControlsOnly) {
  auto setup = SimV4l2Device::camera();
  // Each row tries one rule of the scan: a disabled control, one that is not for the picture, a
  // boolean and an integer to keep, a flip, a menu, and two private ids with a gap between them.
  setup.controls = {
      {V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 0,
       V4L2_CTRL_FLAG_DISABLED},
      {V4L2_CID_AUDIO_VOLUME, "Volume"},  // not a picture control
      {V4L2_CID_AUTOGAIN, "Autogain", V4L2_CTRL_TYPE_BOOLEAN, 0, 1},
      {V4L2_CID_GAIN, "Gain", V4L2_CTRL_TYPE_INTEGER, -10, 90},
      {V4L2_CID_HFLIP, "Horizontal Flip", V4L2_CTRL_TYPE_BOOLEAN, 0, 1},
      {V4L2_CID_SHARPNESS, "Sharpness", V4L2_CTRL_TYPE_MENU, 0, 3},
      {V4L2_CID_PRIVATE_BASE, "Private", V4L2_CTRL_TYPE_INTEGER, 0, 5},
      {V4L2_CID_PRIVATE_BASE + 2, "Beyond the end", V4L2_CTRL_TYPE_INTEGER, 0, 5},
  };
  SimV4l2Device &device = attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  std::vector<std::tuple<std::string, guint32, gint, gint>> got;
  for (GList *l = object()->colors; l; l = l->next) {
    auto *c = PMF_V4L2_COLOR_BALANCE_CHANNEL(l->data);
    got.emplace_back(PMF_COLOR_BALANCE_CHANNEL(c)->label, c->id,
                     PMF_COLOR_BALANCE_CHANNEL(c)->min_value,
                     PMF_COLOR_BALANCE_CHANNEL(c)->max_value);
  }
  // In ascending order of control id. Sharpness is kept although it is a menu, but its range of 0
  // to 3 is not taken over and both limits stay 0. The flip and the private control are left out.
  const std::vector<std::tuple<std::string, guint32, gint, gint>> want = {
      {"Autogain", V4L2_CID_AUTOGAIN, 0, 1},
      {"Gain", V4L2_CID_GAIN, -10, 90},
      {"Sharpness", V4L2_CID_SHARPNESS, 0, 0}};
  EXPECT_EQ(got, want);
  // The whole standard range, then the private range up to its first refusal.
  EXPECT_EQ(device.requests(VIDIOC_QUERYCTRL), (0x980926u - 0x980900u + 1) + 2);
}

TEST_F(Calls, RequestsOnAClosedDeviceFailSilently) {
  // Attached but not opened, so there is no descriptor and the calls have to fail on the record's
  // own state.
  attach(SimV4l2Device::camera());
  v4l2_std_id norm = 0;
  gulong value = 0;
  gint n = 0;
  EXPECT_FALSE(pmf_v4l2_get_norm(object(), &norm));
  EXPECT_FALSE(pmf_v4l2_set_norm(object(), V4L2_STD_PAL));
  EXPECT_FALSE(pmf_v4l2_get_frequency(object(), 0, &value));
  EXPECT_FALSE(pmf_v4l2_set_frequency(object(), 0, 1000));
  EXPECT_FALSE(pmf_v4l2_signal_strength(object(), 0, &value));
  EXPECT_FALSE(pmf_v4l2_get_attribute(object(), V4L2_CID_BRIGHTNESS, &n));
  EXPECT_FALSE(pmf_v4l2_set_attribute(object(), V4L2_CID_BRIGHTNESS, 1));
  EXPECT_FALSE(pmf_v4l2_get_input(object(), &n));
  EXPECT_FALSE(pmf_v4l2_set_input(object(), 0));
  EXPECT_TRUE(posted().empty());
  // The attribute call gave up before making a request; the device saw none.
  EXPECT_EQ(device_->requests(VIDIOC_G_CTRL), 0u);
}

// Failed requests on an open tuner device: each posts its warning.
struct CallWarning {
  const char *name;
  unsigned long request;
  const char *text;  // %s: the device path
};

// One run per request of the table below, each on a newly opened device.
class CallWarns : public Calls, public ::testing::WithParamInterface<CallWarning> {};

TEST_P(CallWarns, PostsItsWarning) {
  auto setup = SimV4l2Device::camera();
  // Failed input requests are reported only for a device with the tuner capability;
  // InputRequestsFailSilentlyWithoutATuner covers the plain camera.
  setup.capabilities |= V4L2_CAP_TUNER;
  setup.inputs = {{"Television", V4L2_INPUT_TYPE_TUNER, 0, 0}};
  setup.tuners = {{"TV"}};
  setup.standards = {{V4L2_STD_PAL_BG, "PAL-BG", 1, 25}};
  SimV4l2Device &device = attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  // Armed only now because opening makes some of these requests itself: VIDIOC_G_TUNER, for one,
  // would already fail the open.
  device.fail(GetParam().request, EIO, false);
  v4l2_std_id norm = 0;
  gulong value = 0;
  gint n = 0;
  // Picks the call that makes the row's request. A new row needs a case here, or no call is made
  // and the check for one posted message fails.
  switch (GetParam().request) {
    case VIDIOC_S_STD:
      EXPECT_FALSE(pmf_v4l2_set_norm(object(), V4L2_STD_PAL_BG));
      break;
    case VIDIOC_G_FREQUENCY:
      EXPECT_FALSE(pmf_v4l2_get_frequency(object(), 0, &value));
      break;
    case VIDIOC_S_FREQUENCY:
      // Given in Hz, and the warning repeats it in Hz, not in the tuner's units.
      EXPECT_FALSE(pmf_v4l2_set_frequency(object(), 0, 100000000));
      break;
    case VIDIOC_G_TUNER:
      EXPECT_FALSE(pmf_v4l2_signal_strength(object(), 0, &value));
      break;
    case VIDIOC_G_CTRL:
      // Control 7 need not exist, since the request fails anyway; the number only has to turn up
      // in the warning.
      EXPECT_FALSE(pmf_v4l2_get_attribute(object(), 7, &n));
      break;
    case VIDIOC_S_CTRL:
      EXPECT_FALSE(pmf_v4l2_set_attribute(object(), 7, 3));
      break;
    case VIDIOC_G_INPUT:
      EXPECT_FALSE(pmf_v4l2_get_input(object(), &n));
      break;
    case VIDIOC_S_INPUT:
      EXPECT_FALSE(pmf_v4l2_set_input(object(), 2));
      break;
    case VIDIOC_G_OUTPUT:
      EXPECT_FALSE(pmf_v4l2_get_output(object(), &n));
      break;
    case VIDIOC_S_OUTPUT:
      EXPECT_FALSE(pmf_v4l2_set_output(object(), 2));
      break;
    case VIDIOC_G_STD:
      EXPECT_FALSE(pmf_v4l2_get_norm(object(), &norm));
      // Reading the norm is the one call of the table that posts nothing, so this case returns
      // before the message checks.
      EXPECT_TRUE(posted().empty());  // a log line only
      return;
  }
  const Posted p = one_posted();
  EXPECT_EQ(p.type, PMF_MESSAGE_WARNING);
  EXPECT_EQ(p.code, PMF_RESOURCE_ERROR_SETTINGS);
  EXPECT_EQ(p.text, dev_text(GetParam().text));
  // The debug text carries the system's wording of the errno that the request failed with.
  EXPECT_EQ(p.debug, std::string("system error: ") + g_strerror(EIO));
}

// The text of get_norm is empty because its case returns before any text is compared.
INSTANTIATE_TEST_SUITE_P(
    Table, CallWarns,
    ::testing::Values(
        CallWarning{"get_norm", VIDIOC_G_STD, ""},
        CallWarning{"set_norm", VIDIOC_S_STD, "Failed to set norm for device '%s'."},
        CallWarning{"get_frequency", VIDIOC_G_FREQUENCY,
                    "Failed to get current tuner frequency for device '%s'."},
        CallWarning{"set_frequency", VIDIOC_S_FREQUENCY,
                    "Failed to set current tuner frequency for device '%s' to 100000000 Hz."},
        CallWarning{"signal_strength", VIDIOC_G_TUNER,
                    "Failed to get signal strength for device '%s'."},
        CallWarning{"get_control", VIDIOC_G_CTRL,
                    "Failed to get value for control 7 on device '%s'."},
        CallWarning{"set_control", VIDIOC_S_CTRL,
                    "Failed to set value 3 for control 7 on device '%s'."},
        CallWarning{"get_input", VIDIOC_G_INPUT,
                    "Failed to get current input on device '%s'. May be it is a radio device"},
        CallWarning{"set_input", VIDIOC_S_INPUT, "Failed to set input 2 on device %s."},
        CallWarning{"get_output", VIDIOC_G_OUTPUT,
                    "Failed to get current output on device '%s'. May be it is a radio device"},
        CallWarning{"set_output", VIDIOC_S_OUTPUT, "Failed to set output 2 on device %s."}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(Calls, InputRequestsFailSilentlyWithoutATuner) {
  // The camera setup is used as it comes, without V4L2_CAP_TUNER, which CallWarns has to add
  // before a failed VIDIOC_G_INPUT posts a warning.
  SimV4l2Device &device = attach(SimV4l2Device::camera());
  ASSERT_TRUE(pmf_v4l2_open(object()));
  device.fail(VIDIOC_G_INPUT, ENOTTY, false);
  gint n = 0;
  EXPECT_FALSE(pmf_v4l2_get_input(object(), &n));
  EXPECT_TRUE(posted().empty());
}

TEST_F(Calls, FrequenciesAreWrittenInDeviceUnits) {
  auto setup = SimV4l2Device::camera();
  setup.inputs = {{"Television", V4L2_INPUT_TYPE_TUNER, 0, 0}};
  // Without V4L2_TUNER_CAP_LOW the unit is 62.5 kHz. The tuner's range of 0 to 100000 units
  // includes the 1600 written below.
  setup.tuners = {{"TV", V4L2_TUNER_ANALOG_TV, 0, 0, 100000}};
  SimV4l2Device &device = attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  auto *tv = PMF_TUNER_CHANNEL(object()->channels->data);
  EXPECT_TRUE(pmf_v4l2_tuner_set_frequency(object(), tv, 100000000));
  // 100000000 Hz / 62500 Hz = 1600 units. Reading back multiplies by the same factor, which gives
  // the exact frequency again.
  EXPECT_EQ(device.frequency_writes(), std::vector<std::uint32_t>{1600});
  EXPECT_EQ(pmf_v4l2_tuner_get_frequency(object(), tv), 100000000u);
}

TEST_F(Calls, TunerCallsNeedTheCurrentInputAndListedEntries) {
  auto setup = SimV4l2Device::camera();
  // The device starts on input 0, which has no tuner, so the television channel is listed but not
  // current.
  setup.inputs = {{"Composite"}, {"Television", V4L2_INPUT_TYPE_TUNER, 0, 0}};
  setup.tuners = {{"TV", V4L2_TUNER_ANALOG_TV, 0, 0, 100000, 300}};
  SimV4l2Device &device = attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  auto *tv = PMF_TUNER_CHANNEL(object()->channels->next->data);
  // Input 0 is current: the television tuner is not.
  EXPECT_FALSE(pmf_v4l2_tuner_set_frequency(object(), tv, 100000000));
  // The tuner would report 300; the 0 shows that it was not asked on behalf of a channel that is
  // not current.
  EXPECT_EQ(pmf_v4l2_tuner_signal_strength(object(), tv), 0);
  EXPECT_TRUE(device.frequency_writes().empty());
  // Switches the device to input 1. From here on the same television channel is accepted, and its
  // signal strength is read.
  ASSERT_TRUE(pmf_v4l2_tuner_set_channel(object(), tv));
  EXPECT_EQ(device.input(), 1);
  EXPECT_EQ(pmf_v4l2_tuner_get_channel(object()), tv);
  EXPECT_EQ(pmf_v4l2_tuner_signal_strength(object(), tv), 300);

  // A channel object of the right type that is not in the record's list.
  auto *stray = PMF_TUNER_CHANNEL(g_object_new(PMF_TYPE_V4L2_TUNER_CHANNEL, NULL));
  // With the frequency flag set, the missing list entry is left as the ground for refusal, not a
  // channel that cannot be tuned.
  stray->flags = PMF_TUNER_CHANNEL_FREQUENCY;
  // An unlisted entry counts as a caller's mistake: it is logged as a GLib critical message, which
  // the macro expects, and nothing is posted on the bus.
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_v4l2_tuner_set_channel(object(), stray)));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_v4l2_tuner_set_frequency(object(), stray, 1)));
  g_object_unref(stray);
  auto *balance =
      PMF_COLOR_BALANCE_CHANNEL(g_object_new(PMF_TYPE_V4L2_COLOR_BALANCE_CHANNEL, NULL));
  PMF_EXPECT_CRITICAL(pmf_v4l2_color_balance_set_value(object(), balance, 3));
  g_object_unref(balance);
  // The unlisted balance channel was refused before its value could reach the device.
  EXPECT_TRUE(device.control_writes().empty());
}

TEST_F(Calls, SettingANormNotifiesThenRefreshesTheFrameRate) {
  auto setup = SimV4l2Device::camera();
  setup.standards = {{V4L2_STD_PAL_BG, "PAL-BG", 1, 25}, {V4L2_STD_NTSC_M, "NTSC-M", 1001, 30000}};
  SimV4l2Device &device = attach(setup);
  ASSERT_TRUE(pmf_v4l2_open(object()));
  // The frame rate the element had when the notification came.
  gint fps_at_notification = -1;
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast; that
  // works only as long as it captures nothing, so the result goes through |data|.
  g_signal_connect(src_, "norm-changed",
                   G_CALLBACK(+[](PmfTuner *tuner, PmfTunerNorm *, gpointer data) {
                     *static_cast<gint *>(data) = PMF_V4L2SRC(tuner)->fps_n;
                   }),
                   &fps_at_notification);
  PmfTunerNorm *ntsc = PMF_TUNER_NORM(object()->norms->next->data);
  // Cleared so that the refresh can be told from a rate left by the open.
  PMF_V4L2SRC(src_)->fps_n = 0;
  ASSERT_TRUE(pmf_v4l2_tuner_set_norm(object(), ntsc));
  // The handler still saw the cleared rate, so the notification comes before the refresh. Had the
  // signal not been emitted, the variable would still be -1.
  EXPECT_EQ(fps_at_notification, 0);
  EXPECT_EQ(device.standard(), V4L2_STD_NTSC_M);
  EXPECT_EQ(PMF_V4L2SRC(src_)->fps_n, 30000);
  EXPECT_EQ(PMF_V4L2SRC(src_)->fps_d, 1001);
  // Reading the norm back looks up the device's standard in the list and returns the same object
  // that was set.
  EXPECT_EQ(pmf_v4l2_tuner_get_norm(object()), ntsc);
}

TEST_F(Calls, OrientationOfAClosedDeviceFails) {
  attach(SimV4l2Device::camera());
  gboolean flip = TRUE;
  EXPECT_FALSE(pmf_v4l2_video_orientation_get_hflip(object(), &flip));
  EXPECT_FALSE(pmf_v4l2_video_orientation_set_vflip(object(), TRUE));
  // The calls above failed only for want of an open device; on the same record they work from here
  // on.
  ASSERT_TRUE(pmf_v4l2_open(object()));
  EXPECT_TRUE(pmf_v4l2_video_orientation_set_hflip(object(), TRUE));
  EXPECT_TRUE(pmf_v4l2_video_orientation_get_hflip(object(), &flip));
  EXPECT_TRUE(flip);
}

// Picture controls set while closed are kept and set when the device starts; while open they
// go to the device at once.
TEST_F(Calls, PictureControlPropertiesAreKeptWhileClosed) {
  SimV4l2Device &device = attach(SimV4l2Device::camera());
  g_object_set(src_, "brightness", 10, NULL);
  // Nothing is written yet: the value is kept in the element, and the read below is answered from
  // there.
  EXPECT_TRUE(device.control_writes().empty());
  gint brightness = -1, contrast = -1;
  g_object_get(src_, "brightness", &brightness, "contrast", &contrast, NULL);
  EXPECT_EQ(brightness, 10);
  EXPECT_EQ(contrast, 0);  // never set: the default
  // Starting opens the closed device and then writes the stored controls to it.
  ASSERT_TRUE(pmf_v4l2_object_start(object()));
  EXPECT_EQ(device.control(V4L2_CID_BRIGHTNESS), 10);
  g_object_set(src_, "brightness", 30, "contrast", 20, NULL);
  EXPECT_EQ(device.control(V4L2_CID_BRIGHTNESS), 30);
  EXPECT_EQ(device.control(V4L2_CID_CONTRAST), 20);
  g_object_get(src_, "brightness", &brightness, NULL);
  EXPECT_EQ(brightness, 30);
  guint flags = 0;
  gint fd = 0;
  g_object_get(src_, "flags", &flags, "device-fd", &fd, NULL);
  EXPECT_EQ(flags, 0x1u);  // capture; streaming and read/write are not flags
  // The property gives the record's own descriptor, not a duplicate.
  EXPECT_EQ(fd, object()->video_fd);
}

TEST_F(Calls, DeviceNameOpensAClosedDeviceForAMoment) {
  attach(SimV4l2Device::camera());
  gchar *name = nullptr;
  // With the device closed, reading the name opens it, asks and closes it again, as the two checks
  // after the name show.
  g_object_get(src_, "device-name", &name, NULL);
  EXPECT_STREQ(name, "Simulated camera");
  g_free(name);
  EXPECT_EQ(object()->video_fd, -1);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);

  // The path can be changed because the device is closed again. The next read of the name tries to
  // open the new path.
  g_object_set(src_, "device", "/dev/pmf-sim-no-video", NULL);
  g_object_get(src_, "device-name", &name, NULL);
  EXPECT_EQ(name, nullptr);
  // The brief open reports its failure like any other, so merely reading a property can post an
  // error.
  EXPECT_EQ(one_posted().code, PMF_RESOURCE_ERROR_NOT_FOUND);
  // The start values 0 and 1 differ from the expected -1 and 0, so a read that left them alone
  // would be noticed.
  gint fd = 0;
  guint flags = 1;
  g_object_get(src_, "device-fd", &fd, "flags", &flags, NULL);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(flags, 0u);
}

TEST_F(Calls, PropToCidMapsThePictureProperties) {
  EXPECT_EQ(pmf_v4l2_object_prop_to_cid(PMF_V4L2_PROP_BRIGHTNESS), gint(V4L2_CID_BRIGHTNESS));
  EXPECT_EQ(pmf_v4l2_object_prop_to_cid(PMF_V4L2_PROP_HUE), gint(V4L2_CID_HUE));
  // The norm is a property of the element but not a control, so it has no id.
  EXPECT_EQ(pmf_v4l2_object_prop_to_cid(PMF_V4L2_PROP_NORM), -1);
}

TEST_F(Calls, DeviceScanListsOnePathPerNumber) {
  auto camera = std::make_shared<SimV4l2Device>(SimV4l2Device::camera());
  auto busy = std::make_shared<SimV4l2Device>(SimV4l2Device::camera());
  // A device in use refuses the open but is there all the same, so the scan still lists it.
  busy->fail(SimV4l2Device::kOpen, EBUSY, false);
  auto refusing = std::make_shared<SimV4l2Device>(SimV4l2Device::camera());
  // Refused for another reason than being busy, so /dev/video7 is left out of the list.
  refusing->fail(SimV4l2Device::kOpen, EACCES, false);
  // Number 3 exists under both names, and both lead to the same camera. Number 5 exists only under
  // /dev/v4l2.
  pmf::test::devsim::Attachment a("/dev/video3", camera), b("/dev/v4l2/video3", camera),
      c("/dev/v4l2/video5", busy), d("/dev/video7", refusing);
  // The devices are attached by hand here, not through attach(), so the element has to be made
  // separately.
  make_element("/dev/video3");
  GList *devices = nullptr;
  EXPECT_TRUE(pmf_v4l2_class_probe_devices(G_OBJECT_GET_CLASS(src_), FALSE, &devices));
  std::vector<std::string> got;
  for (GList *l = devices; l; l = l->next)
    got.emplace_back(static_cast<const char *>(l->data));
  // For number 3 the plain /dev path wins and the second name is dropped. Number 5 shows that the
  // other directory is used when it holds the only path.
  EXPECT_EQ(got, (std::vector<std::string>{"/dev/video3", "/dev/v4l2/video5"}));

  // The property probe interface reaches the same scan and gives its paths as values of "device";
  // afterwards the property no longer counts as needing a probe.
  PmfPropertyProbe *probe = PMF_PROPERTY_PROBE(src_);
  GValueArray *values = pmf_property_probe_probe_and_get_values_name(probe, "device");
  ASSERT_NE(values, nullptr);
  // GLib has deprecated GValueArray, but the interface returns one, so the warnings are turned off
  // around its use.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  EXPECT_EQ(values->n_values, 2u);
  EXPECT_STREQ(g_value_get_string(g_value_array_get_nth(values, 0)), "/dev/video3");
  g_value_array_free(values);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_FALSE(pmf_property_probe_needs_probe_name(probe, "device"));
}

TEST_F(Calls, StartAdoptsTheDevicesNormAndSetsAFrequency) {
  auto setup = SimV4l2Device::camera();
  setup.inputs = {{"Television", V4L2_INPUT_TYPE_TUNER, 0, 0}};
  setup.tuners = {{"TV", V4L2_TUNER_ANALOG_TV, 0, 0, 100000}};
  setup.standards = {{V4L2_STD_PAL_BG, "PAL-BG", 1, 25}};
  setup.current_standard = V4L2_STD_PAL_BG;
  SimV4l2Device &device = attach(setup);
  // Stored while closed and tried at the start. As the device lists PAL-BG only, its current
  // standard replaces the stored one.
  g_object_set(src_, "norm", gint(V4L2_STD_SECAM), NULL);  // the device has none
  ASSERT_TRUE(pmf_v4l2_object_start(object()));
  gint norm = 0;
  g_object_get(src_, "norm", &norm, NULL);
  EXPECT_EQ(norm, gint(V4L2_STD_PAL_BG));
  // No channel was chosen either, so the label of the device's current input is stored.
  EXPECT_STREQ(object()->channel, "Television");
  // No stored frequency and 0 Hz on the device: 1000 Hz.
  EXPECT_EQ(object()->frequency, 1000u);
  // The tuner counts in units of 62.5 kHz, so 1000 / 62500 is cut to 0 units, while the record
  // keeps the 1000 Hz.
  EXPECT_EQ(device.frequency_writes(), std::vector<std::uint32_t>{0});
  ASSERT_TRUE(pmf_v4l2_object_stop(object()));
  // Stopping also drops the list of formats, so a later start cannot meet entries of an earlier
  // device.
  EXPECT_EQ(object()->formats, nullptr);
}

}  // namespace
}  // namespace pmf::v4l2::test
