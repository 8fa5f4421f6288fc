/* "musepackdec": decodes Musepack stream versions 7 and 8 into 32-bit float audio with
 * libmpcdec. Pull mode only: the library reads the file through the sink pad's pull_range,
 * and a task on the sink pad decodes one frame per iteration. The segment is kept in samples.
 *
 * The task runs under the sink pad's stream lock; seeks come from the application thread,
 * pause the task (or flush downstream so that its push fails) and take the stream lock
 * before they touch the segment or the library. Queries read the segment under the object
 * lock and |rate| atomically. */
#pragma once

#include <mpc/mpcdec.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MUSEPACK_DEC (pmf_musepackdec_get_type())
#define PMF_MUSEPACK_DEC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MUSEPACK_DEC, PmfMusepackDec))
#define PMF_IS_MUSEPACK_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MUSEPACK_DEC))

typedef struct _PmfMusepackDec PmfMusepackDec;
typedef struct _PmfMusepackDecClass PmfMusepackDecClass;

struct _PmfMusepackDec {
  PmfElement element;

  /*< private >*/
  PmfPad *srcpad;
  PmfPad *sinkpad;
  /* The library and its reader, used by the task and by seeks with the stream lock held: */
  /* byte position of the reader upstream */
  guint64 offset PMF_GUARDED_BY(PMF_PAD_GET_STREAM_LOCK(sinkpad));
  /* absent until the stream is initialised */
  mpc_demux *d PMF_GUARDED_BY(PMF_PAD_GET_STREAM_LOCK(sinkpad));
  mpc_reader *r PMF_GUARDED_BY(PMF_PAD_GET_STREAM_LOCK(sinkpad));
  gint bps;  /* bytes per sample frame of the output; atomic */
  gint rate; /* 0 until the stream is initialised; atomic */
  /* In samples: start, stop, last stop (the next sample to decode) and duration. Written
   * under the stream lock and the object lock, read by queries under the object lock. */
  PmfSegment segment PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfMusepackDecClass {
  PmfElementClass parent_class;
};

GType pmf_musepackdec_get_type(void);

G_END_DECLS
