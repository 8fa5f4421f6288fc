// XVideo image ports and the frames copied into their images.
#include "plugins-vellam/sys/xvimage/xvport.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pmf::xvimage {
namespace {

// The formats the sink shows, known by their four-character codes.
constexpr std::array<PmfVideoFormat, 4> kFormats = {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YV12,
                                                    PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_UYVY};

// Keeps the port's own order, which callers see in Port::formats. The result is empty when the
// port lists none of the four formats, and also when XvListImageFormats returns NULL with the
// count at 0.
std::vector<ImageFormat> formats_of(Display *display, XvPortID port) {
  std::vector<ImageFormat> formats;
  int count = 0;
  XvImageFormatValues *values = XvListImageFormats(display, port, &count);
  for (int i = 0; i < count; ++i) {
    const PmfVideoFormat format = pmf_video_format_from_fourcc(guint32(values[i].id));
    if (std::find(kFormats.begin(), kFormats.end(), format) != kFormats.end())
      formats.push_back({format, values[i].id});
  }
  if (values)
    XFree(values);
  return formats;
}

}  // namespace

// Fills in *port only on success; on every error it is left as the caller passed it. A port taken
// here stays grabbed until close_port.
PortError open_port(Display *display, Window root, Port *port) {
  unsigned int version, release, request_base, event_base, error_base;
  if (XvQueryExtension(display, &version, &release, &request_base, &event_base, &error_base) !=
      Success)
    return PortError::kNoExtension;
  unsigned int count = 0;
  XvAdaptorInfo *adaptors = nullptr;
  // Zeroing the count skips the loop, so a failed query is reported as kNoImageAdaptor.
  if (XvQueryAdaptors(display, root, &count, &adaptors) != Success)
    count = 0;
  // Tracks how far the search got: kNoFreePort replaces this once an image adaptor turns up, and
  // kNone ends both loops.
  PortError error = PortError::kNoImageAdaptor;
  for (unsigned int i = 0; i < count && error != PortError::kNone; ++i) {
    // Both bits are needed: XvInputMask means the adaptor can put video into a drawable,
    // XvImageMask that it takes the video from client images.
    if (!(adaptors[i].type & XvInputMask) || !(adaptors[i].type & XvImageMask))
      continue;
    error = PortError::kNoFreePort;
    for (unsigned long p = 0; p < adaptors[i].num_ports; ++p) {
      // An adaptor's ports have consecutive ids: base_id 70 with 4 ports gives 70 to 73.
      const XvPortID id = adaptors[i].base_id + p;
      std::vector<ImageFormat> formats = formats_of(display, id);
      // Checking formats before grabbing means a port of no use is never held and needs no ungrab.
      // A port another client has grabbed fails here and the next one is tried.
      if (formats.empty() || XvGrabPort(display, id, CurrentTime) != Success)
        continue;
      port->id = id;
      port->formats = std::move(formats);
      error = PortError::kNone;
      break;
    }
  }
  if (adaptors)
    XvFreeAdaptorInfo(adaptors);
  return error;
}

void close_port(Display *display, const Port &port) {
  XvUngrabPort(display, port.id, CurrentTime);
}

const char *describe(PortError error) {
  switch (error) {
    case PortError::kNoExtension:
      return "the display has no XVideo extension";
    case PortError::kNoImageAdaptor:
      return "the display has no XVideo image adaptor";
    case PortError::kNoFreePort:
      return "no XVideo image port with I420, YV12, YUY2 or UYVY could be grabbed";
    case PortError::kNone:
      break;
  }
  return "no error";
}

void copy_frame(PmfVideoFormat format, const std::uint8_t *frame, int width, int height,
                XvImage *image) {
  // The frame's planes in memory order, which is the image's order too (YV12: Y, V, U).
  struct Plane {
    int offset, stride, bytes, rows;
  };
  std::vector<Plane> planes;
  if (format == PMF_VIDEO_FORMAT_YUY2 || format == PMF_VIDEO_FORMAT_UYVY) {
    // Two pixels share one U sample and take four bytes, so a width of 320 has 160 U samples and
    // 640 bytes per row. The stride may be larger because of padding.
    planes.push_back({0, pmf_video_format_get_row_stride(format, 0, width),
                      4 * pmf_video_format_get_component_width(format, 1, width), height});
  } else {
    for (int c = 0; c < 3; ++c)
      planes.push_back({pmf_video_format_get_component_offset(format, c, width, height),
                        pmf_video_format_get_row_stride(format, c, width),
                        pmf_video_format_get_component_width(format, c, width),
                        pmf_video_format_get_component_height(format, c, height)});
    // Components are numbered Y, U, V in either planar format, so sorting by offset makes index p
    // mean the same plane here and in the image's pitches and offsets.
    std::sort(planes.begin(), planes.end(),
              [](const Plane &a, const Plane &b) { return a.offset < b.offset; });
  }
  for (int p = 0; p < image->num_planes && p < int(planes.size()); ++p) {
    const Plane &plane = planes[std::size_t(p)];
    // Copies the picture's bytes without the stride's padding, and never more than a pitch, so a
    // row cannot run into the next. The number of rows is not clamped: the image must have been
    // created for at least this height.
    const int bytes = std::min(plane.bytes, image->pitches[p]);
    for (int y = 0; y < plane.rows; ++y)
      std::memcpy(image->data + image->offsets[p] + std::size_t(y) * image->pitches[p],
                  frame + plane.offset + std::size_t(y) * plane.stride, std::size_t(bytes));
  }
}

}  // namespace pmf::xvimage
