// osssrc as the ossaudio module registers it, on a simulated OSS device: osssrc records the
// device's signal without a byte lost, and READY fails fast without a device.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/plugins-oskel/sys/ossaudio/oss_ready_failure.h"
#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_oss_sim.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"

namespace pmf::ossaudio::test {
namespace {

using pmf::test::SimOssDsp;

constexpr const char *kDsp = "/dev/pmf-sim-dsp1";

TEST(OssSrc, Registered) {
  pmf::test::expect_factory("osssrc", PMF_RANK_SECONDARY, "ossaudio");
}

// Two seconds of ring buffer: the streaming thread of a loaded machine falls behind the
// device at times, and a live source drops what it cannot keep.
TEST(OssSrc, RecordsTheDevicesSignal) {
  auto device = std::make_shared<SimOssDsp>(SimOssDsp::kS16Le | SimOssDsp::kU8,
                                            SimOssDsp::nearest_of({8000, 16000, 48000}));
  pmf::test::devsim::Attachment attached(kDsp, device);
  std::vector<guint8> recorded;
  {
    pmf::test::CapturePipeline pipeline(
        std::string("osssrc num-buffers=20 buffer-time=2000000 device=") + kDsp +
        " ! audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, "
        "endianness=(int)1234, rate=(int)16000, channels=(int)2");
    EXPECT_EQ(pipeline.play_to_end(), "");
    for (const auto &buffer : pipeline.buffers())
      recorded.insert(recorded.end(), PMF_BUFFER_DATA(buffer.get()),
                      PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  }
  EXPECT_EQ(device->format(), SimOssDsp::kS16Le);
  EXPECT_EQ(device->rate(), 16000);
  ASSERT_GT(recorded.size(), 1000u);
  // The device's signal, each byte one more than the last (modulo its period), from the
  // first byte recorded on.
  for (std::size_t i = 1; i < recorded.size(); i++) {
    ASSERT_EQ(recorded[i], (recorded[i - 1] + 1) % SimOssDsp::kSignalPeriod) << "byte " << i;
  }
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

TEST(OssSrc, ReadyFailsFastWithoutADevice) {
  PmfElement *src = pmf_element_factory_make("osssrc", NULL);
  ASSERT_NE(src, nullptr);
  pmf_object_ref_sink(src);
  g_object_set(src, "device", "/dev/pmf-sim-no-dsp", NULL);
  expect_ready_fails(src, PMF_RESOURCE_ERROR_OPEN_READ,
                     "Could not open audio device for recording.");
  pmf_object_unref(src);
}

}  // namespace
}  // namespace pmf::ossaudio::test
