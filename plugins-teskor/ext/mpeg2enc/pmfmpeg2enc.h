/* "mpeg2enc": encodes raw I420 video into an MPEG-1 or MPEG-2 video elementary stream with
 * the MPEG-2 encoder library of mjpegtools.
 *
 * The library pulls its frames and runs until its picture reader reports the end of input,
 * so it runs in the source pad's task; the sink pad's chain hands each buffer over through a
 * slot that holds one buffer. Threads: the upstream streaming thread (chain, sink events), the
 * source pad's task (the whole library run, the picture reader, the stream writer) and the
 * application thread (state changes, pad deactivation). */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MPEG2ENC (pmf_mpeg2enc_get_type())
#define PMF_MPEG2ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEG2ENC, PmfMpeg2enc))
#define PMF_IS_MPEG2ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MPEG2ENC))

typedef struct _PmfMpeg2enc PmfMpeg2enc;
typedef struct _PmfMpeg2encClass PmfMpeg2encClass;

struct _PmfMpeg2enc {
  PmfElement parent;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  /* The PmfMpeg2EncOptions, from instance set-up to finalisation. */
  gpointer options;
  /* The PmfMpeg2Encoder built when caps were accepted, or NULL. Written by caps acceptance
   * (streaming thread) and the reset at PAUSED to READY, when the task is stopped; read by
   * the task. */
  gpointer encoder;

  /* Guards the fields below; cond is signalled whenever one of them changes. */
  pmf::Mutex tlock;
  GCond cond;
  /* no further input will be handed over */
  gboolean eos PMF_GUARDED_BY(tlock);
  /* of the last push of coded data, or set by the element */
  PmfFlowReturn srcresult PMF_GUARDED_BY(tlock);
  /* a chain call returned srcresult's failure upstream */
  gboolean told PMF_GUARDED_BY(tlock);
  /* the hand-over slot: one buffer the reader has not taken, or NULL */
  PmfBuffer *buffer PMF_GUARDED_BY(tlock);
  /* input buffers handed over, oldest first: the output's times */
  GQueue *time PMF_GUARDED_BY(tlock);
  /* The library run ended without end of input: no frame will be taken any more until the
   * element is reset, and a flush does not make the chain accept buffers again. */
  gboolean ended PMF_GUARDED_BY(tlock);
};

struct _PmfMpeg2encClass {
  PmfElementClass parent_class;
};

GType pmf_mpeg2enc_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_mpeg2enc_debug);

G_END_DECLS
