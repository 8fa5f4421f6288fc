// The fixture of the video4linux2 tests that reach the device record without the registry: a
// v4l2src element made from the module's static library on a simulated device, and the
// messages it posts.
#pragma once

#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2src.h"
#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_v4l2_sim.h"

namespace pmf::v4l2::test {

using pmf::test::SimV4l2Device;

constexpr const char *kVideo = "/dev/pmf-sim-video0";

// A message the element posted: error or warning, its code, user text and debug text.
struct Posted {
  PmfMessageType type;
  gint code;
  std::string text;
  std::string debug;  // without the place it was posted from
};

inline std::uint32_t fourcc(const char *f) {
  return v4l2_fourcc(f[0], f[1], f[2], f[3]);
}

class V4l2Device : public ::testing::Test {
 protected:
  void TearDown() override {
    if (src_) {
      if (PMF_V4L2_IS_OPEN(object()) && !PMF_V4L2_IS_ACTIVE(object()))
        pmf_v4l2_close(object());
      pmf_element_set_bus(src_, nullptr);
      pmf_object_unref(src_);
    }
    if (bus_)
      pmf_object_unref(bus_);
    attached_.reset();
  }

  // Attaches a device of |setup| at kVideo and makes the element for it.
  SimV4l2Device &attach(SimV4l2Device::Setup setup) {
    setup.path = kVideo;
    device_ = std::make_shared<SimV4l2Device>(std::move(setup));
    attached_ = std::make_unique<pmf::test::devsim::Attachment>(kVideo, device_);
    make_element(kVideo);
    return *device_;
  }

  void make_element(const char *path) {
    src_ = PMF_ELEMENT(g_object_new(PMF_TYPE_V4L2SRC, NULL));
    pmf_object_ref_sink(src_);
    bus_ = pmf_bus_new();
    pmf_element_set_bus(src_, bus_);
    g_object_set(src_, "device", path, NULL);
  }

  PmfV4l2Object *object() const { return PMF_V4L2SRC(src_)->v4l2object; }

  // Every message posted since the last call.
  std::vector<Posted> posted() {
    std::vector<Posted> out;
    while (PmfMessage *m = pmf_bus_pop(bus_)) {
      GError *error = nullptr;
      gchar *debug = nullptr;
      if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR)
        pmf_message_parse_error(m, &error, &debug);
      else if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_WARNING)
        pmf_message_parse_warning(m, &error, &debug);
      if (error) {
        // The debug text after the place it was posted from.
        std::string details = debug ? debug : "";
        const auto newline = details.find('\n');
        if (newline != std::string::npos)
          details.erase(0, newline + 1);
        out.push_back(
            {PMF_MESSAGE_TYPE(m), error->code, error->message ? error->message : "", details});
        g_error_free(error);
      }
      g_free(debug);
      pmf_message_unref(m);
    }
    return out;
  }

  // The one message posted since the last call; fails the test otherwise.
  Posted one_posted() {
    auto all = posted();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Posted{PMF_MESSAGE_UNKNOWN, 0, "", ""} : all.front();
  }

  std::shared_ptr<SimV4l2Device> device_;
  std::unique_ptr<pmf::test::devsim::Attachment> attached_;
  PmfElement *src_ = nullptr;
  PmfBus *bus_ = nullptr;
};

}  // namespace pmf::v4l2::test
