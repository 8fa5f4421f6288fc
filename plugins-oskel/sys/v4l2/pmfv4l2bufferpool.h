/* PmfV4l2BufferPool: the driver's memory-mapped buffers of a capture element, each wrapped in
 * a PmfV4l2Buffer without copying. Buffers are handed out as frames are dequeued and come back
 * when their last reference goes: straight to the driver (requeue mode) or to the queue of
 * available buffers. The pool outlives the element's streaming while any buffer is held.
 *
 * Threads: the streaming thread gets, queues and dequeues; a buffer's finalisation runs in
 * whatever thread drops its last reference; destroy runs in the element's state change. */
#pragma once

#include <linux/videodev2.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_V4L2_BUFFER_POOL (pmf_v4l2_buffer_pool_get_type())
#define PMF_V4L2_BUFFER_POOL(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_V4L2_BUFFER_POOL, PmfV4l2BufferPool))
#define PMF_TYPE_V4L2_BUFFER (pmf_v4l2_buffer_get_type())
#define PMF_V4L2_BUFFER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_V4L2_BUFFER, PmfV4l2Buffer))

typedef struct _PmfV4l2BufferPool PmfV4l2BufferPool;
typedef struct _PmfV4l2Buffer PmfV4l2Buffer;

struct _PmfV4l2Buffer {
  PmfBuffer buffer; /* data is the mapping; size the mapped length or the bytes used */
  struct v4l2_buffer vbuffer;
  PmfV4l2BufferPool *pool; /* a reference for the buffer's whole life */
};

struct _PmfV4l2BufferPool {
  PmfMiniObject parent;

  PmfElement *v4l2elem; /* the owner, not referenced */
  gboolean requeuebuf;
  enum v4l2_buf_type type;

  /* Guards |running|, the buffer table, the live count as finalisation and dequeue change it,
   * and each buffer's size and flags. */
  pmf::Mutex *lock;
  gboolean running PMF_GUARDED_BY(lock); /* TRUE from the first get until destroy */
  gint num_live_buffers;                 /* buffers not queued in the driver (atomic) */
  GAsyncQueue *avail_buffers;

  gint video_fd; /* the pool's own duplicate of the device descriptor */
  guint buffer_count;
  PmfV4l2Buffer **buffers PMF_PT_GUARDED_BY(lock); /* by driver index; NULL while handed out */
};

GType pmf_v4l2_buffer_pool_get_type(void);
GType pmf_v4l2_buffer_get_type(void);

PmfV4l2BufferPool *pmf_v4l2_buffer_pool_new(PmfElement *v4l2elem, gint fd, gint num_buffers,
                                            PmfCaps *caps, gboolean requeuebuf,
                                            enum v4l2_buf_type type);
PmfV4l2Buffer *pmf_v4l2_buffer_pool_get(PmfV4l2BufferPool *pool, gboolean blocking);
gboolean pmf_v4l2_buffer_pool_qbuf(PmfV4l2BufferPool *pool, PmfV4l2Buffer *buf);
PmfV4l2Buffer *pmf_v4l2_buffer_pool_dqbuf(PmfV4l2BufferPool *pool);
gint pmf_v4l2_buffer_pool_available_buffers(PmfV4l2BufferPool *pool);
void pmf_v4l2_buffer_pool_destroy(PmfV4l2BufferPool *pool);

G_END_DECLS
