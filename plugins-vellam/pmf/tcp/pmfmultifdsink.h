/* PmfMultiFdSink: sends every buffer to each of a set of descriptors that the application
 * hands over ("add", "remove", "clear"; "get-stats" for one of them). A new client first gets
 * the "streamheader" buffers of the caps, then data from the next buffer ("sync-method"
 * latest) or from the next key frame (next-keyframe); buffers that only repeat the stream
 * headers (flagged IN_CAPS) are not sent again.
 *
 * Each client has a queue of buffers that one poll thread writes out without blocking; a
 * client whose queue grows past "buffers-max" (-1: no limit) is removed as slow, one that
 * shows no activity for "timeout" nanoseconds (0: no limit) too, one that hangs up or fails
 * as closed or in error. "client-removed" tells the reason; the sink never closes a
 * descriptor the application added. At end of stream the queues are drained (for at most
 * "timeout" when set) before the end of stream goes on. Factory name "multifdsink".
 *
 * A subclass adds descriptors of its own to |fdset| in init and handles them in wait, which
 * the poll thread calls after each wait; removed is called for each client after it left. */
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/pmfpoll.h>

G_BEGIN_DECLS

#define PMF_TYPE_MULTI_FD_SINK (pmf_multi_fd_sink_get_type())
#define PMF_MULTI_FD_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MULTI_FD_SINK, PmfMultiFdSink))
#define PMF_MULTI_FD_SINK_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_MULTI_FD_SINK, PmfMultiFdSinkClass))
#define PMF_MULTI_FD_SINK_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_MULTI_FD_SINK, PmfMultiFdSinkClass))

/* Why a client left: given with "client-removed". */
typedef enum {
  PMF_CLIENT_STATUS_OK = 0,
  PMF_CLIENT_STATUS_CLOSED = 1,
  PMF_CLIENT_STATUS_REMOVED = 2,
  PMF_CLIENT_STATUS_SLOW = 3,
  PMF_CLIENT_STATUS_ERROR = 4,
  PMF_CLIENT_STATUS_DUPLICATE = 5,
  PMF_CLIENT_STATUS_FLUSHING = 6
} PmfClientStatus;

/* Where a new client's data starts. */
typedef enum { PMF_SYNC_METHOD_LATEST = 0, PMF_SYNC_METHOD_NEXT_KEYFRAME = 1 } PmfSyncMethod;

GType pmf_client_status_get_type(void);
GType pmf_sync_method_get_type(void);

typedef struct _PmfMultiFdSink PmfMultiFdSink;
typedef struct _PmfMultiFdSinkClass PmfMultiFdSinkClass;
typedef struct _PmfMultiFdSinkPrivate PmfMultiFdSinkPrivate;

struct _PmfMultiFdSink {
  PmfBaseSink parent;

  /*< private >*/
  PmfPoll *fdset; /* the poll thread's set: the clients and a subclass's own descriptors */
  PmfMultiFdSinkPrivate *priv;
};

struct _PmfMultiFdSinkClass {
  PmfBaseSinkClass parent_class;

  /* actions, any thread: |fd| is made non-blocking; adding one the sink already has changes
   * nothing (a warning). get_stats answers bytes sent, connect time, disconnect time (0 while
   * connected) and last activity (times in nanoseconds of the real-time clock), or an empty
   * array for a descriptor the sink never had. */
  void (*add)(PmfMultiFdSink *sink, int fd);
  void (*remove)(PmfMultiFdSink *sink, int fd);
  void (*clear)(PmfMultiFdSink *sink);
  GValueArray *(*get_stats)(PmfMultiFdSink *sink, int fd);

  /* for subclasses: at start before the poll thread runs, on the poll thread after each
   * wait, at stop after it ended and the clients left, and after a client left */
  gboolean (*init)(PmfMultiFdSink *sink);
  gboolean (*wait)(PmfMultiFdSink *sink, PmfPoll *set);
  gboolean (*close)(PmfMultiFdSink *sink);
  void (*removed)(PmfMultiFdSink *sink, int fd);

  /* signals */
  void (*client_added)(PmfMultiFdSink *sink, int fd);
  void (*client_removed)(PmfMultiFdSink *sink, int fd, PmfClientStatus status);
};

GType pmf_multi_fd_sink_get_type(void);

/* Any thread: the "add" action, for subclasses that accept clients themselves. */
void pmf_multi_fd_sink_add(PmfMultiFdSink *sink, int fd);

PMF_DEBUG_CATEGORY_EXTERN(pmf_multi_fd_sink_debug);

G_END_DECLS
