// An XVideo image port: found among the adaptors of a display, grabbed, described by the
// image formats the sink knows, and frames copied into its images.
//
// Threads: the caller serialises every use of the display.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xvlib.h>
#include <pmf/video/video.h>

#include <cstdint>
#include <vector>

namespace pmf::xvimage {

// A format of the port: the raw-video format and the port's image id for it.
struct ImageFormat {
  PmfVideoFormat format;
  int id;
};

struct Port {
  XvPortID id = 0;
  std::vector<ImageFormat> formats;  // in the port's order
};

// Why no port could be had.
enum class PortError { kNone, kNoExtension, kNoImageAdaptor, kNoFreePort };

// A port of the first image adaptor that offers a format the sink knows (I420, YV12, YUY2,
// UYVY) and lets itself be grabbed.
PortError open_port(Display *display, Window root, Port *port);
void close_port(Display *display, const Port &port);

// The message that says why, for an error.
const char *describe(PortError error);

// Copies the |format| frame of |width| x |height| at |frame| into |image|'s planes, as the
// image's pitches and offsets lay them out.
void copy_frame(PmfVideoFormat format, const std::uint8_t *frame, int width, int height,
                XvImage *image);

}  // namespace pmf::xvimage
