/* "v4l2src": a live push source capturing video from a Video4Linux2 device ("device",
 * "/dev/video0" by default). While the device is open its pad offers the formats, sizes and
 * rates the device was probed for; frames come through the memory-mapped buffer pool (read()
 * when the device cannot stream). The device's inputs, standards, picture controls,
 * orientation and overlay are offered through the tuner, colour-balance, video-orientation
 * and X overlay interfaces while the device is open; the property probe lists devices.
 *
 * Threads: the state-changing thread opens, configures and closes the device; the streaming
 * thread captures; the application thread serves properties and interfaces. */
#pragma once

#include <pmf/base/pmfpushsrc.h>

#include "plugins-oskel/sys/v4l2/pmfv4l2bufferpool.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"

G_BEGIN_DECLS

#define PMF_TYPE_V4L2SRC (pmf_v4l2src_get_type())
#define PMF_V4L2SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_V4L2SRC, PmfV4l2Src))
#define PMF_IS_V4L2SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_V4L2SRC))

typedef struct _PmfV4l2Src PmfV4l2Src;
typedef struct _PmfV4l2SrcClass PmfV4l2SrcClass;

typedef PmfFlowReturn (*PmfV4l2SrcGetFunc)(PmfV4l2Src *v4l2src, PmfBuffer **buf);

struct _PmfV4l2Src {
  PmfPushSrc pushsrc;

  PmfV4l2Object *v4l2object;
  PmfCaps *probed_caps; /* what the device offers, probed once per opening */
  PmfV4l2BufferPool *pool;
  guint32 num_buffers; /* "queue-size" */
  gboolean use_mmap;   /* streaming through the pool, else read() */
  guint32 frame_byte_size;
  gboolean always_copy;
  gint decimate;
  gboolean quit;
  gboolean is_capturing;
  guint64 offset; /* frames pushed */
  gint fps_d, fps_n;
  PmfClockTime duration; /* of one frame */
  PmfClockTime ctrl_time;
  PmfV4l2SrcGetFunc get_frame;
};

struct _PmfV4l2SrcClass {
  PmfPushSrcClass parent_class;
  GList *v4l2_class_devices;
};

GType pmf_v4l2src_get_type(void);

G_END_DECLS
