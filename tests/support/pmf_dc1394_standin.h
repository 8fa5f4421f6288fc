// A stand-in for libdc1394 for the dc1394src tests: the library functions the element calls,
// defined by the test program (which exports them, so that they come before the real library
// for the modules it loads), answering from a script: the cameras on the bus with their modes,
// rates and Format 7 limits and codings, the results of capture set-up, bandwidth release and
// transmission, and the frames. What the element set is recorded.
//
// Threads: the element's streaming and state-changing threads call in; one lock guards the
// script.
#pragma once

#include <dc1394/dc1394.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace pmf::test::dc1394 {

struct Format7 {
  std::uint32_t max_width, max_height, unit_width, unit_height;
  std::vector<dc1394color_coding_t> codings;
};

struct Camera {
  std::uint64_t guid = 0x0814436100001234ull;
  int unit = 0;
  bool bmode_capable = false;
  std::vector<dc1394video_mode_t> modes;
  std::map<int, std::vector<dc1394framerate_t>> rates;  // by mode
  std::map<int, Format7> format7;                       // by mode
};

struct Script {
  std::vector<Camera> cameras;
  dc1394error_t enumerate_error = DC1394_SUCCESS;
  // Results of the capture set-ups in turn (then success).
  std::vector<dc1394error_t> capture_setups;
  dc1394error_t release_result = DC1394_SUCCESS;
  dc1394error_t transmission_on_result = DC1394_SUCCESS;
  // Transmission reads on from this read on (0: never).
  int transmission_on_at_read = 1;
  dc1394error_t dequeue_error = DC1394_SUCCESS;
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(64, 0x5a);

  // What the element did.
  std::vector<dc1394speed_t> iso_speeds;
  std::vector<dc1394operation_mode_t> operation_modes;
  std::vector<dc1394video_mode_t> video_modes;
  std::vector<dc1394framerate_t> framerates;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> image_sizes;
  int capture_setup_calls = 0, releases = 0, transmission_reads = 0, capture_stops = 0;
  int open_cameras = 0, contexts = 0;
  dc1394switch_t transmission = DC1394_OFF;
};

// The script the stand-in answers from; a test sets it up before the element runs.
Script &script();
std::mutex &lock();
void reset();

}  // namespace pmf::test::dc1394
