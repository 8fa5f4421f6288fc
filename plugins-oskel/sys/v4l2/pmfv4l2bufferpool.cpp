// The memory-mapped buffer pool of v4l2src.
#include "plugins-oskel/sys/v4l2/pmfv4l2bufferpool.h"

#include <glib/gi18n-lib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2src.h"
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"

// Shares a capture device's memory-mapped buffers with the pipeline and recycles them by reference
// count. Creating a pool asks the driver for buffers, maps each one and places it in the available
// queue; the element then gets buffers, queues them in the driver and dequeues them filled. When
// the last reference to a dequeued buffer goes, its finalizer revives it while the pool runs, and
// unmaps it once the pool has been destroyed. Each buffer holds a reference on the pool, so the
// pool's descriptor and lock stay valid until the last buffer is gone.
#define PMF_CAT_DEFAULT pmf_v4l2_debug

namespace {

// Saved by the class initialisers below, so that the finalizers can chain up.
PmfMiniObjectClass *buffer_parent_class = nullptr;
PmfMiniObjectClass *pool_parent_class = nullptr;

// The device record of a capture element, whose path the messages name.
PmfV4l2Object *get_v4l2_object(PmfElement *v4l2elem) {
  if (PMF_IS_V4L2SRC(v4l2elem))
    return PMF_V4L2SRC(v4l2elem)->v4l2object;
  PMF_ERROR_OBJECT(v4l2elem, "unknown v4l2 element");
  return nullptr;
}

// The returned string belongs to the device record and must not be freed. An element of another
// type gives an empty text, so the messages can still be formatted.
const char *device_of(PmfElement *v4l2elem) {
  PmfV4l2Object *v4l2object = get_v4l2_object(v4l2elem);
  return v4l2object ? v4l2object->videodev : "";
}

PmfV4l2BufferPool *pool_ref(PmfV4l2BufferPool *pool) {
  return PMF_V4L2_BUFFER_POOL(pmf_mini_object_ref(PMF_MINI_OBJECT(pool)));
}

void pool_unref(PmfV4l2BufferPool *pool) {
  pmf_mini_object_unref(PMF_MINI_OBJECT(pool));
}

// Queues |buffer| in the driver, the pool lock held by the caller or not needed.
gboolean qbuf(PmfV4l2BufferPool *pool, PmfV4l2Buffer *buffer) {
  PMF_LOG_OBJECT(pool->v4l2elem, "enqueue pool buffer %d", buffer->vbuffer.index);
  // On failure the live count stays as it was, since the buffer is still outside the driver.
  if (ioctl(pool->video_fd, VIDIOC_QBUF, &buffer->vbuffer) < 0)
    return FALSE;
  // g_atomic_int_add returns the value from before the addition, hence the extra -1: with 4 live
  // buffers it returns 4 and |live| becomes 3.
  const gint live = g_atomic_int_add(&pool->num_live_buffers, -1) - 1;
  PMF_LOG_OBJECT(pool->v4l2elem, "num_live_buffers--: %d", live);
  return TRUE;
}

// Last reference of a buffer gone: back to the driver or the available queue while the pool
// runs, else unmapped.
void buffer_finalize(PmfMiniObject *obj) noexcept {
  PmfV4l2Buffer *buffer = reinterpret_cast<PmfV4l2Buffer *>(obj);
  PmfV4l2BufferPool *pool = buffer->pool;
  const gint index = gint(buffer->vbuffer.index);
  PMF_LOG_OBJECT(pool->v4l2elem, "finalizing buffer %p %d", buffer, index);
  // Held across the |running| test and the whole revival. Without it, destroy could clear
  // |running| in between, or a dequeue on another thread could look up the table slot before it is
  // refilled.
  pool->lock->lock();
  bool resuscitated = false;
  if (pool->running) {
    if (pool->requeuebuf) {
      // If the driver refuses the buffer, it is not revived and falls through to the unmapping
      // below.
      if (qbuf(pool, buffer))
        resuscitated = true;
      else
        PMF_WARNING_OBJECT(pool->v4l2elem, "could not requeue buffer %p %d", buffer, index);
    } else {
      // The buffer is visible to a waiting pmf_v4l2_buffer_pool_get from here on, although its new
      // reference is taken further down. That call locks the pool after popping, so it can't touch
      // the buffer until the revival is complete.
      g_async_queue_push(pool->avail_buffers, buffer);
      resuscitated = true;
    }
  } else {
    PMF_LOG_OBJECT(pool->v4l2elem, "the pool is shutting down");
  }
  if (resuscitated) {
    PMF_LOG_OBJECT(pool->v4l2elem, "reviving buffer %p, %d", buffer, index);
    // The new reference keeps the object alive after this finalizer returns, and it belongs to the
    // table slot filled below. The parent's finalize is skipped on this path, because it would
    // tear down a buffer that is still in use.
    pmf_mini_object_ref(obj);
    // An idle buffer holds no valid data. The size is set again by get, to the mapped length, or
    // by dqbuf, to the bytes used.
    PMF_BUFFER_SIZE(buffer) = 0;
    pool->buffers[index] = buffer;
    pool->lock->unlock();
    return;
  }
  // Released before pool_unref below, which may free the pool together with this lock.
  pool->lock->unlock();
  PMF_LOG_OBJECT(pool->v4l2elem, "buffer %p (data %p, len %u) not recovered, unmapping", buffer,
                 PMF_BUFFER_DATA(buffer), buffer->vbuffer.length);
  // The data pointer is still null when QUERYBUF or mmap failed in buffer_new, and then there is
  // nothing to unmap.
  if (PMF_BUFFER_DATA(buffer))
    munmap(PMF_BUFFER_DATA(buffer), buffer->vbuffer.length);
  PMF_BUFFER_DATA(buffer) = nullptr;
  buffer->pool = nullptr;
  // This may be the last reference to the pool, so |pool| must not be used after it.
  pool_unref(pool);
  buffer_parent_class->finalize(obj);
}

// Runs after the last buffer has gone, as each one holds a pool reference, so no mapping is left
// by now. It also cleans up a pool whose creation stopped early, which is why the descriptor and
// the queue are tested first.
void pool_finalize(PmfMiniObject *obj) noexcept {
  PmfV4l2BufferPool *pool = PMF_V4L2_BUFFER_POOL(obj);
  if (pool->video_fd >= 0)
    close(pool->video_fd);
  if (pool->avail_buffers)
    g_async_queue_unref(pool->avail_buffers);
  g_free(pool->buffers);
  delete pool->lock;
  pool_parent_class->finalize(obj);
}

// Asks the driver for the length and offset of buffer |index|, then maps it. Returns null with
// errno set to the cause on failure; the new buffer gives back its pool reference on the way out.
PmfV4l2Buffer *buffer_new(PmfV4l2BufferPool *pool, guint index, PmfCaps *caps) {
  auto *buffer = reinterpret_cast<PmfV4l2Buffer *>(pmf_mini_object_new(PMF_TYPE_V4L2_BUFFER));
  PMF_LOG_OBJECT(pool->v4l2elem, "creating buffer %u, %p in pool %p", index, buffer, pool);
  buffer->pool = pool_ref(pool);
  buffer->vbuffer.index = index;
  buffer->vbuffer.type = pool->type;
  buffer->vbuffer.memory = V4L2_MEMORY_MMAP;
  if (ioctl(pool->video_fd, VIDIOC_QUERYBUF, &buffer->vbuffer) < 0) {
    // Saved because logging and dropping the buffer can change errno, which the caller reads.
    const int error = errno;
    PMF_WARNING_OBJECT(pool->v4l2elem, "Failed QUERYBUF: %s", g_strerror(error));
    // Not running yet: the buffer is dropped, not revived.
    pmf_buffer_unref(PMF_BUFFER(buffer));
    errno = error;
    return nullptr;
  }
  const struct v4l2_buffer &vb = buffer->vbuffer;
  PMF_LOG_OBJECT(pool->v4l2elem, "  index:     %u", vb.index);
  PMF_LOG_OBJECT(pool->v4l2elem, "  type:      %d", vb.type);
  PMF_LOG_OBJECT(pool->v4l2elem, "  bytesused: %u", vb.bytesused);
  PMF_LOG_OBJECT(pool->v4l2elem, "  flags:     %08x", vb.flags);
  PMF_LOG_OBJECT(pool->v4l2elem, "  field:     %d", vb.field);
  PMF_LOG_OBJECT(pool->v4l2elem, "  memory:    %d", vb.memory);
  if (vb.memory == V4L2_MEMORY_MMAP)
    PMF_LOG_OBJECT(pool->v4l2elem, "  MMAP offset:  %u", vb.m.offset);
  PMF_LOG_OBJECT(pool->v4l2elem, "  length:    %u", vb.length);
  PMF_LOG_OBJECT(pool->v4l2elem, "  reserved:  %u", vb.reserved2);
  // MAP_SHARED makes the driver's writes visible here without a copy. The offset is the token
  // QUERYBUF returned for this buffer and not a position in a file.
  void *data =
      mmap(nullptr, vb.length, PROT_READ | PROT_WRITE, MAP_SHARED, pool->video_fd, vb.m.offset);
  if (data == MAP_FAILED) {
    const int error = errno;
    PMF_WARNING_OBJECT(pool->v4l2elem, "Failed to mmap: %s", g_strerror(error));
    pmf_buffer_unref(PMF_BUFFER(buffer));
    errno = error;
    return nullptr;
  }
  PMF_BUFFER_DATA(buffer) = static_cast<guint8 *>(data);
  PMF_BUFFER_SIZE(buffer) = vb.length;
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_READONLY);
  pmf_buffer_set_caps(PMF_BUFFER(buffer), caps);
  return buffer;
}

}  // namespace

GType pmf_v4l2_buffer_get_type(void) {
  static gsize type = 0;
  // The first caller registers the type while other threads wait; later calls return the stored
  // value.
  if (g_once_init_enter(&type)) {
    const GTypeInfo info = {
        sizeof(PmfBufferClass),
        nullptr,
        nullptr,
        [](gpointer g_class, gpointer) {
          buffer_parent_class =
              static_cast<PmfMiniObjectClass *>(g_type_class_peek_parent(g_class));
          static_cast<PmfMiniObjectClass *>(g_class)->finalize = buffer_finalize;
        },
        nullptr,
        nullptr,
        sizeof(PmfV4l2Buffer),
        0,
        nullptr,
        nullptr};
    g_once_init_leave(
        &type, g_type_register_static(PMF_TYPE_BUFFER, "PmfV4l2Buffer", &info, GTypeFlags(0)));
  }
  return GType(type);
}

GType pmf_v4l2_buffer_pool_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GTypeInfo info = {
        sizeof(PmfMiniObjectClass),
        nullptr,
        nullptr,
        [](gpointer g_class, gpointer) {
          pool_parent_class = static_cast<PmfMiniObjectClass *>(g_type_class_peek_parent(g_class));
          static_cast<PmfMiniObjectClass *>(g_class)->finalize = pool_finalize;
        },
        nullptr,
        nullptr,
        sizeof(PmfV4l2BufferPool),
        0,
        nullptr,
        nullptr};
    g_once_init_leave(&type, g_type_register_static(PMF_TYPE_MINI_OBJECT, "PmfV4l2BufferPool",
                                                    &info, GTypeFlags(0)));
  }
  return GType(type);
}

// Returns a pool whose buffers are all mapped and in the available queue, with none queued in the
// driver yet. The driver may grant a different number than requested: when 4 are asked for and 2
// granted, the table has 2 slots, the live count is 2 and available_buffers gives 0. |running|
// stays unset until the first get, so buffers dropped before that are unmapped and not revived.
PmfV4l2BufferPool *pmf_v4l2_buffer_pool_new(PmfElement *v4l2elem, gint fd, gint num_buffers,
                                            PmfCaps *caps, gboolean requeuebuf,
                                            enum v4l2_buf_type type) {
  auto *pool = PMF_V4L2_BUFFER_POOL(pmf_mini_object_new(PMF_TYPE_V4L2_BUFFER_POOL));
  pool->lock = new pmf::Mutex;
  pool->v4l2elem = v4l2elem;
  // The duplicate keeps the device reachable for buffers that outlive the element's own
  // descriptor. Both refer to the same open file, so buffers requested through |fd| can be queried
  // and mapped through the copy.
  pool->video_fd = dup(fd);
  if (pool->video_fd < 0) {
    const int error = errno;
    pool_unref(pool);
    errno = error;
    return nullptr;
  }
  PMF_DEBUG_OBJECT(v4l2elem, "STREAMING, requesting %d MMAP buffers", num_buffers);
  struct v4l2_requestbuffers breq = {};
  breq.count = guint32(num_buffers);
  breq.type = type;
  breq.memory = V4L2_MEMORY_MMAP;
  if (ioctl(fd, VIDIOC_REQBUFS, &breq) < 0) {
    const int error = errno;
    PMF_ELEMENT_ERROR(v4l2elem, RESOURCE, READ,
                      (_("Could not get buffers from device '%s'."), device_of(v4l2elem)),
                      (_("error requesting %d buffers: %s"), num_buffers, g_strerror(error)));
    pool_unref(pool);
    errno = error;
    return nullptr;
  }
  PMF_LOG_OBJECT(v4l2elem, " count:  %u", breq.count);
  PMF_LOG_OBJECT(v4l2elem, " type:   %d", breq.type);
  PMF_LOG_OBJECT(v4l2elem, " memory: %d", breq.memory);
  if (breq.count < 1) {
    PMF_ELEMENT_ERROR(v4l2elem, RESOURCE, READ,
                      (_("Could not get enough buffers from device '%s'."), device_of(v4l2elem)),
                      (_("we received %d from device '%s', we want at least %d"), breq.count,
                       device_of(v4l2elem), 1));
    pool_unref(pool);
    return nullptr;
  }
  if (breq.count != guint32(num_buffers)) {
    PMF_WARNING_OBJECT(v4l2elem, "using %u buffers instead", breq.count);
  }
  pool->requeuebuf = requeuebuf;
  pool->type = type;
  // The granted count is what bounds the table, the loops and the index check in dqbuf.
  pool->buffer_count = breq.count;
  {
    pmf::MutexGuard guard(pool->lock);
    pool->buffers = g_new0(PmfV4l2Buffer *, breq.count);
  }
  pool->avail_buffers = g_async_queue_new();
  for (guint n = 0; n < breq.count; n++) {
    PmfV4l2Buffer *buffer = buffer_new(pool, n, caps);
    if (!buffer) {
      const int error = errno;
      // Destroy, not a plain unref: the buffers made so far each hold a pool reference, so the
      // pool would otherwise stay alive with them. Slots not reached yet are null and are skipped.
      pmf_v4l2_buffer_pool_destroy(pool);
      errno = error;
      return nullptr;
    }
    {
      pmf::MutexGuard guard(pool->lock);
      pool->buffers[n] = buffer;
    }
    // A new buffer counts as live because it is outside the driver.
    g_atomic_int_inc(&pool->num_live_buffers);
    g_async_queue_push(pool->avail_buffers, buffer);
  }
  return pool;
}

// Takes a buffer from the available queue; without |blocking| the result is null when the queue is
// empty. Even then the pool is marked as running. The buffer's table slot stays filled, which lets
// dqbuf find it after it has been queued.
PmfV4l2Buffer *pmf_v4l2_buffer_pool_get(PmfV4l2BufferPool *pool, gboolean blocking) {
  auto *buffer =
      static_cast<PmfV4l2Buffer *>(blocking ? g_async_queue_pop(pool->avail_buffers)
                                            : g_async_queue_try_pop(pool->avail_buffers));
  // Locked after the pop, not before: a blocking pop under the lock would wait forever, as
  // buffer_finalize needs the same lock to push a buffer.
  pmf::MutexGuard guard(pool->lock);
  if (buffer) {
    // Drops flags left from the last use, including the read-only flag set at creation.
    PMF_MINI_OBJECT_FLAGS(buffer) = 0;
    PMF_BUFFER_SIZE(buffer) = buffer->vbuffer.length;
  }
  // Set under the lock that finalisation reads it under.
  pool->running = TRUE;
  return buffer;
}

// For buffers that came from get. One from dqbuf has an empty table slot which this call does not
// refill, so it goes back by dropping its last reference instead.
gboolean pmf_v4l2_buffer_pool_qbuf(PmfV4l2BufferPool *pool, PmfV4l2Buffer *buf) {
  return qbuf(pool, buf);
}

// Takes the next filled buffer from the driver and passes the table's reference to the caller.
// Each failure returns null; how it is reported depends on the error, from log lines for EAGAIN,
// EIO and EINTR to element errors for EINVAL and ENOMEM.
PmfV4l2Buffer *pmf_v4l2_buffer_pool_dqbuf(PmfV4l2BufferPool *pool) {
  PmfElement *e = pool->v4l2elem;
  struct v4l2_buffer buffer = {};
  buffer.type = pool->type;
  buffer.memory = V4L2_MEMORY_MMAP;
  if (ioctl(pool->video_fd, VIDIOC_DQBUF, &buffer) < 0) {
    // Kept because the logging below may change errno before the switch looks at it.
    const int error = errno;
    const char *device = device_of(e);
    PMF_WARNING_OBJECT(e, "problem grabbing frame %d (ix=%d), pool-ct=%d, buf.flags=%d",
                       buffer.sequence, buffer.index, PMF_MINI_OBJECT_REFCOUNT_VALUE(pool),
                       buffer.flags);
    switch (error) {
      case EAGAIN:
        PMF_WARNING_OBJECT(e,
                           "Non-blocking I/O has been selected using O_NONBLOCK and no buffer "
                           "was in the outgoing queue. device %s",
                           device);
        break;
      case EINVAL:
        PMF_ELEMENT_ERROR(e, RESOURCE, FAILED,
                          (_("Failed trying to get video frames from device '%s'."), device),
                          (_("The buffer type is not supported, or the index is out of bounds, "
                             "or no buffers have been allocated yet, or the userptr or length "
                             "are invalid. device %s"),
                           device));
        break;
      case ENOMEM:
        PMF_ELEMENT_ERROR(
            e, RESOURCE, FAILED,
            (_("Failed trying to get video frames from device '%s'. Not enough "
               "memory."),
             device),
            (_("insufficient memory to enqueue a user pointer buffer. device %s."), device));
        break;
      case EIO:
        PMF_INFO_OBJECT(e,
                        "VIDIOC_DQBUF failed due to an internal error. Can also indicate "
                        "temporary problems like signal loss. Note the driver might dequeue "
                        "an (empty) buffer despite returning an error, or even stop "
                        "capturing. device %s",
                        device);
        if (!(buffer.flags & (V4L2_BUF_FLAG_QUEUED | V4L2_BUF_FLAG_DONE)))
          PMF_DEBUG_OBJECT(e, "reenqueing buffer");
        break;
      case EINTR:
        PMF_WARNING_OBJECT(e, "could not sync on a buffer on device %s", device);
        break;
      default:
        PMF_WARNING_OBJECT(e, "Grabbing frame got interrupted on %s unexpectedly. %d: %s.", device,
                           error, g_strerror(error));
        break;
    }
    return nullptr;
  }
  pmf::MutexGuard guard(pool->lock);
  // The index comes from the driver, so it is checked against the table size before use. An empty
  // slot means the buffer is already in someone's hands.
  PmfV4l2Buffer *pool_buffer =
      buffer.index < pool->buffer_count ? pool->buffers[buffer.index] : nullptr;
  if (!pool_buffer) {
    PMF_ELEMENT_ERROR(e, RESOURCE, FAILED,
                      (_("Failed trying to get video frames from device '%s'."), device_of(e)),
                      (_("No free buffers found in the pool at index %d."), buffer.index));
    return nullptr;
  }
  PMF_LOG_OBJECT(e, "grabbed frame %d (ix=%d), flags %08x, pool-ct=%d, buffer=%p", buffer.sequence,
                 buffer.index, buffer.flags, PMF_MINI_OBJECT_REFCOUNT_VALUE(pool), pool_buffer);
  const gint live = g_atomic_int_add(&pool->num_live_buffers, 1) + 1;
  PMF_LOG_OBJECT(e, "num_live_buffers++: %d", live);
  // Top field first sets the flag and bottom field first clears it; other field orders leave it as
  // it was.
  if (buffer.field == V4L2_FIELD_INTERLACED_TB)
    PMF_BUFFER_FLAG_SET(pool_buffer, PMF_BUFFER_FLAG_MEDIA1);
  if (buffer.field == V4L2_FIELD_INTERLACED_BT)
    PMF_BUFFER_FLAG_UNSET(pool_buffer, PMF_BUFFER_FLAG_MEDIA1);
  PMF_BUFFER_SIZE(pool_buffer) = buffer.bytesused;
  // Keeps the driver's index and length with the buffer: finalization uses them to requeue it or
  // to unmap it.
  pool_buffer->vbuffer = buffer;
  // The reference now belongs to the caller, so the slot is emptied to keep destroy from dropping
  // it as well.
  pool->buffers[buffer.index] = nullptr;
  return pool_buffer;
}

// Counts the buffers queued in the driver, not those in the available queue: with 4 buffers and 3
// live ones the result is 1.
gint pmf_v4l2_buffer_pool_available_buffers(PmfV4l2BufferPool *pool) {
  return gint(pool->buffer_count) - g_atomic_int_get(&pool->num_live_buffers);
}

// Ends recycling and drops the creator's reference, so the caller must not use |pool| afterwards.
// The pool itself is freed when the last outstanding buffer is finalized.
void pmf_v4l2_buffer_pool_destroy(PmfV4l2BufferPool *pool) {
  {
    pmf::MutexGuard guard(pool->lock);
    // Cleared before any buffer is dropped, or the finalizer would revive the buffers released in
    // the loop.
    pool->running = FALSE;
  }
  PMF_DEBUG_OBJECT(pool->v4l2elem, "destroy pool");
  // Buffers still queued are dropped here (and unmapped); those held elsewhere go when their
  // holders let them go.
  for (guint n = 0; n < pool->buffer_count; n++) {
    PmfV4l2Buffer *buffer;
    {
      pmf::MutexGuard guard(pool->lock);
      // The slot is emptied under the lock, but the reference is dropped after releasing it,
      // because buffer_finalize takes the same lock.
      buffer = pool->buffers ? std::exchange(pool->buffers[n], nullptr) : nullptr;
    }
    if (buffer)
      pmf_buffer_unref(PMF_BUFFER(buffer));
  }
  pool_unref(pool);
}
