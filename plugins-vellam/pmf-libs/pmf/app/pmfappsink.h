/* PmfAppSink ("appsink"): a sink that hands the stream to the application.
 *
 * The application takes buffers out with the action signal "pull-buffer" (or
 * pmf_app_sink_pull_buffer), which waits for the next rendered buffer and gives NULL at end of
 * stream or when the sink stops; "pull-preroll" gives the buffer the sink prerolled on. With
 * "emit-signals" on, the sink tells the application as data arrives: "new-preroll",
 * "new-buffer" and "eos", emitted from the streaming thread.
 *
 * The sink queues rendered buffers until they are pulled: "max-buffers" bounds the queue (0:
 * unbounded); a full queue blocks the streaming thread until the application pulls, or, with
 * "drop" on, drops the oldest buffer. "caps" narrows what the sink accepts. Synchronisation
 * ("sync", "ts-offset") is the base sink's.
 *
 * Threads: the streaming thread and the application's pulls meet in the queue, which `lock`
 * guards; the signals are emitted without it held. */
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfAppSink PmfAppSink;
typedef struct _PmfAppSinkClass PmfAppSinkClass;
typedef struct _PmfAppSinkPrivate PmfAppSinkPrivate;

#define PMF_TYPE_APP_SINK (pmf_app_sink_get_type())
#define PMF_APP_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_APP_SINK, PmfAppSink))
#define PMF_IS_APP_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_APP_SINK))
#define PMF_APP_SINK_CAST(obj) ((PmfAppSink *)(obj))

struct _PmfAppSink {
  PmfBaseSink basesink;

  /*< private >*/
  PmfAppSinkPrivate *priv;
};

struct _PmfAppSinkClass {
  PmfBaseSinkClass basesink_class;

  /* signals */
  void (*eos)(PmfAppSink *sink);
  void (*new_preroll)(PmfAppSink *sink);
  void (*new_buffer)(PmfAppSink *sink);

  /* actions */
  PmfBuffer *(*pull_preroll)(PmfAppSink *sink);
  PmfBuffer *(*pull_buffer)(PmfAppSink *sink);
};

GType pmf_app_sink_get_type(void);

/* The buffer the sink prerolled on (transfer full), waiting for it while the sink runs; NULL
 * at end of stream or when the sink is stopped or flushing. */
PmfBuffer *pmf_app_sink_pull_preroll(PmfAppSink *appsink);
/* The next rendered buffer (transfer full), waiting for it while the sink runs; NULL at end
 * of stream once the queue is empty, or when the sink is stopped or flushing. */
PmfBuffer *pmf_app_sink_pull_buffer(PmfAppSink *appsink);
/* Whether no buffer will come any more: end of stream reached and every buffer pulled, or
 * the sink is not running. */
gboolean pmf_app_sink_is_eos(PmfAppSink *appsink);

PMF_DEBUG_CATEGORY_EXTERN(pmf_app_sink_debug);

G_END_DECLS
