// A stand-in for libXv for the X overlay and Xv image sink tests, defined by the test program
// (which exports it, so that it comes before the real library): scripted adaptors (video
// adaptors, or image adaptors with their image formats), and a record of the videos put and
// stopped, of the images put with their bytes, of the ports grabbed and of the notifications
// selected. Everything else of X is a real server (Xvfb). The same stand-in is built as a
// preloadable library for programs (libpmfxvstandin.so), scripted by the environment.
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
  // An image adaptor (XvImageMask) with these image formats (four-character codes); a video
  // adaptor (XvVideoMask) when false.
  bool image = false;
  std::vector<int> formats;
};

// One image put (XvPutImage or XvShmPutImage): the source rectangle's size, the destination's,
// and the image's bytes.
struct PutImage {
  unsigned long port, window;
  int id;
  unsigned int src_width, src_height, dst_width, dst_height;
  bool shm;
  std::vector<unsigned char> bytes;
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
  std::vector<PutImage> images;
  std::vector<unsigned long> grabbed;  // ports grabbed and not ungrabbed
  // Where the bytes of every image put are appended as well ("": nowhere); the preloadable
  // library's record for programs.
  std::string record_path;
  std::vector<std::pair<unsigned long, unsigned long>> stops;  // port, window
  std::vector<std::pair<unsigned long, bool>> port_notify;     // port, on
  std::vector<std::pair<unsigned long, bool>> video_notify;    // window, on
};

Script &script();
std::mutex &lock();
void reset();

}  // namespace pmf::test::xv
