// A stand-in for libXv for the X overlay tests, defined by the test program (which exports it,
// so that it comes before the real library): scripted adaptors, and a record of the videos put
// and stopped and of the notifications selected. Everything else of X is a real server (Xvfb).
//
// Threads: one lock guards the script.
#pragma once

#include <X11/Xlib.h>

#include <mutex>
#include <string>
#include <vector>

namespace pmf::test::xv {

struct Adaptor {
  std::string name;
  unsigned long base_id;
};

struct PutVideo {
  unsigned long port, window;
  unsigned int width, height;  // of the destination (and the source)
};

struct Script {
  bool extension = true;  // XvQueryExtension succeeds
  bool adaptors_readable = true;
  std::vector<Adaptor> adaptors;

  std::vector<PutVideo> puts;
  std::vector<std::pair<unsigned long, unsigned long>> stops;  // port, window
  std::vector<std::pair<unsigned long, bool>> port_notify;     // port, on
  std::vector<std::pair<unsigned long, bool>> video_notify;    // window, on
};

Script &script();
std::mutex &lock();
void reset();

}  // namespace pmf::test::xv
