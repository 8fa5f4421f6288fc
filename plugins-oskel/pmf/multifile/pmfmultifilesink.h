/* PmfMultiFileSink: writes each buffer to a file of its own. Factory name "multifilesink".
 *
 * "location" is a file-name pattern with one integer conversion ("frame%05d.raw", the
 * default "%05d"), filled with "index" (0 by default), which counts up by one per buffer
 * written. With "post-messages" each written file is announced by an element message
 * "PmfMultiFileSink" carrying "filename", "index", "timestamp", "stream-time",
 * "running-time", "duration", "offset" and "offset-end".
 *
 * Errors: a location that is not such a pattern (RESOURCE settings), a file that cannot be
 * written (RESOURCE write), each naming the file or pattern. */
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

typedef struct _PmfMultiFileSink PmfMultiFileSink;
typedef struct _PmfMultiFileSinkClass PmfMultiFileSinkClass;

#define PMF_TYPE_MULTI_FILE_SINK (pmf_multi_file_sink_get_type())
#define PMF_MULTI_FILE_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MULTI_FILE_SINK, PmfMultiFileSink))
#define PMF_IS_MULTI_FILE_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MULTI_FILE_SINK))

struct _PmfMultiFileSink {
  PmfBaseSink parent;

  /*< private >*/
  gchar *filename PMF_GUARDED_BY(pmf::object_lock(this)); /* the pattern */
  gint index PMF_GUARDED_BY(pmf::object_lock(this));      /* the next file's number */
  gboolean post_messages PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfMultiFileSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_multi_file_sink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_multi_file_sink_debug);

G_END_DECLS
