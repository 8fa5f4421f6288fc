// osssink as the ossaudio module registers it, on a simulated OSS device: the formats and
// rates probed from drivers of several rate models, audiotestsrc ! osssink playing into the
// device, and devices that cannot be opened or configured.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/plugins-oskel/sys/ossaudio/oss_played_bytes.h"
#include "tests/plugins-oskel/sys/ossaudio/oss_ready_failure.h"
#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_oss_sim.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"

namespace pmf::ossaudio::test {
namespace {

using pmf::ossaudio::test::Bytes;
using pmf::ossaudio::test::reference_bytes;
using pmf::ossaudio::test::without_silence;
using pmf::test::SimOssDsp;

constexpr const char *kDsp = "/dev/pmf-sim-dsp0";
constexpr int kAllFormats = SimOssDsp::kU8 | SimOssDsp::kS8 | SimOssDsp::kS16Le |
                            SimOssDsp::kU16Le | SimOssDsp::kS16Be | SimOssDsp::kU16Be;

// A new osssink on |device| (floating reference sunk).
PmfElement *make_sink(const char *device) {
  PmfElement *sink = pmf_element_factory_make("osssink", NULL);
  if (sink) {
    pmf_object_ref_sink(sink);
    g_object_set(sink, "device", device, NULL);
  }
  return sink;
}

// The caps |device| is probed for, as osssink's pad offers them at READY.
std::string probed_caps(const std::shared_ptr<SimOssDsp> &device) {
  pmf::test::devsim::Attachment attached(kDsp, device);
  PmfElement *sink = make_sink(kDsp);
  if (!sink)
    return "no osssink";
  std::string text = "READY failed";
  if (pmf_element_set_state(sink, PMF_STATE_READY) == PMF_STATE_CHANGE_SUCCESS) {
    PmfPad *pad = pmf_element_get_static_pad(sink, "sink");
    PmfCaps *caps = pmf_pad_get_caps(pad);
    gchar *s = pmf_caps_to_string(caps);
    text = s;
    g_free(s);
    pmf_caps_unref(caps);
    pmf_object_unref(pad);
  }
  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_object_unref(sink);
  return text;
}

// The structures of the four probed formats, in the probe's order, with |rate|.
std::string four_formats(const std::string &rate) {
  const std::string tail = ", channels=(int)[ 1, 2 ], rate=(int)" + rate;
  return "audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)false, "
         "endianness=(int)1234" +
         tail + "; audio/x-raw-int, width=(int)8, depth=(int)8, signed=(boolean)true" + tail +
         "; audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, "
         "endianness=(int)1234" +
         tail + "; audio/x-raw-int, width=(int)8, depth=(int)8, signed=(boolean)false" + tail;
}

TEST(OssAudioModule, RegistersTheSink) {
  pmf::test::expect_module({"ossaudio", "OSS (Open Sound System) support for Plumora", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
  pmf::test::expect_factory("osssink", PMF_RANK_SECONDARY, "ossaudio");
  PmfElement *sink = make_sink("/dev/dsp");
  ASSERT_NE(sink, nullptr);
  g_object_set(sink, "device", "/dev/dsp", NULL);
  gchar *device = nullptr;
  g_object_get(sink, "device", &device, NULL);
  EXPECT_STREQ(device, "/dev/dsp");
  g_free(device);
  pmf_object_unref(sink);
}

struct RateCase {
  const char *name;
  SimOssDsp::RateModel rates;
  const char *expected;  // "rate" of every format
};

// The rate models of drivers: all rates exact, nearest of a set, off by one either way, and
// a driver answering 100000 with 44100. An answer one off the rate asked for counts as that
// rate, so asking for 11024 lists it beside the 11025 the driver answers.
TEST(OssProbe, RatesOfEachDriverModel) {
  const auto plus_one = [](int rate) { return std::clamp(rate, 1000, 100000) + 1; };
  const auto minus_one = [](int rate) { return std::clamp(rate, 1000, 100000) - 1; };
  const auto wrong_top = [near = SimOssDsp::nearest_of({8000, 11025, 22050, 44100, 48000})](
                             int rate) { return rate == 100000 ? 44100 : near(rate); };
  const RateCase cases[] = {
      {"every rate", SimOssDsp::all_rates(1000, 100000), "[ 1000, 100000 ]"},
      {"two rates", SimOssDsp::nearest_of({8000, 48000}), "{ 8000, 48000 }"},
      {"one above", plus_one, "[ 1000, 100000 ]"},
      {"one below", minus_one, "[ 1000, 100000 ]"},
      {"100000 gives 44100", wrong_top, "{ 8000, 11024, 11025, 22050, 44100, 48000 }"},
      {"every rate in a narrower span", SimOssDsp::all_rates(4000, 96000), "[ 4000, 96000 ]"},
  };
  for (const RateCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probed_caps(std::make_shared<SimOssDsp>(kAllFormats, c.rates)),
              four_formats(c.expected));
  }
}

TEST(OssProbe, OnlyTheFormatsTheDeviceTakes) {
  EXPECT_EQ(probed_caps(std::make_shared<SimOssDsp>(SimOssDsp::kS16Le | SimOssDsp::kS16Be,
                                                    SimOssDsp::nearest_of({44100}))),
            "audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, "
            "endianness=(int)1234, channels=(int)[ 1, 2 ], rate=(int){ 44100 }");
  EXPECT_EQ(probed_caps(
                std::make_shared<SimOssDsp>(SimOssDsp::kS16Be, SimOssDsp::all_rates(1000, 100000))),
            "EMPTY");
}

// A device refusing the rate requests at first is probed again at 8000 and 48000; one
// refusing them always offers no format.
TEST(OssProbe, RefusedRateRequests) {
  auto flaky = std::make_shared<SimOssDsp>(SimOssDsp::kU8, SimOssDsp::nearest_of({8000, 48000}));
  flaky->fail(SimOssDsp::kSpeed, EIO, true);
  EXPECT_EQ(probed_caps(flaky),
            "audio/x-raw-int, width=(int)8, depth=(int)8, signed=(boolean)false, "
            "channels=(int)[ 1, 2 ], rate=(int){ 8000, 48000 }");
  auto broken = std::make_shared<SimOssDsp>(kAllFormats, SimOssDsp::all_rates(1000, 100000));
  broken->fail(SimOssDsp::kSpeed, EIO, false);
  EXPECT_EQ(probed_caps(broken), "EMPTY");
}

TEST(OssSink, PlaysWhatAudiotestsrcSends) {
  const std::string source =
      "audiotestsrc num-buffers=10 samplesperbuffer=800 freq=440 ! "
      "audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, "
      "endianness=(int)1234, rate=(int)16000, channels=(int)2";
  const Bytes sent = reference_bytes(source);
  ASSERT_EQ(sent.size(), 10u * 800 * 4);

  auto device = std::make_shared<SimOssDsp>(kAllFormats, SimOssDsp::all_rates(1000, 100000));
  pmf::test::devsim::Attachment attached(kDsp, device);
  {
    pmf::test::LaunchPipeline pipeline(source + " ! osssink name=sink device=" + kDsp);
    EXPECT_EQ(pipeline.play_to_end(), "");
    EXPECT_EQ(device->format(), SimOssDsp::kS16Le);
    EXPECT_EQ(device->channels(), 2);
    EXPECT_EQ(device->rate(), 16000);
  }
  const Bytes heard = without_silence(device->played()), expected = without_silence(sent);
  ASSERT_EQ(heard.size(), expected.size());
  const auto differ = std::mismatch(heard.begin(), heard.end(), expected.begin());
  EXPECT_TRUE(differ.first == heard.end()) << "from byte " << (differ.first - heard.begin());
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

// The pipeline's error when osssink cannot use |device|: its code and text.
struct OpenCase {
  const char *name;
  int error;  // of the open; 0: the path has no device
  gint code;
  const char *text;
};

TEST(OssSink, ReadyFailsFastWithoutADevice) {
  const OpenCase cases[] = {
      {"no device", 0, PMF_RESOURCE_ERROR_OPEN_WRITE, "Could not open audio device for playback."},
      {"busy", EBUSY, PMF_RESOURCE_ERROR_BUSY,
       "Could not open audio device for playback. Device is being used by another application."},
      {"no permission", EACCES, PMF_RESOURCE_ERROR_OPEN_WRITE,
       "Could not open audio device for playback. You don't have permission to open the "
       "device."},
  };
  for (const OpenCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto device = std::make_shared<SimOssDsp>(kAllFormats, SimOssDsp::all_rates(1000, 100000));
    device->fail_open(c.error);
    std::unique_ptr<pmf::test::devsim::Attachment> attached;
    if (c.error)
      attached = std::make_unique<pmf::test::devsim::Attachment>(kDsp, device);
    PmfElement *sink = make_sink(kDsp);
    ASSERT_NE(sink, nullptr);
    expect_ready_fails(sink, c.code, c.text);
    pmf_object_unref(sink);
  }
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

// A device that will not take the negotiated format, or tells no fragment layout, stops the
// pipeline with an error instead of playing.
TEST(OssSink, RefusedSettingsStopThePipeline) {
  for (unsigned long request : {SimOssDsp::kChannels, SimOssDsp::kGetOutputSpace}) {
    SCOPED_TRACE(request);
    auto device = std::make_shared<SimOssDsp>(kAllFormats, SimOssDsp::all_rates(1000, 100000));
    pmf::test::devsim::Attachment attached(kDsp, device);
    pmf::test::LaunchPipeline pipeline(
        std::string("audiotestsrc num-buffers=5 ! osssink name=sink device=") + kDsp);
    ASSERT_TRUE(pipeline.element("sink"));
    // The probe at READY takes the channel requests; the format's set-up meets the failure.
    ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY),
              PMF_STATE_CHANGE_SUCCESS);
    device->fail(request, EIO, false);
    EXPECT_NE(pipeline.play_to_end(), "");
    EXPECT_TRUE(device->played().empty());
  }
}

}  // namespace
}  // namespace pmf::ossaudio::test
