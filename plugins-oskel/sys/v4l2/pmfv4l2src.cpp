// "v4l2src": video capture from a Video4Linux2 device.
#include "plugins-oskel/sys/v4l2/pmfv4l2src.h"

#include <pmf/controller/pmfcontroller.h>

#include <glib/gi18n-lib.h>
#include <pmf/interfaces/colorbalance.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/interfaces/tuner.h>
#include <pmf/interfaces/videoorientation.h>
#include <pmf/interfaces/xoverlay.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "plugins-oskel/sys/v4l2/pmfv4l2colorbalance.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2tuner.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2videoorientation.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2xoverlay.h"
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"

// Frames travel from the V4L2 driver to the pipeline through a negotiate-then-pull cycle. Opening
// the device lets src_get_caps probe its formats; src_set_caps then programs format and rate,
// starts capture and chooses get_mmap or get_read as the function src_create calls for each frame.
// The v4l2object record holds the descriptor, poll set and tuner settings, and is shared by
// capture, the properties and the interface callbacks, which mostly forward to it. The device must
// therefore be open before caps are set, and caps must be set before a frame is asked for.
// src_unlock breaks a blocked wait by making the shared poll set flush.
PMF_DEBUG_CATEGORY(pmf_v4l2src_debug);
#define PMF_CAT_DEFAULT pmf_v4l2src_debug

namespace {

constexpr const char *kDefaultDevice = "/dev/video0";
constexpr guint kDefaultQueueSize = 2;
// Failed dequeues in a row (no frame, signal loss, interrupted) before capture gives up.
constexpr int kMaxDequeueRetries = 50;

// Numbering starts past the ids shared by the V4L2 elements, so the common property helpers and
// the switches below can't claim the same id.
enum {
  PROP_QUEUE_SIZE = PMF_V4L2_PROP_LAST_COMMON + 1,
  PROP_ALWAYS_COPY,
  PROP_DECIMATE,
  PROP_INPUT,
  PROP_FREQUENCY,
};

PmfV4l2Src *as_src(gpointer object) {
  return reinterpret_cast<PmfV4l2Src *>(object);
}

// Copy of the parent class pointer that G_DEFINE_TYPE keeps. It is filled in by class_init, so the
// overrides may chain up through it only after that.
gpointer parent_class_ptr = nullptr;

PmfElementClass *parent_element_class() {
  return PMF_ELEMENT_CLASS(parent_class_ptr);
}

// Input callbacks of the device record.
gboolean src_get_input(PmfV4l2Object *v4l2object, gint *input) {
  return pmf_v4l2_get_input(v4l2object, input);
}

gboolean src_set_input(PmfV4l2Object *v4l2object, gint input) {
  return pmf_v4l2_set_input(v4l2object, input);
}

// After a norm change: the norm's frame rate becomes the source's.
gboolean src_update_fps(PmfV4l2Object *v4l2object) {
  PmfV4l2Src *self = as_src(v4l2object->element);
  PmfTunerNorm *norm = pmf_v4l2_tuner_get_norm(v4l2object);
  if (!norm)
    return FALSE;
  self->fps_n = pmf_value_get_fraction_numerator(&norm->framerate);
  self->fps_d = pmf_value_get_fraction_denominator(&norm->framerate);
  return TRUE;
}

// --- interfaces ---

gboolean src_iface_supported(PmfImplementsInterface *iface, GType iface_type) noexcept {
  PmfV4l2Object *v4l2object = as_src(iface)->v4l2object;
  if (iface_type != PMF_TYPE_TUNER && iface_type != PMF_TYPE_COLOR_BALANCE &&
      iface_type != PMF_TYPE_VIDEO_ORIENTATION && iface_type != PMF_TYPE_X_OVERLAY)
    return FALSE;
  return PMF_V4L2_IS_OPEN(v4l2object);
}

void implements_init(gpointer g_iface, gpointer) noexcept {
  auto *klass = static_cast<PmfImplementsInterfaceClass *>(g_iface);
  klass->supported = src_iface_supported;
}

// Passed to install_tuner as a template argument, so the generic tuner callbacks can get from the
// element to its device record.
PmfV4l2Object *device_of(gpointer element) {
  return as_src(element)->v4l2object;
}

void tuner_init(gpointer g_iface, gpointer) noexcept {
  auto *klass = static_cast<PmfTunerClass *>(g_iface);
  pmf::v4l2::install_tuner<device_of>(klass);
}

const GList *balance_list_channels(PmfColorBalance *b) noexcept {
  return pmf_v4l2_color_balance_list_channels(as_src(b)->v4l2object);
}
void balance_set_value(PmfColorBalance *b, PmfColorBalanceChannel *c, gint v) noexcept {
  pmf_v4l2_color_balance_set_value(as_src(b)->v4l2object, c, v);
}
gint balance_get_value(PmfColorBalance *b, PmfColorBalanceChannel *c) noexcept {
  return pmf_v4l2_color_balance_get_value(as_src(b)->v4l2object, c);
}

void color_balance_init(gpointer g_iface, gpointer) noexcept {
  auto *klass = static_cast<PmfColorBalanceClass *>(g_iface);
  klass->balance_type = PMF_COLOR_BALANCE_HARDWARE;
  klass->list_channels = balance_list_channels;
  klass->set_value = balance_set_value;
  klass->get_value = balance_get_value;
}

// Each use pastes the name twice: get_hflip defines vo_get_hflip, which forwards to
// pmf_v4l2_video_orientation_get_hflip. The type argument is a pointer for getters and a plain
// value for setters.
#define ORIENTATION_FORWARD(name, type)                                      \
  gboolean vo_##name(PmfVideoOrientation *vo, type value) noexcept {         \
    return pmf_v4l2_video_orientation_##name(as_src(vo)->v4l2object, value); \
  }
ORIENTATION_FORWARD(get_hflip, gboolean *)
ORIENTATION_FORWARD(get_vflip, gboolean *)
ORIENTATION_FORWARD(get_hcenter, gint *)
ORIENTATION_FORWARD(get_vcenter, gint *)
ORIENTATION_FORWARD(set_hflip, gboolean)
ORIENTATION_FORWARD(set_vflip, gboolean)
ORIENTATION_FORWARD(set_hcenter, gint)
ORIENTATION_FORWARD(set_vcenter, gint)
#undef ORIENTATION_FORWARD

void video_orientation_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfVideoOrientationInterface *>(g_iface);
  iface->get_hflip = vo_get_hflip;
  iface->get_vflip = vo_get_vflip;
  iface->get_hcenter = vo_get_hcenter;
  iface->get_vcenter = vo_get_vcenter;
  iface->set_hflip = vo_set_hflip;
  iface->set_vflip = vo_set_vflip;
  iface->set_hcenter = vo_set_hcenter;
  iface->set_vcenter = vo_set_vcenter;
}

// The interface passes the window as a pointer-sized integer, while the V4L2 overlay helper takes
// an unsigned long, hence the cast.
void overlay_set_window_handle(PmfXOverlay *overlay, guintptr handle) noexcept {
  pmf_v4l2_xoverlay_set_window_handle(as_src(overlay)->v4l2object, gulong(handle));
}

void x_overlay_init(gpointer g_iface, gpointer) noexcept {
  auto *klass = static_cast<PmfXOverlayClass *>(g_iface);
  klass->set_window_handle = overlay_set_window_handle;
}

void property_probe_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfPropertyProbeInterface *>(g_iface);
  // The class type is the template argument because the list of found devices, v4l2_class_devices,
  // lives in the class and so is shared by its instances.
  pmf::v4l2::install_property_probe<PmfV4l2SrcClass>(iface);
}

}  // namespace

// Generates the type registration and the pmf_v4l2src_parent_class pointer. The init functions
// named here fill in each interface's table, so they have to be defined above.
G_DEFINE_TYPE_WITH_CODE(PmfV4l2Src, pmf_v4l2src, PMF_TYPE_PUSH_SRC,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TUNER, tuner_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_COLOR_BALANCE, color_balance_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_VIDEO_ORIENTATION, video_orientation_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_X_OVERLAY, x_overlay_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_PROPERTY_PROBE, property_probe_init))

namespace {

// --- capture ---

// Stops streaming and lets the pool go; buffers held downstream keep it until released.
void stop_capture(PmfV4l2Src *self) {
  PmfV4l2Object *v4l2object = self->v4l2object;
  // Makes a repeated call harmless: src_set_caps calls this before every start and src_stop calls
  // it again at the end, whether or not capture ever began.
  if (!self->is_capturing)
    return;
  // Streaming ends before the pool goes, because until then the driver may still be writing into
  // the queued buffers. In read mode nothing was started, and on a closed device there is nothing
  // left to stop.
  if (self->use_mmap && PMF_V4L2_IS_OPEN(v4l2object))
    pmf_v4l2_object_stop_streaming(v4l2object);
  if (self->pool) {
    pmf_v4l2_buffer_pool_destroy(self->pool);
    self->pool = nullptr;
  }
  // A non-null buffer marks the record as streaming, so it is cleared together with the pool.
  v4l2object->buffer = nullptr;
  self->is_capturing = FALSE;
}

// A streaming marker for the device record while the pool is active.
guint8 *streaming_marker[1];

// Streaming I/O is preferred and plain read() is the fallback. On failure is_capturing stays
// FALSE, which makes stop_capture return early, so each failing path here has to release the pool
// itself.
gboolean start_capture(PmfV4l2Src *self, PmfCaps *caps) {
  PmfV4l2Object *v4l2object = self->v4l2object;
  if (v4l2object->vcap.capabilities & V4L2_CAP_STREAMING) {
    self->pool = pmf_v4l2_buffer_pool_new(PMF_ELEMENT(self), v4l2object->video_fd,
                                          gint(self->num_buffers), caps, TRUE, v4l2object->type);
    if (!self->pool)
      return FALSE;
    // The whole pool is queued before streaming starts, so the driver has somewhere to put the
    // first frames. The bound is the pool's own count, not the requested num_buffers, as a V4L2
    // driver may grant a different number.
    for (guint n = 0; n < self->pool->buffer_count; n++) {
      PmfV4l2Buffer *buffer = pmf_v4l2_buffer_pool_get(self->pool, FALSE);
      if (!buffer || !pmf_v4l2_buffer_pool_qbuf(self->pool, buffer)) {
        PMF_ELEMENT_ERROR(
            self, RESOURCE, READ,
            (_("Could not enqueue buffers in device '%s'."), v4l2object->videodev),
            ("enqueing buffer %d/%d failed: %s", n, self->pool->buffer_count, g_strerror(errno)));
        // Comes after the error message, which still reads the pool's buffer count. The exchange
        // clears self->pool before the destroy call runs, so no dangling pointer remains.
        pmf_v4l2_buffer_pool_destroy(std::exchange(self->pool, nullptr));
        return FALSE;
      }
    }
    self->use_mmap = TRUE;
    // The marker is set before the start call and taken back if that call fails.
    v4l2object->buffer = streaming_marker;
    if (!pmf_v4l2_object_start_streaming(v4l2object)) {
      v4l2object->buffer = nullptr;
      pmf_v4l2_buffer_pool_destroy(std::exchange(self->pool, nullptr));
      return FALSE;
    }
  } else if (v4l2object->vcap.capabilities & V4L2_CAP_READWRITE) {
    self->use_mmap = FALSE;
  } else {
    PMF_ELEMENT_ERROR(self, RESOURCE, READ,
                      (_("The driver of device '%s' does not support any known capture "
                         "method."),
                       v4l2object->videodev),
                      (NULL));
    return FALSE;
  }
  self->is_capturing = TRUE;
  return TRUE;
}

// Waits until the device has a frame; FLUSHING when unlocked, ERROR on a failed wait.
PmfFlowReturn wait_for_frame(PmfV4l2Src *self) {
  PmfV4l2Object *v4l2object = self->v4l2object;
  // A device that can't be polled goes straight on, and the following dequeue or read has to do
  // the waiting.
  if (!v4l2object->can_poll_device)
    return PMF_FLOW_OK;
  for (;;) {
    // There is no timeout: with no frame coming, the wait ends only when src_unlock sets the poll
    // set flushing, which shows up as EBUSY below.
    const gint ret = pmf_poll_wait(v4l2object->poll, PMF_CLOCK_TIME_NONE);
    if (ret >= 0)
      return PMF_FLOW_OK;
    if (errno == EBUSY)
      return PMF_FLOW_WRONG_STATE;
    if (errno == EAGAIN || errno == EINTR)
      continue;
    // ENXIO means the descriptor can't be polled. The flag stays off afterwards, so later frames
    // skip the wait, and this one proceeds as if the device were ready.
    if (errno == ENXIO) {
      PMF_WARNING_OBJECT(self, "v4l2 device doesn't support polling. Disabling");
      v4l2object->can_poll_device = FALSE;
      return PMF_FLOW_OK;
    }
    PMF_ELEMENT_ERROR(self, RESOURCE, READ, (NULL),
                      ("poll error %d: %s (%d)", ret, g_strerror(errno), errno));
    return PMF_FLOW_ERROR;
  }
}

// Takes a filled buffer from the driver's queue. The caller receives one reference, either to the
// pool's buffer itself or, with always_copy, to a private copy.
PmfFlowReturn get_mmap(PmfV4l2Src *self, PmfBuffer **buf) {
  for (int tries = 0;; tries++) {
    PmfFlowReturn ret = wait_for_frame(self);
    if (ret != PMF_FLOW_OK)
      return ret;
    PmfV4l2Buffer *buffer = pmf_v4l2_buffer_pool_dqbuf(self->pool);
    if (buffer) {
      PmfBuffer *out = PMF_BUFFER(buffer);
      // Copying lets the pool's buffer be released at once, so slow elements downstream don't hold
      // on to the few buffers the driver has. Without it the mapped memory itself goes downstream.
      if (self->always_copy) {
        out = pmf_buffer_new_and_alloc(PMF_BUFFER_SIZE(buffer));
        memcpy(PMF_BUFFER_DATA(out), PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
        // Only the MEDIA1 flag is carried over; the other flags of the pool's buffer are not
        // passed to the copy.
        PMF_BUFFER_FLAGS(out) = PMF_BUFFER_FLAGS(buffer) & PMF_BUFFER_FLAG_MEDIA1;
        pmf_buffer_set_caps(out, PMF_BUFFER_CAPS(buffer));
        pmf_buffer_unref(PMF_BUFFER(buffer));
      }
      *buf = out;
      return PMF_FLOW_OK;
    }
    // Saved at once, since the calls made while reporting the failure may overwrite errno.
    const int error = errno;
    // EAGAIN, EIO and EINTR are worth another try; other errors end the loop on the first failure.
    // With the limit at 50, tries 0 to 49 loop again and the 51st failure gives up, which the
    // message reports as 51 tries.
    if ((error != EAGAIN && error != EIO && error != EINTR) || tries >= kMaxDequeueRetries) {
      if (error == EAGAIN || error == EIO || error == EINTR)
        PMF_ELEMENT_ERROR(
            self, RESOURCE, READ,
            (_("Failed trying to get video frames from device '%s'."), self->v4l2object->videodev),
            ("Failed after %d tries. device %s. system error: %s", tries + 1,
             self->v4l2object->videodev, g_strerror(error)));
      return PMF_FLOW_ERROR;
    }
  }
}

// One buffer is allocated up front and reused over the retries, so every failing return has to
// unref it. Its size comes from frame_byte_size, which src_set_caps makes sure is not zero in read
// mode.
PmfFlowReturn get_read(PmfV4l2Src *self, PmfBuffer **buf) {
  PmfV4l2Object *v4l2object = self->v4l2object;
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(self->frame_byte_size);
  for (;;) {
    PmfFlowReturn ret = wait_for_frame(self);
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(buffer);
      return ret;
    }
    const ssize_t got = read(v4l2object->video_fd, PMF_BUFFER_DATA(buffer), self->frame_byte_size);
    if (got > 0) {
      // A read may deliver less than was asked for, as with compressed frames, so the buffer's
      // size is cut to the bytes received.
      PMF_BUFFER_SIZE(buffer) = guint(got);
      *buf = buffer;
      return PMF_FLOW_OK;
    }
    // Only a negative result sets errno. A result of 0 is treated as an error, and the message
    // then says "no data" instead of quoting a stale errno.
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    PMF_ELEMENT_ERROR(self, RESOURCE, READ,
                      (_("Error reading %d bytes from device '%s'."), self->frame_byte_size,
                       v4l2object->videodev),
                      ("system error: %s", got < 0 ? g_strerror(errno) : "no data"));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
}

// The frame rate: told the device when it takes one; the caps' rate in any case.
void set_frame_rate(PmfV4l2Src *self, guint fps_n, guint fps_d) {
  PmfV4l2Object *v4l2object = self->v4l2object;
  struct v4l2_streamparm stream = {};
  stream.type = v4l2object->type;
  // The current parameters are read first, both to learn whether the driver accepts a rate and to
  // hand its other fields back unchanged. A rate of 0 is never sent to the device.
  if (fps_n > 0 && ioctl(v4l2object->video_fd, VIDIOC_G_PARM, &stream) >= 0 &&
      (stream.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
    // V4L2 wants the time per frame, the inverse of the rate, so the fraction is swapped: 30/1
    // frames per second becomes 1/30 second.
    stream.parm.capture.timeperframe.numerator = fps_d;
    stream.parm.capture.timeperframe.denominator = fps_n;
    if (ioctl(v4l2object->video_fd, VIDIOC_S_PARM, &stream) < 0)
      PMF_DEBUG_OBJECT(self, "could not set the frame rate %u/%u: %s", fps_n, fps_d,
                       g_strerror(errno));
  }
  self->fps_n = gint(fps_n);
  self->fps_d = gint(fps_d);
  // Seconds per frame in clock units: 25/1 gives a 25th of a second, 40 ms. A rate of 0 gives no
  // valid duration, and src_create then neither syncs controlled properties nor shifts the
  // timestamp.
  self->duration =
      fps_n > 0 ? pmf_util_uint64_scale(PMF_SECOND, fps_d, fps_n) : PMF_CLOCK_TIME_NONE;
}

// --- base source ---

PmfCaps *src_get_caps(PmfBaseSrc *base) noexcept {
  PmfV4l2Src *self = as_src(base);
  PmfV4l2Object *v4l2object = self->v4l2object;
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return pmf_caps_copy(pmf_pad_get_pad_template_caps(PMF_BASE_SRC_PAD(base)));
  if (self->probed_caps)
    return pmf_caps_ref(self->probed_caps);
  PmfCaps *ret = pmf_caps_new_empty();
  for (GSList *l = pmf_v4l2_object_get_format_list(v4l2object); l; l = l->next) {
    auto *format = static_cast<struct v4l2_fmtdesc *>(l->data);
    // Formats with no matching caps structure are left out, as they could not be negotiated.
    PmfStructure *template_s = pmf_v4l2_object_v4l2fourcc_to_structure(format->pixelformat);
    if (!template_s)
      continue;
    PmfCaps *caps =
        pmf_v4l2_object_probe_caps_for_format(v4l2object, format->pixelformat, template_s);
    pmf_caps_append(ret, caps);
    pmf_structure_free(template_s);
  }
  PMF_INFO_OBJECT(self, "probed caps: %" PMF_PTR_FORMAT, ret);
  // Two references now exist, one for the cache and one for the caller. src_change_state and
  // src_dispose drop the cached one.
  self->probed_caps = pmf_caps_ref(ret);
  return ret;
}

// Narrows whatever is still a range or list to the value nearest 320x240 at 30/1. A width range of
// 640 to 1920, for example, becomes 640.
void src_fixate(PmfBaseSrc *, PmfCaps *caps) noexcept {
  for (guint i = 0; i < pmf_caps_get_size(caps); i++) {
    PmfStructure *s = pmf_caps_get_structure(caps, i);
    pmf_structure_fixate_field_nearest_int(s, "width", 320);
    pmf_structure_fixate_field_nearest_int(s, "height", 240);
    pmf_structure_fixate_field_nearest_fraction(s, "framerate", 30, 1);
  }
}

// The order matters: old capture stops, the format is set, then the rate, then buffers are
// allocated and streaming starts. V4L2 drivers generally refuse a format change while buffers are
// allocated.
gboolean src_set_caps(PmfBaseSrc *base, PmfCaps *caps) noexcept {
  PmfV4l2Src *self = as_src(base);
  PmfV4l2Object *v4l2object = self->v4l2object;
  if (!PMF_V4L2_IS_OPEN(v4l2object))
    return FALSE;
  // New caps while capturing: the stream restarts with them.
  stop_capture(self);
  struct v4l2_fmtdesc *format = nullptr;
  gint w = 0, h = 0;
  gboolean interlaced = FALSE;
  guint fps_n = 0, fps_d = 1, size = 0;
  if (!pmf_v4l2_object_get_caps_info(v4l2object, caps, &format, &w, &h, &interlaced, &fps_n, &fps_d,
                                     &size)) {
    PMF_INFO_OBJECT(self, "can't get capture format from caps %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  // The caps can be parsed and still match none of the device's formats, so the pointer is checked
  // before its pixel format is used.
  if (!format) {
    PMF_INFO_OBJECT(self, "the device offers no format for caps %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  PMF_DEBUG_OBJECT(self, "trying to set capture to %dx%d at %d/%d fps, format %s", w, h, fps_n,
                   fps_d, format->description);
  if (!pmf_v4l2_object_set_format(v4l2object, format->pixelformat, guint32(w), guint32(h),
                                  interlaced))
    return FALSE;
  set_frame_rate(self, fps_n, fps_d);
  if (size == 0) {
    // The device tells the size of a frame it cannot be known from.
    struct v4l2_format fmt = {};
    fmt.type = v4l2object->type;
    if (ioctl(v4l2object->video_fd, VIDIOC_G_FMT, &fmt) >= 0)
      size = fmt.fmt.pix.sizeimage;
  }
  self->frame_byte_size = size;
  if (!start_capture(self, caps))
    return FALSE;
  // Checked only after start_capture, because that is where the I/O method gets chosen. An unknown
  // size matters only to get_read, which allocates by it; get_mmap takes sizes from the pool's
  // buffers.
  if (!self->use_mmap && self->frame_byte_size == 0) {
    PMF_ELEMENT_ERROR(
        self, RESOURCE, SETTINGS,
        (_("Device '%s' cannot capture in the specified format"), v4l2object->videodev),
        ("the size of a frame is unknown"));
    stop_capture(self);
    return FALSE;
  }
  // Until this is set, src_create answers NOT_NEGOTIATED.
  self->get_frame = self->use_mmap ? get_mmap : get_read;
  return TRUE;
}

gboolean src_start(PmfBaseSrc *base) noexcept {
  PmfV4l2Src *self = as_src(base);
  self->offset = 0;
  self->ctrl_time = 0;
  self->quit = FALSE;
  return TRUE;
}

gboolean src_stop(PmfBaseSrc *base) noexcept {
  PmfV4l2Src *self = as_src(base);
  stop_capture(self);
  // With the rate back at 0/1, src_query refuses to report a latency until a new rate is known.
  self->fps_n = 0;
  self->fps_d = 1;
  self->duration = PMF_CLOCK_TIME_NONE;
  return TRUE;
}

// Makes a pending or later poll fail with EBUSY, which wait_for_frame turns into WRONG_STATE. That
// lasts until src_unlock_stop, so the latter has to run before capture can go on.
gboolean src_unlock(PmfBaseSrc *base) noexcept {
  PmfV4l2Src *self = as_src(base);
  PMF_LOG_OBJECT(self, "sending unlock");
  pmf_poll_set_flushing(self->v4l2object->poll, TRUE);
  return TRUE;
}

gboolean src_unlock_stop(PmfBaseSrc *base) noexcept {
  PmfV4l2Src *self = as_src(base);
  PMF_LOG_OBJECT(self, "no longer flushing");
  pmf_poll_set_flushing(self->v4l2object->poll, FALSE);
  return TRUE;
}

gboolean src_query(PmfBaseSrc *base, PmfQuery *query) noexcept {
  PmfV4l2Src *self = as_src(base);
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return PMF_BASE_SRC_CLASS(parent_class_ptr)->query(base, query);
  if (!PMF_V4L2_IS_OPEN(self->v4l2object)) {
    PMF_WARNING_OBJECT(self, "Can't give latency since device isn't open !");
    return FALSE;
  }
  // The numerator is the divisor below, so a rate of 0 can't be used.
  if (self->fps_n <= 0 || self->fps_d <= 0) {
    PMF_WARNING_OBJECT(self, "Can't give latency since framerate isn't fixated !");
    return FALSE;
  }
  // One frame at least; all of the driver's queue at most.
  const PmfClockTime min_latency = pmf_util_uint64_scale_int(PMF_SECOND, self->fps_d, self->fps_n);
  // With the default queue of 2 at 25/1, the minimum is 40 ms and the maximum 80 ms.
  const PmfClockTime max_latency = self->num_buffers * min_latency;
  PMF_DEBUG_OBJECT(self, "report latency min %" PMF_TIME_FORMAT " max %" PMF_TIME_FORMAT,
                   PMF_TIME_ARGS(min_latency), PMF_TIME_ARGS(max_latency));
  pmf_query_set_latency(query, TRUE, min_latency, max_latency);
  return TRUE;
}

// Pulls frames through get_frame, then stamps the last one with time, duration and offset.
PmfFlowReturn src_create(PmfPushSrc *push, PmfBuffer **buf) noexcept {
  PmfV4l2Src *self = as_src(push);
  if (!self->get_frame)
    return PMF_FLOW_NOT_NEGOTIATED;
  PmfFlowReturn ret = PMF_FLOW_OK;
  // The controlled properties take the values of the coming frame's time before it is taken:
  // frame n's time is n frame durations into the stream.
  if (PMF_CLOCK_TIME_IS_VALID(self->duration))
    pmf_object_sync_values(G_OBJECT(self), PmfClockTime(self->offset) * self->duration);
  // One frame of every |decimate| goes out.
  for (gint i = 0; i < self->decimate; i++) {
    if (*buf) {
      pmf_buffer_unref(*buf);
      *buf = nullptr;
    }
    ret = self->get_frame(self, buf);
    if (ret != PMF_FLOW_OK) {
      *buf = nullptr;
      return ret;
    }
  }
  PmfBuffer *buffer = *buf;
  // The frame was taken a frame's duration before it could be dequeued.
  PmfClockTime timestamp = PMF_CLOCK_TIME_NONE;
  // Clock and base time are read under one lock so that they belong together. The extra reference
  // keeps the clock alive after unlocking, as its time is read outside the lock.
  PMF_OBJECT_LOCK(self);
  PmfClock *clock = PMF_ELEMENT_CLOCK(self);
  if (clock)
    pmf_object_ref(clock);
  const PmfClockTime base_time = PMF_ELEMENT_CAST(self)->base_time;
  PMF_OBJECT_UNLOCK(self);
  if (clock) {
    const PmfClockTime now = pmf_clock_get_time(clock);
    pmf_object_unref(clock);
    // Times are unsigned, so both subtractions stop at 0 instead of wrapping. With now at 10 s,
    // base time at 8 s and 25/1, the stamp is 2 s less 40 ms, or 1.96 s; a first frame 10 ms in
    // gets 0.
    timestamp = now > base_time ? now - base_time : 0;
    if (PMF_CLOCK_TIME_IS_VALID(self->duration))
      timestamp = timestamp > self->duration ? timestamp - self->duration : 0;
  }
  // May return a different buffer when this one is shared, so the result replaces the old pointer
  // and is what goes out.
  buffer = pmf_buffer_make_metadata_writable(buffer);
  PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
  PMF_BUFFER_DURATION(buffer) = self->duration;
  // Offsets count the frames sent out, and the end is the next frame's offset: frame 7 gets 7 and
  // 8.
  PMF_BUFFER_OFFSET(buffer) = self->offset++;
  PMF_BUFFER_OFFSET_END(buffer) = self->offset;
  // get_read sets no caps on its buffers, so they take the negotiated caps of the pad.
  if (!PMF_BUFFER_CAPS(buffer))
    pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(PMF_BASE_SRC_PAD(self)));
  *buf = buffer;
  return PMF_FLOW_OK;
}

// The device opens before the parent handles the step up and closes after the parent has handled
// the step down, so the parent class runs with an open device in both.
PmfStateChangeReturn src_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfV4l2Src *self = as_src(element);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    if (!pmf_v4l2_object_start(self->v4l2object))
      return PMF_STATE_CHANGE_FAILURE;
  }
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    // The application may give a window for the overlay now.
    pmf_v4l2_xoverlay_prepare_xwindow_id(self->v4l2object, FALSE);
  const PmfStateChangeReturn ret = parent_element_class()->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL) {
    // The cached caps describe the device being closed; "device" may name another one by the next
    // opening.
    if (self->probed_caps) {
      pmf_caps_unref(self->probed_caps);
      self->probed_caps = nullptr;
    }
    if (!pmf_v4l2_object_stop(self->v4l2object))
      return PMF_STATE_CHANGE_FAILURE;
  }
  return ret;
}

// --- properties ---

void src_set_property(GObject *object, guint prop_id, const GValue *value,
                      GParamSpec *pspec) noexcept {
  PmfV4l2Src *self = as_src(object);
  PmfV4l2Object *v4l2object = self->v4l2object;
  // The common properties are tried first; only ids the helper doesn't take reach the switch.
  if (pmf_v4l2_object_set_property_helper(v4l2object, prop_id, value, pspec))
    return;
  switch (prop_id) {
    case PROP_QUEUE_SIZE:
      // Read when the pool is created, so during capture a new size takes effect in the buffers
      // only at the next src_set_caps. always_copy and decimate are read for each frame and apply
      // at once.
      self->num_buffers = g_value_get_uint(value);
      break;
    case PROP_ALWAYS_COPY:
      self->always_copy = g_value_get_boolean(value);
      break;
    case PROP_DECIMATE:
      self->decimate = g_value_get_int(value);
      break;
    case PROP_INPUT: {
      // The record owns its copy of the name. On an open device the channel is switched right
      // away; a name matching no channel is stored and changes nothing on the device.
      g_free(v4l2object->channel);
      v4l2object->channel = g_value_dup_string(value);
      if (PMF_V4L2_IS_OPEN(v4l2object) && v4l2object->channel) {
        PmfTunerChannel *channel =
            pmf_tuner_find_channel_by_name(PMF_TUNER(self), v4l2object->channel);
        if (channel)
          pmf_tuner_set_channel(PMF_TUNER(self), channel);
      }
      break;
    }
    case PROP_FREQUENCY:
      // Stored in any case, but sent to the device only if it is open and its current channel can
      // be tuned.
      v4l2object->frequency = g_value_get_ulong(value);
      if (PMF_V4L2_IS_OPEN(v4l2object)) {
        PmfTunerChannel *channel = pmf_v4l2_tuner_get_channel(v4l2object);
        if (channel && PMF_TUNER_CHANNEL_HAS_FLAG(channel, PMF_TUNER_CHANNEL_FREQUENCY))
          pmf_tuner_set_frequency(PMF_TUNER(self), channel, v4l2object->frequency);
      }
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfV4l2Src *self = as_src(object);
  PmfV4l2Object *v4l2object = self->v4l2object;
  if (pmf_v4l2_object_get_property_helper(v4l2object, prop_id, value, pspec))
    return;
  switch (prop_id) {
    case PROP_QUEUE_SIZE:
      g_value_set_uint(value, self->num_buffers);
      break;
    case PROP_ALWAYS_COPY:
      g_value_set_boolean(value, self->always_copy);
      break;
    case PROP_DECIMATE:
      g_value_set_int(value, self->decimate);
      break;
    case PROP_INPUT: {
      PmfTunerChannel *channel =
          PMF_V4L2_IS_OPEN(v4l2object) ? pmf_v4l2_tuner_get_channel(v4l2object) : nullptr;
      // An open device reports the channel really in use; otherwise the stored name is returned,
      // which may be NULL.
      g_value_set_string(value, channel ? channel->label : v4l2object->channel);
      break;
    }
    case PROP_FREQUENCY: {
      gulong frequency = v4l2object->frequency;
      if (PMF_V4L2_IS_OPEN(v4l2object)) {
        PmfTunerChannel *channel = pmf_v4l2_tuner_get_channel(v4l2object);
        if (channel && PMF_TUNER_CHANNEL_HAS_FLAG(channel, PMF_TUNER_CHANNEL_FREQUENCY)) {
          const gulong current = pmf_v4l2_tuner_get_frequency(v4l2object, channel);
          // A reading of 0 is taken as no answer, and the stored frequency is returned instead.
          if (current)
            frequency = current;
        }
      }
      g_value_set_ulong(value, frequency);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// GObject may run dispose more than once, so the pointer is cleared after the unref.
void src_dispose(GObject *object) noexcept {
  PmfV4l2Src *self = as_src(object);
  if (self->probed_caps) {
    pmf_caps_unref(self->probed_caps);
    self->probed_caps = nullptr;
  }
  G_OBJECT_CLASS(parent_class_ptr)->dispose(object);
}

void src_finalize(GObject *object) noexcept {
  PmfV4l2Src *self = as_src(object);
  // Has to precede the parent's finalize, after which the instance and its v4l2object pointer may
  // no longer be used.
  pmf_v4l2_object_destroy(self->v4l2object);
  G_OBJECT_CLASS(parent_class_ptr)->finalize(object);
}

}  // namespace

static void pmf_v4l2src_class_init(PmfV4l2SrcClass *klass) {
  parent_class_ptr = pmf_v4l2src_parent_class;
  // The category is created only if it doesn't exist yet.
  if (!pmf_v4l2src_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_v4l2src_debug, "v4l2src", 0, "V4L2 source element");
  pmf_v4l2_debug_init();
  pmf_v4l2_video_orientation_interface_init();
  pmf_v4l2_xoverlay_interface_init();
  klass->v4l2_class_devices = nullptr;

  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = src_set_property;
  gobject_class->get_property = src_get_property;
  gobject_class->dispose = src_dispose;
  gobject_class->finalize = src_finalize;
  pmf_v4l2_object_install_properties_helper(gobject_class, kDefaultDevice);
  const auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_QUEUE_SIZE,
      g_param_spec_uint("queue-size", "Queue size",
                        "Number of buffers to be enqueud in the driver in streaming mode", 1, 16,
                        kDefaultQueueSize, rw));
  g_object_class_install_property(
      gobject_class, PROP_ALWAYS_COPY,
      g_param_spec_boolean("always-copy", "Always Copy",
                           "If the buffer will or not be used directly from mmap", TRUE, rw));
  g_object_class_install_property(
      gobject_class, PROP_DECIMATE,
      g_param_spec_int("decimate", "Decimate", "Only use every nth frame", 1, G_MAXINT, 1, rw));
  g_object_class_install_property(
      gobject_class, PROP_INPUT,
      g_param_spec_string("input", "Input", "The input (tuner channel) to capture from", NULL, rw));
  g_object_class_install_property(
      gobject_class, PROP_FREQUENCY,
      g_param_spec_ulong("frequency", "Frequency", "The tuner frequency in Hz", 0, G_MAXULONG, 0,
                         rw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = src_change_state;
  PmfCaps *template_caps = pmf_v4l2_object_get_all_caps();
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, template_caps));
  pmf_element_class_set_details_simple(element_class, "Video (video4linux2) Source", "Source/Video",
                                       "Reads frames from a Video4Linux2 device",
                                       "Plumora developers");

  PmfBaseSrcClass *basesrc_class = PMF_BASE_SRC_CLASS(klass);
  basesrc_class->get_caps = src_get_caps;
  basesrc_class->set_caps = src_set_caps;
  basesrc_class->start = src_start;
  basesrc_class->stop = src_stop;
  basesrc_class->unlock = src_unlock;
  basesrc_class->unlock_stop = src_unlock_stop;
  basesrc_class->query = src_query;
  basesrc_class->fixate = src_fixate;
  PMF_PUSH_SRC_CLASS(klass)->create = src_create;
}

// GObject zeroes the instance first, so only fields that need another value are set; pool and
// get_frame start out null. The device record has to exist from here on, since the property
// functions use it even while the device is closed.
static void pmf_v4l2src_init(PmfV4l2Src *self) {
  self->v4l2object =
      pmf_v4l2_object_new(PMF_ELEMENT(self), V4L2_BUF_TYPE_VIDEO_CAPTURE, kDefaultDevice,
                          src_get_input, src_set_input, src_update_fps);
  self->num_buffers = kDefaultQueueSize;
  self->always_copy = TRUE;
  self->decimate = 1;
  // Together with the zeroed numerator this makes the rate 0/1, the same "not known yet" state
  // that src_stop restores.
  self->fps_d = 1;
  self->duration = PMF_CLOCK_TIME_NONE;
  pmf_base_src_set_format(PMF_BASE_SRC(self), PMF_FORMAT_TIME);
  // A live source delivers frames at the pace of the device, which is why src_query reports a
  // latency and src_create stamps from the clock.
  pmf_base_src_set_live(PMF_BASE_SRC(self), TRUE);
}
