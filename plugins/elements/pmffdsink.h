/* PmfFdSink ("fdsink"): writes what it receives to a file descriptor that the application
 * opened.
 *
 * "fd" (standard output by default) is written to whenever it can take data; a flush or a
 * state change ends a wait for room at once. On a seekable descriptor a new segment in
 * bytes moves the write position there; the position query answers where the next byte
 * goes. The descriptor is taken when the sink starts and stays the application's: the sink
 * never closes it. */
#pragma once

#include <pmf/base/pmfbasesink.h>

G_BEGIN_DECLS

#define PMF_TYPE_FD_SINK (pmf_fd_sink_get_type())
#define PMF_FD_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FD_SINK, PmfFdSink))
#define PMF_IS_FD_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FD_SINK))

typedef struct _PmfFdSink PmfFdSink;
typedef struct _PmfFdSinkClass PmfFdSinkClass;
typedef struct _PmfFdSinkPrivate PmfFdSinkPrivate;

struct _PmfFdSink {
  PmfBaseSink element;

  /*< private >*/
  PmfFdSinkPrivate *priv;
};

struct _PmfFdSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_fd_sink_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_fd_sink_debug);

G_END_DECLS
