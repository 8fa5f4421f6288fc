// v4l2radio as the video4linux2 module registers it, on a simulated radio: "radio://" URIs,
// the frequency range, muting while not playing, a device that is not a tuner, and the tuner
// as the only interface.
#include <gtest/gtest.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/tuner.h>
#include <pmf/pmf.h>

#include <memory>
#include <string>

#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_v4l2_sim.h"

namespace pmf::v4l2::test {
namespace {

using pmf::test::SimV4l2Device;

constexpr const char *kRadio = "/dev/pmf-sim-radio0";

// Takes a v4l2radio element through its states on a simulated radio and compares what reached the
// device with what the element reports. SetUp() attaches a radio and makes the element with its
// bus; a test may call attach() again, before it leaves the NULL state, to put another device
// under the same path.
class Radio : public ::testing::Test {
 protected:
  void SetUp() override { attach(SimV4l2Device::radio()); }
  void TearDown() override {
    // An element has to be back in the NULL state before its last reference goes; this also closes
    // the device while it is still attached.
    pmf_element_set_state(radio_, PMF_STATE_NULL);
    pmf_element_set_bus(radio_, nullptr);
    pmf_object_unref(radio_);
    pmf_object_unref(bus_);
  }

  void attach(SimV4l2Device::Setup setup) {
    setup.path = kRadio;
    device_ = std::make_shared<SimV4l2Device>(std::move(setup));
    // The old attachment has to go before a new one is made for the same path. Assigning directly
    // would build the new one first and destroy the old one after it.
    attached_.reset();
    attached_ = std::make_unique<pmf::test::devsim::Attachment>(kRadio, device_);
    // A second call keeps the element and its bus and swaps just the device behind the path.
    if (!radio_) {
      radio_ = pmf_element_factory_make("v4l2radio", NULL);
      ASSERT_NE(radio_, nullptr);
      // A new element has a floating reference; sinking it gives the fixture one of its own, which
      // TearDown() drops.
      pmf_object_ref_sink(radio_);
      bus_ = pmf_bus_new();
      pmf_element_set_bus(radio_, bus_);
      g_object_set(radio_, "device", kRadio, NULL);
    }
  }

  // The text of the first error or warning posted, or "".
  std::string posted_text() {
    std::string text;
    // The loop empties the bus even after a text was found, so a later call sees new messages
    // only.
    while (PmfMessage *m = pmf_bus_pop(bus_)) {
      GError *error = nullptr;
      if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR)
        pmf_message_parse_error(m, &error, nullptr);
      else if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_WARNING)
        pmf_message_parse_warning(m, &error, nullptr);
      if (error && text.empty())
        text = error->message;
      if (error)
        g_error_free(error);
      pmf_message_unref(m);
    }
    return text;
  }

  std::shared_ptr<SimV4l2Device> device_;
  std::unique_ptr<pmf::test::devsim::Attachment> attached_;
  PmfElement *radio_ = nullptr;
  PmfBus *bus_ = nullptr;
};

TEST_F(Radio, TunesTheStoredFrequencyAtReady) {
  ASSERT_EQ(pmf_element_set_state(radio_, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  // 100 MHz in units of 62.5 Hz.
  EXPECT_EQ(device_->frequency(0), 1600000u);
  PmfTuner *tuner = PMF_TUNER(radio_);
  // The list still belongs to the tuner and is not freed; the cast is there because
  // g_list_length() takes a non-const pointer.
  const GList *channels = pmf_tuner_list_channels(tuner);
  ASSERT_EQ(g_list_length(const_cast<GList *>(channels)), 1u);
  auto *channel = PMF_TUNER_CHANNEL(channels->data);
  EXPECT_STREQ(channel->label, "FM");
  EXPECT_EQ(channel->flags, PMF_TUNER_CHANNEL_FREQUENCY | PMF_TUNER_CHANNEL_AUDIO);
  EXPECT_EQ(channel->min_frequency, 87500000u);
  EXPECT_EQ(channel->max_frequency, 108000000u);
  EXPECT_EQ(pmf_tuner_get_frequency(tuner, channel), 100000000u);
  EXPECT_EQ(pmf_tuner_signal_strength(tuner, channel), 0xffff);
}

TEST_F(Radio, FrequencyStaysInTheFmBand) {
  ASSERT_EQ(pmf_element_set_state(radio_, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  g_object_set(radio_, "frequency", 95300000, NULL);
  // 95300000 Hz / 62.5 Hz = 1524800.
  EXPECT_EQ(device_->frequency(0), 1524800u);
  // 110 MHz lies above the channel's maximum of 108 MHz. The property system warns and the earlier
  // 95.3 MHz must remain.
  PMF_EXPECT_WARNING(g_object_set(radio_, "frequency", 110000000, NULL));
  gint frequency = 0;
  g_object_get(radio_, "frequency", &frequency, NULL);
  EXPECT_EQ(frequency, 95300000);
}

TEST_F(Radio, UrisCarryTheFrequencyInMegahertz) {
  PmfURIHandler *handler = PMF_URI_HANDLER(radio_);
  EXPECT_STREQ(pmf_uri_handler_get_uri(handler), "radio://");  // closed
  EXPECT_TRUE(pmf_uri_handler_set_uri(handler, "radio://95.3"));
  // Neither a missing number nor text after the number is accepted, and neither failure may
  // disturb the 95.3 MHz stored just before, as the check at READY shows.
  EXPECT_FALSE(pmf_uri_handler_set_uri(handler, "radio://"));
  EXPECT_FALSE(pmf_uri_handler_set_uri(handler, "radio://95.3MHz"));
  // Stored while closed, tuned at READY.
  ASSERT_EQ(pmf_element_set_state(radio_, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(device_->frequency(0), 1524800u);
  EXPECT_STREQ(pmf_uri_handler_get_uri(handler), "radio://95.3");
  gint frequency = 0;
  g_object_get(radio_, "frequency", &frequency, NULL);
  EXPECT_EQ(frequency, 95300000);

  // Without a name for the element, the "radio" scheme alone has to lead to this element type.
  PmfElement *made = pmf_element_make_from_uri(PMF_URI_SRC, "radio://99.9", NULL);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(made), "PmfV4l2Radio");
  pmf_object_unref(made);
}

TEST_F(Radio, MutesWhileNotPlaying) {
  ASSERT_EQ(pmf_element_set_state(radio_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(device_->control(V4L2_CID_AUDIO_MUTE), 0);
  ASSERT_EQ(pmf_element_set_state(radio_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(device_->control(V4L2_CID_AUDIO_MUTE), 1);
  ASSERT_EQ(pmf_element_set_state(radio_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  using Write = std::pair<std::uint32_t, std::int32_t>;
  // The exact list shows one write for each move into or out of PLAYING: 0, 1, 0. The steps from
  // NULL up to the first PLAYING add no write of their own.
  EXPECT_EQ(device_->control_writes(),
            (std::vector<Write>{
                {V4L2_CID_AUDIO_MUTE, 0}, {V4L2_CID_AUDIO_MUTE, 1}, {V4L2_CID_AUDIO_MUTE, 0}}));
  // Set up while the element is PLAYING, so the next write, the mute on the way to PAUSED, is the
  // one that fails.
  device_->fail(VIDIOC_S_CTRL, EIO, true);
  EXPECT_EQ(pmf_element_set_state(radio_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(posted_text(), std::string("Failed to change mute state for device '") + kRadio + "'.");
}

TEST_F(Radio, ADeviceWithoutATunerIsRefused) {
  auto setup = SimV4l2Device::radio();
  // Replaces the whole set of flags, so the tuner capability is gone while the device can still be
  // opened.
  setup.capabilities = V4L2_CAP_AUDIO;
  attach(setup);
  EXPECT_EQ(pmf_element_set_state(radio_, PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(posted_text(), std::string("Device '") + kRadio + "' is not a tuner.");
}

TEST_F(Radio, AnUnreadableTunerIsRefused) {
  // The device keeps its tuner capability here, so opening gets past that check and fails at
  // reading the tuner's settings.
  device_->fail(VIDIOC_G_TUNER, EIO, false);
  EXPECT_EQ(pmf_element_set_state(radio_, PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(posted_text(),
            std::string("Failed to get settings of tuner 0 on device '") + kRadio + "'.");
}

TEST_F(Radio, OffersTheTunerOnly) {
  EXPECT_TRUE(pmf_implements_interface_check(radio_, PMF_TYPE_TUNER));
  // Passes if the element lacks the interface or if the interface declines another type. The &&
  // keeps the class lookup from running on an element without the interface.
  EXPECT_FALSE(G_TYPE_CHECK_INSTANCE_TYPE(radio_, PMF_TYPE_IMPLEMENTS_INTERFACE) &&
               PMF_IMPLEMENTS_INTERFACE_GET_CLASS(radio_)->supported(
                   PMF_IMPLEMENTS_INTERFACE(radio_), G_TYPE_OBJECT));
  // The element only controls the radio; it puts out no data, so it has no source pad.
  EXPECT_EQ(pmf_element_get_static_pad(radio_, "src"), nullptr);
}

}  // namespace
}  // namespace pmf::v4l2::test
