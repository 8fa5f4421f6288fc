// The libdc1394 stand-in.
#include "tests/support/pmf_dc1394_standin.h"

#include <cstdlib>
#include <cstring>

namespace pmf::test::dc1394 {

// Defines the libdc1394 C calls over one shared script: enumeration and mode queries read it,
// setters append to its records, and open and close calls move its counters. A camera handle holds
// an index into the script's cameras, so look-ups see the script as it stands at the time of the
// call. The library functions that touch the script take lock(), which is not recursive, so code
// holding it must not call them. Script and lock are never destroyed, so calls made while the
// process exits still find them.
Script &script() {
  static Script *s = new Script;
  return *s;
}

// Kept outside Script because reset() replaces the whole script while holding it.
std::mutex &lock() {
  static std::mutex *m = new std::mutex;
  return *m;
}

// Takes the lock itself, so the caller must not hold it. Close cameras first: a handle still open
// would index an empty list, and freeing it later would take open_cameras to -1.
void reset() {
  std::lock_guard guard(lock());
  script() = Script{};
}

}  // namespace pmf::test::dc1394

using pmf::test::dc1394::lock;
using pmf::test::dc1394::script;

namespace {

// Allocated with calloc and released with free, so it must stay a plain struct without
// constructors.
struct StandInCamera {
  dc1394camera_t camera;  // first: the element sees this part
  int index;
};

// The caller holds lock(). The result points into the script's vector and is good until the
// cameras change; at() throws when the index is past the end.
const pmf::test::dc1394::Camera *camera_of(dc1394camera_t *camera) {
  const int index = reinterpret_cast<StandInCamera *>(camera)->index;
  return &script().cameras.at(std::size_t(index));
}

// One frame serves all dequeues, so a second dequeue rewrites the one handed out before.
dc1394video_frame_t *the_frame() {
  static dc1394video_frame_t frame{};
  return &frame;
}

}  // namespace

extern "C" {

dc1394_t *dc1394_new(void) {
  std::lock_guard guard(lock());
  script().contexts++;
  return reinterpret_cast<dc1394_t *>(std::malloc(1));
}

void dc1394_free(dc1394_t *context) {
  std::lock_guard guard(lock());
  script().contexts--;
  std::free(context);
}

dc1394error_t dc1394_camera_enumerate(dc1394_t *, dc1394camera_list_t **list) {
  std::lock_guard guard(lock());
  // An error returns before anything is allocated and leaves |list| unset.
  if (script().enumerate_error != DC1394_SUCCESS)
    return script().enumerate_error;
  auto *l = static_cast<dc1394camera_list_t *>(std::calloc(1, sizeof(dc1394camera_list_t)));
  l->num = std::uint32_t(script().cameras.size());
  // One entry more than needed, so an empty bus does not ask calloc for zero bytes, which may give
  // null.
  l->ids = static_cast<dc1394camera_id_t *>(std::calloc(l->num + 1, sizeof(dc1394camera_id_t)));
  for (std::uint32_t i = 0; i < l->num; i++) {
    l->ids[i].guid = script().cameras[i].guid;
    l->ids[i].unit = uint16_t(script().cameras[i].unit);
  }
  *list = l;
  return DC1394_SUCCESS;
}

void dc1394_camera_free_list(dc1394camera_list_t *list) {
  if (list)
    std::free(list->ids);
  std::free(list);
}

dc1394camera_t *dc1394_camera_new_unit(dc1394_t *, uint64_t guid, int unit) {
  std::lock_guard guard(lock());
  for (std::size_t i = 0; i < script().cameras.size(); i++) {
    const auto &c = script().cameras[i];
    // Guid and unit must both match; of two identical entries the first is opened.
    if (c.guid != guid || c.unit != unit)
      continue;
    auto *camera = static_cast<StandInCamera *>(std::calloc(1, sizeof(StandInCamera)));
    camera->index = int(i);
    camera->camera.guid = guid;
    camera->camera.unit = unit;
    camera->camera.bmode_capable = c.bmode_capable ? DC1394_TRUE : DC1394_FALSE;
    script().open_cameras++;
    return &camera->camera;
  }
  return nullptr;
}

void dc1394_camera_free(dc1394camera_t *camera) {
  std::lock_guard guard(lock());
  if (camera)
    script().open_cameras--;
  // The camera is the first member, so its address is that of the calloc block.
  std::free(camera);
}

dc1394error_t dc1394_video_get_supported_modes(dc1394camera_t *camera, dc1394video_modes_t *modes) {
  std::lock_guard guard(lock());
  const auto *c = camera_of(camera);
  // The array in |modes| has a fixed size and is not checked here, so the script's list must fit
  // it.
  modes->num = std::uint32_t(c->modes.size());
  for (std::size_t i = 0; i < c->modes.size(); i++)
    modes->modes[i] = c->modes[i];
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_video_get_supported_framerates(dc1394camera_t *camera, dc1394video_mode_t mode,
                                                    dc1394framerates_t *rates) {
  std::lock_guard guard(lock());
  const auto *c = camera_of(camera);
  auto it = c->rates.find(mode);
  rates->num = 0;
  // A mode without an entry succeeds with zero rates, unlike the Format 7 queries below, which
  // fail.
  if (it == c->rates.end())
    return DC1394_SUCCESS;
  rates->num = std::uint32_t(it->second.size());
  for (std::size_t i = 0; i < it->second.size(); i++)
    rates->framerates[i] = it->second[i];
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_format7_get_max_image_size(dc1394camera_t *camera, dc1394video_mode_t mode,
                                                uint32_t *h, uint32_t *v) {
  std::lock_guard guard(lock());
  auto it = camera_of(camera)->format7.find(mode);
  if (it == camera_of(camera)->format7.end())
    return DC1394_FAILURE;
  *h = it->second.max_width;
  *v = it->second.max_height;
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_format7_get_unit_size(dc1394camera_t *camera, dc1394video_mode_t mode,
                                           uint32_t *h, uint32_t *v) {
  std::lock_guard guard(lock());
  auto it = camera_of(camera)->format7.find(mode);
  if (it == camera_of(camera)->format7.end())
    return DC1394_FAILURE;
  *h = it->second.unit_width;
  *v = it->second.unit_height;
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_format7_get_color_codings(dc1394camera_t *camera, dc1394video_mode_t mode,
                                               dc1394color_codings_t *codings) {
  std::lock_guard guard(lock());
  auto it = camera_of(camera)->format7.find(mode);
  if (it == camera_of(camera)->format7.end())
    return DC1394_FAILURE;
  codings->num = std::uint32_t(it->second.codings.size());
  for (std::size_t i = 0; i < it->second.codings.size(); i++)
    codings->codings[i] = it->second.codings[i];
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_format7_set_image_size(dc1394camera_t *, dc1394video_mode_t, uint32_t w,
                                            uint32_t h) {
  std::lock_guard guard(lock());
  // Recorded in call order as width, height, without a check against the mode's limits or units.
  script().image_sizes.emplace_back(w, h);
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_video_set_operation_mode(dc1394camera_t *, dc1394operation_mode_t mode) {
  std::lock_guard guard(lock());
  script().operation_modes.push_back(mode);
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_video_set_iso_speed(dc1394camera_t *, dc1394speed_t speed) {
  std::lock_guard guard(lock());
  script().iso_speeds.push_back(speed);
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_video_set_mode(dc1394camera_t *, dc1394video_mode_t mode) {
  std::lock_guard guard(lock());
  script().video_modes.push_back(mode);
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_video_set_framerate(dc1394camera_t *, dc1394framerate_t rate) {
  std::lock_guard guard(lock());
  script().framerates.push_back(rate);
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_capture_setup(dc1394camera_t *, uint32_t, uint32_t) {
  std::lock_guard guard(lock());
  // The count before the increment picks the result: with one scripted failure, call 0 fails and
  // call 1, past the end, succeeds.
  const int call = script().capture_setup_calls++;
  if (std::size_t(call) < script().capture_setups.size())
    return script().capture_setups[std::size_t(call)];
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_capture_stop(dc1394camera_t *) {
  std::lock_guard guard(lock());
  script().capture_stops++;
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_iso_release_all(dc1394camera_t *) {
  std::lock_guard guard(lock());
  // Counted before the result is given, so failed releases count too.
  script().releases++;
  return script().release_result;
}

dc1394error_t dc1394_video_set_transmission(dc1394camera_t *, dc1394switch_t on) {
  std::lock_guard guard(lock());
  // A successful switch-on leaves the state alone; dc1394_video_get_transmission() is what turns
  // it on.
  if (on == DC1394_ON && script().transmission_on_result != DC1394_SUCCESS)
    return script().transmission_on_result;
  if (on == DC1394_OFF)
    script().transmission = DC1394_OFF;
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_video_get_transmission(dc1394camera_t *, dc1394switch_t *on) {
  std::lock_guard guard(lock());
  // With transmission_on_at_read 3, reads 1 and 2 give off and read 3 gives on. Switching off does
  // not restart the count, so read 4 after it gives on again.
  const int read = ++script().transmission_reads;
  if (script().transmission_on_at_read > 0 && read >= script().transmission_on_at_read)
    script().transmission = DC1394_ON;
  *on = script().transmission;
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_capture_dequeue(dc1394camera_t *, dc1394capture_policy_t,
                                     dc1394video_frame_t **frame) {
  std::lock_guard guard(lock());
  if (script().dequeue_error != DC1394_SUCCESS)
    return script().dequeue_error;
  dc1394video_frame_t *f = the_frame();
  // Points into the script's own buffer, which must not be resized while the element uses the
  // frame.
  f->image = script().frame.data();
  f->image_bytes = std::uint32_t(script().frame.size());
  *frame = f;
  return DC1394_SUCCESS;
}

dc1394error_t dc1394_capture_enqueue(dc1394camera_t *, dc1394video_frame_t *) {
  return DC1394_SUCCESS;
}

}  // extern "C"
