/* PmfAppSrc ("appsrc"): a source fed by the application.
 *
 * The application pushes buffers with the action signal "push-buffer" (or
 * pmf_app_src_push_buffer) and ends the stream with "end-of-stream"; the source queues them
 * and hands them downstream in its streaming thread. When the queue runs dry the source emits
 * "need-data" (with the number of bytes it would like, -1 when it does not care) and waits;
 * when the queued bytes reach "max-bytes" after a push it emits "enough-data".
 *
 * "stream-type" says how the application can move in its data: "stream" (not at all),
 * "seekable" (a seek emits "seek-data" with the new position in the source's "format", and the
 * queued buffers are dropped when the application accepts it) or "random-access" (the source
 * can be pulled from; a read at another offset than the next one emits "seek-data" with that
 * byte offset first). "size" is the length of the stream in the source's format, -1 when not
 * known. "caps" are the caps of the data, set on the source pad and on buffers without caps.
 *
 * The source registers the URI protocol "appsrc", so that "appsrc://" makes one.
 *
 * Threads: the signals of the application and the streaming thread meet in the queue, which
 * `lock` guards; "need-data", "enough-data" and "seek-data" are emitted without it held, in
 * the streaming thread, or in the pushing thread for "enough-data". */
#pragma once

#include <pmf/base/pmfbasesrc.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfAppSrc PmfAppSrc;
typedef struct _PmfAppSrcClass PmfAppSrcClass;
typedef struct _PmfAppSrcPrivate PmfAppSrcPrivate;

#define PMF_TYPE_APP_SRC (pmf_app_src_get_type())
#define PMF_APP_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_APP_SRC, PmfAppSrc))
#define PMF_IS_APP_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_APP_SRC))
#define PMF_APP_SRC_CAST(obj) ((PmfAppSrc *)(obj))

/* How the application can move in the data it feeds. */
typedef enum {
  PMF_APP_STREAM_TYPE_STREAM,
  PMF_APP_STREAM_TYPE_SEEKABLE,
  PMF_APP_STREAM_TYPE_RANDOM_ACCESS
} PmfAppStreamType;

#define PMF_TYPE_APP_STREAM_TYPE (pmf_app_stream_type_get_type())
GType pmf_app_stream_type_get_type(void);

struct _PmfAppSrc {
  PmfBaseSrc basesrc;

  /*< private >*/
  PmfAppSrcPrivate *priv;
};

struct _PmfAppSrcClass {
  PmfBaseSrcClass basesrc_class;

  /* signals */
  void (*need_data)(PmfAppSrc *src, guint length);
  void (*enough_data)(PmfAppSrc *src);
  gboolean (*seek_data)(PmfAppSrc *src, guint64 offset);

  /* actions */
  PmfFlowReturn (*push_buffer)(PmfAppSrc *src, PmfBuffer *buffer);
  PmfFlowReturn (*end_of_stream)(PmfAppSrc *src);
};

GType pmf_app_src_get_type(void);

/* Queues |buffer| (transfer full) for the streaming thread: OK, WRONG_STATE while the source
 * is flushing or stopped, UNEXPECTED after end of stream. */
PmfFlowReturn pmf_app_src_push_buffer(PmfAppSrc *appsrc, PmfBuffer *buffer);
/* Ends the stream once the queued buffers went out: OK, or WRONG_STATE while flushing. */
PmfFlowReturn pmf_app_src_end_of_stream(PmfAppSrc *appsrc);

PMF_DEBUG_CATEGORY_EXTERN(pmf_app_src_debug);

G_END_DECLS
