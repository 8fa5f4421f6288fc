/* "dc1394src": a live push source capturing raw video from an IEEE 1394 (FireWire) IIDC camera
 * through libdc1394. Its caps are the camera's video modes and frame rates (read at READY to
 * PAUSED); the negotiated mode, rate, ISO speed and Format 7 image size are programmed at PAUSED
 * to PLAYING, and each frame is copied out of the DMA ring into a buffer of its own.
 *
 * Threads: create runs in the streaming thread and blocks until the camera delivers a frame;
 * state changes and properties come from the application thread. No lock of its own. */
#pragma once

#include <dc1394/dc1394.h>
#include <pmf/base/pmfpushsrc.h>

G_BEGIN_DECLS

#define PMF_TYPE_DC1394 (pmf_dc1394_get_type())
#define PMF_DC1394(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DC1394, PmfDc1394))

typedef struct _PmfDc1394 PmfDc1394;
typedef struct _PmfDc1394Class PmfDc1394Class;

struct _PmfDc1394 {
  PmfPushSrc element;

  /* from the negotiated caps */
  gint width, height, vmode, bpp;
  gint rate_numerator, rate_denominator;

  gint64 timestamp_offset; /* ns, added to every timestamp */
  PmfClockTime running_time;
  gint64 n_frames;
  gint64 segment_start_frame, segment_end_frame;
  gboolean segment;

  /* properties */
  gint camnum, bufsize, iso_speed;

  dc1394_t *dc1394;
  dc1394camera_t *camera;
  PmfCaps *caps; /* the template caps until the camera is read, then the camera's */
};

struct _PmfDc1394Class {
  PmfPushSrcClass parent_class;
};

GType pmf_dc1394_get_type(void);

G_END_DECLS
