/* PmfSSim ("ssim"): measures the structural similarity of the luma of one or more modified
 * streams (request pads "modified%d") against one original stream (request pad "original"),
 * frame by frame. For every modified frame it pushes a grey map of the local SSIM values on
 * the stream's output pad "src%d", preceded by the measured event, and posts the element
 * message "SSIM" with the frame's mean, lowest and highest value.
 *
 * Threads: cycles run in the streaming thread of whichever sink pad completes the collect
 * pads' set, with the collect pads' stream lock held. The seek handler sets the segment
 * position and the pending flags under the collect pads' object lock; setcaps and the sink
 * getcaps hold the element's object lock. */
#pragma once

#include <pmf/base/pmfcollectpads.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_SSIM (pmf_ssim_get_type())
#define PMF_SSIM(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SSIM, PmfSSim))
#define PMF_IS_SSIM(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SSIM))

typedef struct _PmfSSim PmfSSim;
typedef struct _PmfSSimClass PmfSSimClass;
typedef struct _PmfSSimPrivate PmfSSimPrivate;

/* One per modified pad: its output pad, and whether a new segment must precede the next data
 * there (collect pads' object lock, or the stream lock in a cycle). */
typedef struct {
  PmfPad *pad;
  gboolean segment_pending;
} PmfSSimOutputContext;

struct _PmfSSim {
  PmfElement element;

  /*< private >*/
  GPtrArray *src; /* the PmfSSimOutputContext of the modified pads, in order */
  gint padcount;  /* atomic: sink pads added */
  PmfCollectPads *collect;
  PmfPad *orig;    /* the "original" sink pad, NULL until requested */
  gint frame_rate; /* object lock: the negotiated frame rate and size */
  gint frame_rate_base;
  gint width;
  gint height;
  PmfCaps *sinkcaps; /* object lock: forced on every sink pad, built at the first caps */
  PmfCaps *srccaps;  /* object lock: forced on every output pad */
  gint ssimtype;     /* atomic: "ssim-type", 0 canonical, 1 fixed mean */
  gint windowsize;   /* window lock: "window-size" */
  gint windowtype;   /* window lock: "window-type", 0 flat, 1 Gaussian */
  gfloat sigma;      /* window lock: "gauss-sigma" */
  gint64 timestamp;  /* stream lock: position in time of the next output frame */
  gint64 offset;     /* stream lock: position in frames of the next output frame */
  PmfPadEventFunction collect_event; /* the event function the collect pads installed */
  PmfSegment segment;
  guint64 segment_position; /* collect pads' object lock: start position of the last seek */
  gdouble segment_rate;     /* collect pads' object lock: rate of the last seek */
  PmfSSimPrivate *priv;     /* the window table and its lock */
};

struct _PmfSSimClass {
  PmfElementClass parent_class;
};

GType pmf_ssim_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_ssim_debug);

G_END_DECLS
