/* PmfStreamSynchronizer: one pad pair per stream of a player's sink stage, a requested sink
 * pad "sink_N" and its source pad "src_N", through which buffers, events in both directions,
 * buffer allocations, caps and queries pass unchanged. The per-stream fields meant for
 * synchronising the streams' starting points and durations are kept and reset only.
 *
 * Made by type; it has no element factory.
 *
 * Threads: the data functions run in each stream's streaming thread and take `lock` only to
 * find the other pad of their pair, so streams never wait for one another; pads are
 * requested and released from the application thread. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfStreamSynchronizer PmfStreamSynchronizer;
typedef struct _PmfStreamSynchronizerClass PmfStreamSynchronizerClass;

#define PMF_TYPE_STREAM_SYNCHRONIZER (pmf_stream_synchronizer_get_type())
#define PMF_STREAM_SYNCHRONIZER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_STREAM_SYNCHRONIZER, PmfStreamSynchronizer))
#define PMF_STREAM_SYNCHRONIZER_CAST(obj) ((PmfStreamSynchronizer *)(obj))
#define PMF_IS_STREAM_SYNCHRONIZER(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_STREAM_SYNCHRONIZER))

struct _PmfStreamSynchronizer {
  PmfElement parent;

  /*< private >*/
  /* Guards streams, current_stream_number, shutdown and the stream records. */
  pmf::Mutex lock;
  GCond stream_finish_cond; /* broadcast at PAUSED to READY */
  gboolean shutdown PMF_GUARDED_BY(lock);
  GList *streams PMF_GUARDED_BY(lock);                /* of PmfStream, newest first */
  guint32 current_stream_number PMF_GUARDED_BY(lock); /* the number of the next pad pair */
  PmfClockTime group_start_time PMF_GUARDED_BY(lock);
};

struct _PmfStreamSynchronizerClass {
  PmfElementClass parent;
};

/* One pad pair; both pads carry it as their element-private pointer while the pair exists. */
typedef struct {
  PmfStreamSynchronizer *transform;
  guint32 stream_number;
  PmfPad *srcpad;
  PmfPad *sinkpad;
  PmfSegment segment;
  gboolean wait;
  gboolean new_stream;
  gboolean drop_discont;
  gboolean is_eos;
  gboolean seen_data;
  PmfClockTime running_time_diff;
} PmfStream;

GType pmf_stream_synchronizer_get_type(void);

/* The debug category "streamsynchronizer", created with the type. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_stream_synchronizer_debug);

G_END_DECLS
