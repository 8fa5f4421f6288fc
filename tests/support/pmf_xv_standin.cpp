// The libXv stand-in.
#include "tests/support/pmf_xv_standin.h"

#include <X11/extensions/Xvlib.h>

#include <cstdlib>
#include <cstring>

namespace pmf::test::xv {

Script &script() {
  static Script *s = new Script;
  return *s;
}

std::mutex &lock() {
  static std::mutex *m = new std::mutex;
  return *m;
}

void reset() {
  std::lock_guard guard(lock());
  script() = Script{};
}

}  // namespace pmf::test::xv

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
  return script().extension ? Success : XvBadExtension;
}

int XvQueryAdaptors(Display *, Window, unsigned int *count, XvAdaptorInfo **info) {
  std::lock_guard guard(lock());
  if (!script().adaptors_readable)
    return XvBadAlloc;
  const auto &adaptors = script().adaptors;
  *count = unsigned(adaptors.size());
  auto *out = static_cast<XvAdaptorInfo *>(std::calloc(adaptors.size() + 1, sizeof(XvAdaptorInfo)));
  for (std::size_t i = 0; i < adaptors.size(); i++) {
    out[i].name = strdup(adaptors[i].name.c_str());
    out[i].base_id = adaptors[i].base_id;
    out[i].num_ports = 1;
    out[i].type = XvInputMask | XvVideoMask;
  }
  *info = out;
  return Success;
}

void XvFreeAdaptorInfo(XvAdaptorInfo *info) {
  if (!info)
    return;
  std::lock_guard guard(lock());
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

}  // extern "C"
