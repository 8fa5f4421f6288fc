/* PmfChecksumSink ("checksumsink"): writes, for every buffer it renders, one line
 * "TIMESTAMP HASH" to standard output: the buffer's timestamp as hours:minutes:seconds.
 * nanoseconds and the hex digest of its data under "hash" (md5, sha1 or sha256; sha1 by
 * default). It does not synchronise to the clock unless "sync" is set. Streaming thread,
 * apart from the property (any thread, object lock). */
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

#define PMF_TYPE_CHECKSUM_SINK (pmf_checksum_sink_get_type())
#define PMF_CHECKSUM_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CHECKSUM_SINK, PmfChecksumSink))
#define PMF_IS_CHECKSUM_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CHECKSUM_SINK))

typedef struct _PmfChecksumSink PmfChecksumSink;
typedef struct _PmfChecksumSinkClass PmfChecksumSinkClass;

struct _PmfChecksumSink {
  PmfBaseSink basesink;

  /*< private >*/
  GChecksumType hash PMF_GUARDED_BY(pmf::object_lock(this)); /* "hash" */
};

struct _PmfChecksumSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_checksum_sink_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_checksum_sink_debug);

G_END_DECLS
