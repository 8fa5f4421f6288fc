// The libXv stand-in.
#include "tests/support/pmf_xv_standin.h"

#include <X11/extensions/Xvlib.h>

#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pmf::test::xv {

// Answers Xv client calls out of one shared script instead of a server: queries and listings read
// its adaptors, while grabs, stops, notification selections and puts are written to its records
// for a test to look at. The entry points that use the script take the lock themselves, the two
// image puts through record_put. The accessors here do not lock, so other code must hold lock()
// for as long as it uses what script() returns. Script and mutex are made on first use and never
// deleted, which keeps them usable from static constructors and during exit.
Script &script() {
  static Script *s = new Script;
  return *s;
}

std::mutex &lock() {
  static std::mutex *m = new std::mutex;
  return *m;
}

// Takes the lock itself, and std::mutex is not recursive, so a caller must not hold lock()
// already. Adaptors, flags and records all go back to their defaults.
void reset() {
  std::lock_guard guard(lock());
  script() = Script{};
}

}  // namespace pmf::test::xv

namespace {

// The first character goes into the lowest byte: "I420" gives 0x30323449.
constexpr int fourcc(const char (&code)[5]) {
  return code[0] | code[1] << 8 | code[2] << 16 | code[3] << 24;
}

// The image formats of |port|'s adaptor. Lock held.
const std::vector<int> *formats_of(XvPortID port) {
  // Comparing base_id is enough because XvQueryAdaptors gives each adaptor a single port. The
  // result points into the script, so it may be used only while the lock is held.
  for (const auto &adaptor : pmf::test::xv::script().adaptors)
    if (adaptor.base_id == port)
      return &adaptor.formats;
  return nullptr;
}

// An image of format |id| laid out as X servers lay out these formats: planes of 4:2:0 with
// pitches of whole 4-byte words, or one plane of 4:2:2 pairs.
XvImage *new_image(int id, int width, int height, char *data) {
  // One block, as libXv makes it, so that XFree releases it whole.
  auto *image = static_cast<XvImage *>(std::calloc(1, sizeof(XvImage) + 6 * sizeof(int)));
  // The six ints behind the struct are three pitches, then three offsets. calloc zeroed them, so
  // offsets[0] needs no assignment.
  image->pitches = reinterpret_cast<int *>(image + 1);
  image->offsets = image->pitches + 3;
  image->id = id;
  image->width = width;
  image->height = height;
  // Odd sizes are rounded up to even, so that the halved chroma planes still cover the last column
  // and row: 5x3 is laid out as 6x4.
  const int w = (width + 1) & ~1, h = (height + 1) & ~1;
  if (id == fourcc("I420") || id == fourcc("YV12")) {
    image->num_planes = 3;
    // For 5x3 the pitches are 8, 4 and 4 and the offsets 0, 32 and 40, which makes 48 bytes.
    image->pitches[0] = (w + 3) & ~3;
    image->pitches[1] = image->pitches[2] = (w / 2 + 3) & ~3;
    image->offsets[1] = image->pitches[0] * h;
    image->offsets[2] = image->offsets[1] + image->pitches[1] * (h / 2);
    image->data_size = image->offsets[2] + image->pitches[2] * (h / 2);
  } else {
    image->num_planes = 1;
    // Two bytes a pixel: 5x3 gives a pitch of 12 and 48 bytes in all.
    image->pitches[0] = w * 2;
    image->data_size = image->pitches[0] * h;
  }
  image->data = data;
  return image;
}

void record_put(XvPortID port, Drawable window, XvImage *image, unsigned int src_w,
                unsigned int src_h, unsigned int dst_w, unsigned int dst_h, bool shm) {
  std::lock_guard guard(pmf::test::xv::lock());
  const auto *bytes = reinterpret_cast<const unsigned char *>(image->data);
  const std::string &record = pmf::test::xv::script().record_path;
  // An image without data skips the file but is still recorded below, with empty bytes.
  if (bytes && !record.empty()) {
    if (std::FILE *file = std::fopen(record.c_str(), "ab")) {
      std::fwrite(bytes, 1, std::size_t(image->data_size), file);
      std::fclose(file);
    }
  }
  pmf::test::xv::script().images.push_back(
      {port, window, image->id, src_w, src_h, dst_w, dst_h, shm,
       bytes ? std::vector<unsigned char>(bytes, bytes + image->data_size)
             : std::vector<unsigned char>{}});
}

}  // namespace

using pmf::test::xv::lock;
using pmf::test::xv::script;

extern "C" {

int XvQueryExtension(Display *, unsigned int *version, unsigned int *release,
                     unsigned int *request_base, unsigned int *event_base,
                     unsigned int *error_base) {
  std::lock_guard guard(lock());
  *version = 2;
  *release = 2;
  *request_base = *event_base = *error_base = 0;
  // The version numbers are filled in even when the script has the extension absent.
  return script().extension ? Success : XvBadExtension;
}

int XvQueryAdaptors(Display *, Window, unsigned int *count, XvAdaptorInfo **info) {
  std::lock_guard guard(lock());
  if (!script().adaptors_readable)
    return XvBadAlloc;
  const auto &adaptors = script().adaptors;
  *count = unsigned(adaptors.size());
  // The extra entry keeps the request above zero bytes, for which calloc may return null.
  auto *out = static_cast<XvAdaptorInfo *>(std::calloc(adaptors.size() + 1, sizeof(XvAdaptorInfo)));
  for (std::size_t i = 0; i < adaptors.size(); i++) {
    out[i].name = strdup(adaptors[i].name.c_str());
    out[i].base_id = adaptors[i].base_id;
    out[i].num_ports = 1;
    out[i].type = XvInputMask | (adaptors[i].image ? XvImageMask : XvVideoMask);
  }
  *info = out;
  return Success;
}

void XvFreeAdaptorInfo(XvAdaptorInfo *info) {
  if (!info)
    return;
  std::lock_guard guard(lock());
  // The count is not passed in but taken from the script, so the number of adaptors must stay the
  // same between XvQueryAdaptors and this call.
  for (std::size_t i = 0; i < script().adaptors.size(); i++)
    std::free(info[i].name);
  std::free(info);
}

int XvSelectPortNotify(Display *, XvPortID port, Bool on) {
  std::lock_guard guard(lock());
  script().port_notify.emplace_back(port, on != 0);
  return Success;
}

int XvSelectVideoNotify(Display *, Drawable window, Bool on) {
  std::lock_guard guard(lock());
  script().video_notify.emplace_back(window, on != 0);
  return Success;
}

int XvPutVideo(Display *, XvPortID port, Drawable window, GC, int, int, unsigned int, unsigned int,
               int, int, unsigned int width, unsigned int height) {
  std::lock_guard guard(lock());
  script().puts.push_back({port, window, width, height});
  return Success;
}

int XvStopVideo(Display *, XvPortID port, Drawable window) {
  std::lock_guard guard(lock());
  script().stops.emplace_back(port, window);
  return Success;
}

XvImageFormatValues *XvListImageFormats(Display *, XvPortID port, int *count) {
  std::lock_guard guard(lock());
  const std::vector<int> *formats = formats_of(port);
  *count = formats ? int(formats->size()) : 0;
  auto *out = static_cast<XvImageFormatValues *>(
      std::calloc(std::size_t(*count) + 1, sizeof(XvImageFormatValues)));
  for (int i = 0; i < *count; ++i) {
    out[i].id = (*formats)[std::size_t(i)];
    out[i].type = XvYUV;
    out[i].byte_order = LSBFirst;
    // The guid starts with the code's own bytes; the rest stays zero from calloc.
    std::memcpy(out[i].guid, &out[i].id, 4);
    out[i].format =
        (out[i].id == fourcc("I420") || out[i].id == fourcc("YV12")) ? XvPlanar : XvPacked;
  }
  return out;
}

int XvGrabPort(Display *, XvPortID port, Time) {
  std::lock_guard guard(lock());
  auto &grabbed = script().grabbed;
  // Grabs are not told apart by client: a second grab of a port is refused until XvUngrabPort
  // removes it.
  if (std::find(grabbed.begin(), grabbed.end(), port) != grabbed.end())
    return XvAlreadyGrabbed;
  grabbed.push_back(port);
  return Success;
}

int XvUngrabPort(Display *, XvPortID port, Time) {
  std::lock_guard guard(lock());
  auto &grabbed = script().grabbed;
  grabbed.erase(std::remove(grabbed.begin(), grabbed.end(), port), grabbed.end());
  return Success;
}

XvImage *XvCreateImage(Display *, XvPortID, int id, char *data, int width, int height) {
  return new_image(id, width, height, data);
}

XvImage *XvShmCreateImage(Display *, XvPortID, int id, char *data, int width, int height,
                          XShmSegmentInfo *) {
  return new_image(id, width, height, data);
}

int XvPutImage(Display *, XvPortID port, Drawable window, GC, XvImage *image, int, int,
               unsigned int src_w, unsigned int src_h, int, int, unsigned int dst_w,
               unsigned int dst_h) {
  record_put(port, window, image, src_w, src_h, dst_w, dst_h, false);
  return Success;
}

int XvShmPutImage(Display *, XvPortID port, Drawable window, GC, XvImage *image, int, int,
                  unsigned int src_w, unsigned int src_h, int, int, unsigned int dst_w,
                  unsigned int dst_h, Bool) {
  record_put(port, window, image, src_w, src_h, dst_w, dst_h, true);
  return Success;
}

}  // extern "C"
