// The device ring buffer of PmfAudioSink and PmfAudioSrc and its thread.

#include <pmf/audio/audiodevice_private.h>
#include <pmf/audio/pmfaudiosink.h>
#include <pmf/audio/pmfaudiosrc.h>
#include <pmf/audio/pmfringbuffer_private.h>

#include <pmf/cxx/lock.h>

#include <cstddef>
#include <cstring>

// Runs a thread that moves audio between a ring buffer and a device, one segment at a time, for
// sink and source elements alike. audio_device_ring_buffer_new ties the ring buffer to an element,
// and the device calls go through the slots of that element's class. acquire prepares the device
// and starts the thread, which sleeps until the state is STARTED; wake_thread rouses it,
// halt_thread waits for its current segment to end, and release joins it. The object lock guards
// running and busy, and is dropped while the device transfers.
PMF_DEBUG_CATEGORY_STATIC(audio_device_debug);
#define PMF_CAT_DEFAULT audio_device_debug

struct PmfAudioDeviceRingBuffer {
  PmfRingBuffer parent;

  PmfElement *element;
  gsize slots_offset;
  bool playback;
  // Under the object lock:
  GThread *thread;
  bool running;  // the thread is to go on
  bool busy;     // the thread is between taking a segment and finishing it
};

struct PmfAudioDeviceRingBufferClass {
  PmfRingBufferClass parent_class;
};

// The device slots of both element classes lie from "open" on as AudioDeviceSlots has them.
template <typename Class, auto Transfer>
constexpr bool slots_match() {
  using pmf::detail::AudioDeviceSlots;
  constexpr std::size_t open = offsetof(Class, open);
  return offsetof(Class, prepare) - open == offsetof(AudioDeviceSlots, prepare) &&
         offsetof(Class, unprepare) - open == offsetof(AudioDeviceSlots, unprepare) &&
         offsetof(Class, close) - open == offsetof(AudioDeviceSlots, close) &&
         Transfer - open == offsetof(AudioDeviceSlots, transfer) &&
         offsetof(Class, delay) - open == offsetof(AudioDeviceSlots, delay) &&
         offsetof(Class, reset) - open == offsetof(AudioDeviceSlots, reset);
}
// A slot added, removed or moved between open and reset in just one of these layouts stops the
// build here; otherwise slots() would call through the wrong pointer.
static_assert(slots_match<PmfAudioSinkClass, offsetof(PmfAudioSinkClass, write)>());
static_assert(slots_match<PmfAudioSrcClass, offsetof(PmfAudioSrcClass, read)>());

G_DEFINE_TYPE(PmfAudioDeviceRingBuffer, audio_device_ring_buffer, PMF_TYPE_RING_BUFFER)

namespace {

using pmf::MutexGuard;

PmfAudioDeviceRingBuffer *device_of(PmfRingBuffer *buf) {
  return reinterpret_cast<PmfAudioDeviceRingBuffer *>(buf);
}

const pmf::detail::AudioDeviceSlots &slots(PmfAudioDeviceRingBuffer *self) {
  // The class of the element's actual type is read, so a subclass's overrides are found; the
  // offset still fits because a GObject class struct begins with its parent's.
  auto *klass = reinterpret_cast<const guint8 *>(
      G_TYPE_INSTANCE_GET_CLASS(self->element, G_TYPE_OBJECT, GTypeClass));
  return *reinterpret_cast<const pmf::detail::AudioDeviceSlots *>(klass + self->slots_offset);
}

bool started(PmfRingBuffer *buf) {
  MutexGuard guard(pmf::object_lock(buf));
  return buf->state == PMF_RING_BUFFER_STATE_STARTED;
}

// Moves one segment between the ring buffer and the device. Returns the bytes not moved.
gint transfer_segment(PmfAudioDeviceRingBuffer *self, guint8 *data, gint len) {
  PmfRingBuffer *buf = &self->parent;
  while (len > 0) {
    const auto &device = slots(self);
    const gint done =
        device.transfer ? device.transfer(self->element, data, static_cast<guint>(len)) : len;
    // A count above len would drive len negative and data past the segment, so it ends the
    // transfer like an error, and the bytes left are reported to the caller.
    if (done < 0 || done > len) {
      PMF_WARNING_OBJECT(self->element, "device error (%d of %d bytes), skipping the segment", done,
                         len);
      break;
    }
    data += done;
    len -= done;
    // A device that takes nothing must not hold the thread past a pause.
    if (done == 0 && !started(buf))
      break;
  }
  return len;
}

gpointer device_thread(gpointer data) {
  auto *self = static_cast<PmfAudioDeviceRingBuffer *>(data);
  PmfRingBuffer *buf = &self->parent;
  PMF_DEBUG_OBJECT(self->element, "device thread running");
  g_mutex_lock(PMF_OBJECT_GET_LOCK(buf));
  while (self->running) {
    if (buf->state != PMF_RING_BUFFER_STATE_STARTED) {
      PMF_RING_BUFFER_WAIT(buf);
      continue;
    }
    // busy is set under the same lock as the state test, so halt_thread finds either a thread that
    // will not begin a segment or one it has to wait for.
    self->busy = true;
    g_mutex_unlock(PMF_OBJECT_GET_LOCK(buf));

    gint segment;
    guint8 *ptr;
    gint len;
    if (pmf_ring_buffer_prepare_read(buf, &segment, &ptr, &len)) {
      const gint left = transfer_segment(self, ptr, len);
      if (self->playback) {
        pmf::detail::ring_buffer_finish_segment(buf, segment);
      } else {
        // What the device did not fill is silence.
        if (left > 0) {
          // With len 4096 and left 1024 the silence starts at byte 3072. empty_seg belongs to the
          // acquired format, hence the check under the lock.
          MutexGuard guard(pmf::object_lock(buf));
          if (buf->acquired)
            memcpy(ptr + (len - left), buf->empty_seg, static_cast<gsize>(left));
        }
        pmf_ring_buffer_advance(buf, 1);
      }
    }

    g_mutex_lock(PMF_OBJECT_GET_LOCK(buf));
    self->busy = false;
    PMF_RING_BUFFER_BROADCAST(buf);
  }
  g_mutex_unlock(PMF_OBJECT_GET_LOCK(buf));
  PMF_DEBUG_OBJECT(self->element, "device thread stopped");
  return nullptr;
}

// --- slots, object lock held ---------------------------------------------------------------

gboolean open_device(PmfRingBuffer *buf) noexcept {
  PmfAudioDeviceRingBuffer *self = device_of(buf);
  const auto &device = slots(self);
  return !device.open || device.open(self->element);
}

gboolean close_device(PmfRingBuffer *buf) noexcept {
  PmfAudioDeviceRingBuffer *self = device_of(buf);
  const auto &device = slots(self);
  return !device.close || device.close(self->element);
}

gboolean acquire(PmfRingBuffer *buf, PmfRingBufferSpec *spec) noexcept {
  PmfAudioDeviceRingBuffer *self = device_of(buf);
  const auto &device = slots(self);
  // prepare gets the spec by pointer and may change it, so segtotal is read after this call.
  if (device.prepare && !device.prepare(self->element, spec))
    return FALSE;
  // A playback device takes a segment at a time into a buffer of the size asked for, the
  // ring buffer's.
  if (self->playback)
    pmf::detail::ring_buffer_set_device_segments_locked(buf, spec->segtotal);
  self->running = true;
  GError *error = nullptr;
  // The object lock is held here and the thread takes it first, so the thread does not look at
  // running or the state until that lock is let go.
  self->thread = g_thread_try_new("audio device", device_thread, self, &error);
  if (self->thread == nullptr) {
    PMF_ELEMENT_ERROR(self->element, RESOURCE, FAILED, (nullptr),
                      ("could not start the audio device thread: %s", error->message));
    g_error_free(error);
    self->running = false;
    if (device.unprepare)
      device.unprepare(self->element);
    return FALSE;
  }
  return TRUE;
}

gboolean release(PmfRingBuffer *buf) noexcept {
  PmfAudioDeviceRingBuffer *self = device_of(buf);
  self->running = false;
  PMF_RING_BUFFER_BROADCAST(buf);
  if (GThread *thread = self->thread) {
    // The pointer is cleared before the lock is dropped, so that a second release in between does
    // not join the same thread twice. The lock has to go, as the thread needs it to leave its
    // loop.
    self->thread = nullptr;
    g_mutex_unlock(PMF_OBJECT_GET_LOCK(buf));
    g_thread_join(thread);
    g_mutex_lock(PMF_OBJECT_GET_LOCK(buf));
  }
  // The thread has ended by now, so unprepare does not meet a transfer in progress.
  const auto &device = slots(self);
  return !device.unprepare || device.unprepare(self->element);
}

gboolean wake_thread(PmfRingBuffer *buf) noexcept {
  // Sent with the lock held, the wakeup cannot fall between the thread's test of the state and its
  // wait.
  PMF_RING_BUFFER_BROADCAST(buf);
  return TRUE;
}

// The state already says the thread is to stop: get the device to let go of it, then wait
// until the thread is done with its segment.
gboolean halt_thread(PmfRingBuffer *buf) noexcept {
  PmfAudioDeviceRingBuffer *self = device_of(buf);
  // reset runs unlocked because the transferring thread takes this lock in started() and again
  // when it finishes its segment.
  if (const auto &device = slots(self); device.reset) {
    g_mutex_unlock(PMF_OBJECT_GET_LOCK(buf));
    device.reset(self->element);
    g_mutex_lock(PMF_OBJECT_GET_LOCK(buf));
  }
  // Must not be reached from within a transfer on the device thread itself: busy would then never
  // clear.
  while (self->busy)
    PMF_RING_BUFFER_WAIT(buf);
  return TRUE;
}

guint delay(PmfRingBuffer *buf) noexcept {
  PmfAudioDeviceRingBuffer *self = device_of(buf);
  const auto &device = slots(self);
  return device.delay ? device.delay(self->element) : 0;
}

}  // namespace

static void audio_device_ring_buffer_class_init(PmfAudioDeviceRingBufferClass *klass) {
  PmfRingBufferClass *rb_class = PMF_RING_BUFFER_CLASS(klass);
  rb_class->open_device = open_device;
  rb_class->close_device = close_device;
  rb_class->acquire = acquire;
  rb_class->release = release;
  rb_class->start = wake_thread;
  rb_class->resume = wake_thread;
  rb_class->pause = halt_thread;
  rb_class->stop = halt_thread;
  rb_class->delay = delay;
  PMF_DEBUG_CATEGORY_INIT(audio_device_debug, "audiodevice", 0, "audio device threads");
}

static void audio_device_ring_buffer_init(PmfAudioDeviceRingBuffer *) {}

namespace pmf::detail {

PmfRingBuffer *audio_device_ring_buffer_new(PmfElement *element, gsize slots_offset,
                                            bool playback) {
  auto *self = static_cast<PmfAudioDeviceRingBuffer *>(
      g_object_new(audio_device_ring_buffer_get_type(), nullptr));
  // Kept without a reference, since the element is the parent and a reference back would form a
  // cycle. These fields must be set before the device is opened, as slots() reads them.
  self->element = element;
  self->slots_offset = slots_offset;
  self->playback = playback;
  return &self->parent;
}

}  // namespace pmf::detail
