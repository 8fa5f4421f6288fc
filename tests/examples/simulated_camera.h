// A simulated camera for the demonstration programs: /dev/video0 (v4l2src's default device) of
// the V4L2 simulator, giving grey 640 × 480 YUYV frames, preloaded into the programs run with
// env(). The test program defines PMF_V4L2SIM_LIBRARY.
#pragma once

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <string>

namespace pmf::test {

class SimulatedCamera {
 public:
  SimulatedCamera() {
    const std::string frames = dir_.write_file("frames.yuv", std::string(2 * 640 * 480 * 2, 'x'));
    config_ = dir_.write_file("sim.ini",
                              "[/dev/video0]\nkind=capture\ncard=Scripted camera\nminor=0\n"
                              "formats=YUYV 640x480@15/1,30/1\nframes=" +
                                  frames + "\n");
  }
  // The simulator preloaded (its library first in LD_PRELOAD) and its script.
  EnvChanges env() const {
    return {{"LD_PRELOAD", PMF_V4L2SIM_LIBRARY},
            {"PMF_V4L2SIM", config_},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  }

 private:
  TempDir dir_;
  std::string config_;
};

}  // namespace pmf::test
